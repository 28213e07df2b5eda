// A printer's progress: how long it has taken nothing, when to tell the user
// so, and when to give up on it. Every time limit counts from the last sign
// of progress the kernel showed, never from the start or end of the job, so
// a slow printer is waited for as long as it keeps taking bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "os/system_calls.h"
#include "printer/channel.h"

namespace quillset {

inline constexpr std::chrono::milliseconds default_notice_interval{10000};
inline constexpr std::chrono::milliseconds default_stall_limit{600000};

// What a wait can see of its printer, which its notices and its failure name.
enum class progress_sign {
    taken,         // only the bytes the printer or its driver takes in
    read,          // the bytes a FIFO's reader takes out of the pipe
    acknowledged,  // the bytes a network printer acknowledges, and the room it offers
    reader,        // whether a program has opened a FIFO to read it yet
    connection,    // whether a network printer has answered the connection yet
    answer,        // whether a printer that acknowledged the whole job has answered yet
};

// How a channel tells the front end that the printer is taking nothing; the
// printer layer itself never prints. A notice comes about once per notice
// interval while the printer takes nothing, with context: to notice_words
// where that is set, with what the wait sees in words that follow the port's
// name ("it has acknowledged nothing for 20 s", "no program reads it yet"),
// else to notice, with how long the printer has taken nothing so far in
// whole seconds. Both may be null.
struct stall_notice_hook {
    void (*notice)(void* context, int seconds) = nullptr;
    void* context = nullptr;
    void (*notice_words)(void* context, const std::string& words) = nullptr;
};

// When a channel tells of a printer that takes nothing, and when it gives up.
struct stall_settings {
    std::chrono::milliseconds notice_interval = default_notice_interval;
    std::chrono::milliseconds limit = default_stall_limit;
    stall_notice_hook hook;
};

// How far a printer has got, as the kernel counts it at one look. It has made
// progress since an earlier look when it has taken more, or offers more room.
struct progress_count {
    std::uint64_t taken = 0;  // bytes it has taken, counted from any fixed start
    std::uint64_t room = 0;   // the room it offers for more (a network printer's window), or 0
};

// The count of a printer that has taken out of a queue all but the held
// bytes of the written ones.
inline progress_count taken_from_queue(std::uint64_t written, std::uint64_t held)
{
    return {written > held ? written - held : 0, 0};
}

// What the kernel shows of the printer behind one kind of descriptor: what a
// wait sees, and how to read the count given the bytes written to the
// descriptor so far (false where the kernel cannot tell just then). A gauge
// without a reader sees only the bytes that writes hand over.
struct progress_gauge {
    progress_sign sign = progress_sign::taken;
    bool (*read)(const system_calls& sys, int fd, std::uint64_t written,
                 progress_count& count) = nullptr;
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

// The clock of one channel's waits for its printer: started when there is
// something to give the printer, restarted by each sign of progress.
class stall_watch {
public:
    explicit stall_watch(const stall_settings& settings, progress_gauge gauge = {})
        : settings_(settings), gauge_(gauge)
    {
    }

    // What the wait sees from now on, for its notices and its failure: a
    // request's wait for the printer to take the job turns into one for its
    // answer once it has taken all.
    void sees(progress_sign sign) { gauge_.sign = sign; }
    // Starts the clock, when a wait begins: the printer has had nothing to
    // take before.
    void start() { progressed(); }
    // The printer took or acknowledged bytes: the clock starts again.
    void progressed();
    // Counts size bytes that a write handed over, as progress.
    void wrote(std::size_t size);
    // The bytes handed over so far.
    std::uint64_t written() const { return written_; }
    // Reads the gauge on fd, and counts as progress a printer that has taken
    // more, or offers more room, than at the last reading.
    void measure(const system_calls& sys, int fd);
    // How long the next wait for the printer may last before look() is due
    // again: about a second, less when a notice or the limit comes sooner.
    int slice_ms() const;
    // Called after a wait that brought no progress: gives the notice when one
    // is due, and once the printer has shown no progress for the limit
    // returns the failure to report, in the words of what the wait sees
    // (ETIMEDOUT, "the printer has acknowledged nothing for 600 s");
    // otherwise no failure.
    channel_failure look();

private:
    std::chrono::milliseconds limit() const;

    stall_settings settings_;
    progress_gauge gauge_;
    std::chrono::steady_clock::time_point last_progress_ = std::chrono::steady_clock::now();
    long notices_ = 0;  // given since the last progress
    std::uint64_t written_ = 0;
    progress_count last_count_;
    bool counted_ = false;  // last_count_ holds a reading
};

// Writes all of data to fd, which must be non-blocking, retrying EINTR and
// short writes and waiting for room with poll in slices, reading watch's
// gauge after each, so that a printer that takes nothing is told of through
// watch and given up on at its limit. Returns the failure of write or poll,
// or the stall failure.
channel_failure write_watched(const system_calls& sys, int fd, const unsigned char* data,
                              std::size_t size, stall_watch& watch);

}  // namespace quillset
