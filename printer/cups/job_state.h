// Following the state of a job that a scheduler or printer accepted, so that
// a job that fails at once (a filter error, an aborted job) is still
// reported, and a job that waits in a stopped queue is told of.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <string>

#include "printer/channel.h"
#include "printer/cups/cups_channel.h"
#include "printer/cups/destination.h"

namespace quillset {

// How long the state of an accepted job is followed; a queue whose device is
// away keeps a job processing for minutes, so the end is never waited for.
inline constexpr int cups_follow_ms = 2000;

// What following a job came to: a failure, or the receipt that names the job.
struct followed_job {
    channel_failure failure;
    std::string receipt;  // "took the job as office-42; it waits in the queue, ..."
};

// Asks printer over http for the state of the job it accepted as job_id (0
// where it gave the job no number) until the job ends or deadline passes.
// Fails only for a job that was stopped, canceled or aborted: the job was
// accepted, so a state that cannot be had leaves it counted as printed.
followed_job follow_job(http_t* http, const cups_printer& printer, int job_id,
                        const cups_calls& calls, std::chrono::steady_clock::time_point deadline);

}  // namespace quillset
