// SIGINT, SIGTERM and SIGHUP: before the job, while a port is opened or
// waited for, the run ends at once and says that nothing was sent; while a
// job is being sent, the job is closed rather than cut off in the middle,
// and the run then ends by the signal.
#pragma once

#include <csignal>
#include <string>

#include "os/system_calls.h"

namespace quillset {

// Set by the first of the signals; the converter's input ends there.
extern stop_flag stop_printing;

// Catches the three signals until release_interruptions, but for those that
// are ignored (nohup, a shell's background job), which stay ignored. Until
// job_started nothing has been sent, and the first signal ends the run at
// once, by its default action, after a line on standard error:
// "quillset: interrupted by SIGINT " followed by before_job.
void catch_interruptions(const std::string& before_job);

// From here on, while the job is sent, the first of the signals asks the
// text to end (stop_printing) and shortens the time a stalled printer is
// waited for; a second one ends the run at once, by its default action.
void job_started();

// Gives the signals that were caught back the actions they had before;
// returns the signal that arrived while they were caught, or 0.
int release_interruptions();

// Ends the run by signal, as its default action would, so that a calling
// shell sees an interrupted run.
[[noreturn]] void end_by_signal(int signal);

}  // namespace quillset
