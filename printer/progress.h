// A printer's progress: how long it has taken nothing, when to tell the user
// so, and when to give up on it. Every time limit counts from the last byte
// the printer took or acknowledged, never from the start or end of the job,
// so a slow printer is waited for as long as it keeps taking bytes.
#pragma once

#include <chrono>
#include <cstddef>

#include "os/system_calls.h"
#include "printer/channel.h"

namespace quillset {

inline constexpr std::chrono::milliseconds default_notice_interval{10000};
inline constexpr std::chrono::milliseconds default_stall_limit{600000};

// How a channel tells the front end that the printer is taking nothing; the
// printer layer itself never prints. notice is called with context and how
// long the printer has taken nothing so far, in whole seconds, about once per
// notice interval while it takes nothing. notice may be null.
struct stall_notice_hook {
    void (*notice)(void* context, int seconds) = nullptr;
    void* context = nullptr;
};

// When a channel tells of a printer that takes nothing, and when it gives up.
struct stall_settings {
    std::chrono::milliseconds notice_interval = default_notice_interval;
    std::chrono::milliseconds limit = default_stall_limit;
    stall_notice_hook hook;
};

// Shortens the stall limit of every wait in the process to seconds, from the
// next slice of the wait on (each slice is at most about a second), for a
// run that is being cut short and must not hang on a printer that takes
// nothing while the job is closed. A wait whose printer has already taken
// nothing for that long gives up at once; a channel whose own limit is
// shorter keeps it. Safe to call from a signal handler: it only stores into
// a lock-free atomic.
void cut_stall_limit(int seconds) noexcept;

// Undoes cut_stall_limit, for a process that runs more than one job (tests).
void restore_stall_limit() noexcept;

// The clock of one wait for a printer: started when there is something to
// give the printer, restarted by each sign of progress.
class stall_watch {
public:
    explicit stall_watch(const stall_settings& settings) : settings_(settings) {}

    // Starts the clock, when a wait begins: the printer has had nothing to
    // take before.
    void start() { progressed(); }
    // The printer took or acknowledged bytes: the clock starts again.
    void progressed();
    // How long the next wait for the printer may last before look() is due
    // again: about a second, less when a notice or the limit comes sooner.
    int slice_ms() const;
    // Called after a wait that brought no progress: gives the notice when one
    // is due, and once the printer has taken nothing for the limit returns
    // the failure to report (ETIMEDOUT, "the printer has taken nothing for
    // 600 s"); otherwise no failure.
    channel_failure look();

private:
    std::chrono::milliseconds limit() const;

    stall_settings settings_;
    std::chrono::steady_clock::time_point last_progress_ = std::chrono::steady_clock::now();
    long notices_ = 0;  // given since the last progress
};

// How many bytes fd still holds that the printer has not acknowledged, or -1
// where that cannot be told; a count that falls shows the printer's progress
// even when it frees too little room to take more.
using unacknowledged_bytes = long (*)(const system_calls& sys, int fd);

// Writes all of data to fd, which must be non-blocking, retrying EINTR and
// short writes and waiting for room with poll in slices, so that a printer
// that takes nothing is told of through watch and given up on at its limit.
// unacknowledged may be null. Returns the failure of write or poll, or the
// stall failure.
channel_failure write_watched(const system_calls& sys, int fd, const unsigned char* data,
                              std::size_t size, stall_watch& watch,
                              unacknowledged_bytes unacknowledged = nullptr);

}  // namespace quillset
