// SIGINT, SIGTERM and SIGHUP while a job is being sent: the job is closed
// rather than cut off in the middle, and the run then ends by the signal.
#pragma once

#include <csignal>

namespace quillset {

// Set by the first of the signals; the converter's input ends there.
extern volatile std::sig_atomic_t stop_printing;

// Catches the three signals until release_interruptions, but for those that
// are ignored (nohup, a shell's background job), which stay ignored. The
// first asks the text to end (stop_printing) and shortens the time a stalled
// printer is waited for; a second one ends the run at once, by its default
// action.
void catch_interruptions();

// Gives the signals that were caught back the actions they had before;
// returns the signal that arrived while they were caught, or 0.
int release_interruptions();

// Ends the run by signal, as its default action would, so that a calling
// shell sees an interrupted run.
[[noreturn]] void end_by_signal(int signal);

}  // namespace quillset
