// The parts of a text in order, shared by the thread that finds them, the
// converters, and the thread that sends their jobs; the job buffers that the
// converters take; and the stop that every one of them wakes on. Every
// change of the queue is made here, under its lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "os/system_calls.h"
#include "postscript/block_scan.h"
#include "postscript/dos_text.h"
#include "postscript/job_settings.h"
#include "postscript/part_ring.h"
#include "postscript/thread_plan.h"

namespace quillset {

// Parts found ahead of the one being sent, at most: records of a few
// bytes, which keep the finder out of the converters' way.
inline constexpr std::size_t most_found = 64;

// Parts handed on to the converters together, at most.
inline constexpr std::size_t most_handed_on = 16;

using shared_piece = std::shared_ptr<text_piece>;

struct part_queue {
    // buffers: buffer_count job buffers of job_buffer_bytes, which must
    // outlive the queue.
    part_queue(const job_settings& job, int file, const system_calls& calls,
               const block_scanner& scan, unsigned char* buffers, std::size_t buffer_count,
               bool spinning, const thread_test_hooks* test_hooks);

    // Whether a converter has a part to take, or is done. Under the lock.
    bool has_work() const
    {
        return (!waiting.empty() && !free_buffers.empty()) || (waiting.empty() && all_found) ||
               stopping;
    }
    void note_work() { work_to_take = has_work(); }

    const job_settings& settings;
    int fd;
    const system_calls& sys;
    block_scanner scanner;
    bool spin;  // threads look for what they wait for before they sleep
    const thread_test_hooks* hooks;

    std::mutex lock;
    std::condition_variable work;           // for the converters: a part to convert, or the end
    std::condition_variable parts_changed;  // for the finder and the sender: one queued or sent
    std::deque<shared_piece> parts;         // in order, from the one being sent
    std::deque<shared_piece> waiting;       // for a converter
    // A converter takes the first part waiting once a buffer is free. Parts
    // are taken in order, so the one being sent never waits for a buffer:
    // while it does, no part has one.
    std::vector<unsigned char*> free_buffers;
    bool all_found = false;
    bool finder_waits = false;  // for room on the queue
    // The job is cut: no part is converted from now on but the one being
    // sent, up to its next clean point.
    std::atomic<bool> stopping{false};
    // The threads are to end: every wait ends on it, and no job is wanted.
    std::atomic<bool> ending{false};
    bool out_of_memory = false;  // a thread's memory could not be had
    // Whether a converter that waits for work has some (or is done), for it
    // to look at without the lock: noted by note_work whenever that changes.
    std::atomic<bool> work_to_take{false};
    // Converters looking for it so, awake: parts for them wake no one.
    std::atomic<int> converters_looking{0};
    // Converters asleep until there is work. The finder wakes one for the
    // parts it hands on, and each converter woken wakes the next while
    // parts are left, so that the finder, which every converter waits for,
    // makes one wake-up a hand-over rather than one for each converter.
    int converters_sleeping = 0;
    // Of the parts converted so far: their text and their jobs, so that
    // the parts found next make jobs that fit in their buffers.
    std::uint64_t text_converted = 0;
    std::uint64_t job_converted = 0;
};

// Stops every part still being converted, and all that are found later;
// but for the one being sent, none of their jobs is wanted, and with ending
// not even its. Under the lock.
void stop_parts(part_queue& p, bool ending);

// The same, taking the lock.
void stop_all(part_queue& p, bool ending);

// Ends every thread's work where its memory ran out.
void run_out_of_memory(part_queue& p);

// For the finder: queues the parts in ready, in order, once there is room
// for them, and empties ready. Returns how much text the next part takes
// before its first page start (at most most_part_bytes), or 0 where the
// job is cut and no more are wanted.
std::uint64_t hand_on(part_queue& p, std::vector<shared_piece>& ready,
                      std::uint64_t most_part_bytes);

// For the finder: no part comes after those queued.
void note_all_found(part_queue& p);

// For a converter: the next part to convert, with a buffer for its job, or
// none where no more are to be converted.
shared_piece take_part(part_queue& p);

// For a converter: the part is converted, as result and input (read to its
// end) show, into job_bytes of job.
void finish_part(part_queue& p, text_piece& part, const part_result& result, const dos_text& input,
                 std::uint64_t job_bytes);

// For the sender: the part to send next, once it is found; none once all
// are sent or the threads end.
shared_piece next_part(part_queue& p);

// For the sender: stops the part's converter, if one took it, or keeps any
// from taking it, for the sender to convert it itself. Returns false where
// the threads end.
bool withdraw_part(part_queue& p, text_piece& part);

// For the sender: takes the part that is sent off the queue, and frees its
// buffer, which its converter no longer writes once it is done.
void release_part(part_queue& p, const text_piece& part);

}  // namespace quillset
