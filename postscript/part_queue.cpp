#include "postscript/part_queue.h"

#include <algorithm>

#include "postscript/waiting.h"

namespace quillset {

namespace {

// How much text the next part takes before its first page start: as much
// as makes about seven eighths of a job buffer, as the parts so far have
// grown from text to job (at first, as if four times), and no more than
// most: fewer parts cost the threads fewer hand-overs, and one whose job
// runs over waits only for the sender. Under the lock.
std::uint64_t next_part_bytes(const part_queue& p, std::uint64_t most)
{
    constexpr std::uint64_t job_wanted = job_buffer_bytes / 8 * 7;
    const std::uint64_t fitting =
        p.job_converted == 0 ? job_wanted / 4 : job_wanted * p.text_converted / p.job_converted;
    return std::clamp<std::uint64_t>(fitting, 1, most);
}

}  // namespace

part_queue::part_queue(const job_settings& job, int file, const system_calls& calls,
                       const block_scanner& scan, unsigned char* buffers, std::size_t buffer_count,
                       bool spinning, const thread_test_hooks* test_hooks)
    : settings(job), fd(file), sys(calls), scanner(scan), spin(spinning), hooks(test_hooks)
{
    for (std::size_t i = 0; i < buffer_count; ++i)
        free_buffers.push_back(buffers + i * job_buffer_bytes);
}

void stop_parts(part_queue& p, bool ending)
{
    p.stopping = true;
    p.ending = p.ending || ending;
    p.note_work();
    for (auto& part : p.parts) {
        part->stop = 1;
        if (ending || part != p.parts.front())
            part->abandoned = true;
        part->changed.notify_all();
    }
    p.work.notify_all();
    p.parts_changed.notify_all();
}

void stop_all(part_queue& p, bool ending)
{
    const auto held = take_lock(p.lock);
    stop_parts(p, ending);
}

void run_out_of_memory(part_queue& p)
{
    const auto held = take_lock(p.lock);
    p.out_of_memory = true;
    stop_parts(p, true);
}

std::uint64_t hand_on(part_queue& p, std::vector<shared_piece>& ready,
                      std::uint64_t most_part_bytes)
{
    auto held = take_lock(p.lock);
    if (!ready.empty()) {
        // Woken by the sender only once there is room for as many as are
        // handed on at a time, not for each part it sends.
        p.finder_waits = true;
        p.parts_changed.wait(
            held, [&] { return p.parts.size() + ready.size() <= most_found || p.stopping; });
        p.finder_waits = false;
        for (auto& part : ready) {
            if (p.stopping)
                part->stop = 1;
            p.parts.push_back(part);
            p.waiting.push_back(part);
        }
        p.note_work();
        // A converter that looks for work without sleeping needs no wake-up.
        const bool wake = p.converters_looking == 0 && p.converters_sleeping > 0;
        ready.clear();
        const std::uint64_t next = p.stopping ? 0 : next_part_bytes(p, most_part_bytes);
        // Woken once the lock is free, so that it need not sleep for it.
        held.unlock();
        if (wake)
            p.work.notify_one();
        p.parts_changed.notify_all();
        return next;
    }
    return p.stopping ? 0 : next_part_bytes(p, most_part_bytes);
}

void note_all_found(part_queue& p)
{
    const auto held = take_lock(p.lock);
    p.all_found = true;
    p.note_work();
    p.work.notify_all();
    p.parts_changed.notify_all();
}

shared_piece take_part(part_queue& p)
{
    ++p.converters_looking;
    came_soon(p.spin, [&] { return p.work_to_take.load(); });
    --p.converters_looking;
    auto held = take_lock(p.lock);
    if (!p.has_work()) {
        ++p.converters_sleeping;
        p.work.wait(held, [&] { return p.has_work(); });
        --p.converters_sleeping;
    }
    if (p.waiting.empty() || p.stopping)
        return nullptr;
    shared_piece part = p.waiting.front();
    p.waiting.pop_front();
    part->taken = true;
    part->job = p.free_buffers.back();
    p.free_buffers.pop_back();
    p.note_work();
    const bool wake_next = p.work_to_take && p.converters_sleeping > 0;
    held.unlock();
    if (wake_next)
        p.work.notify_one();
    return part;
}

void finish_part(part_queue& p, text_piece& part, const part_result& result, const dos_text& input,
                 std::uint64_t job_bytes)
{
    auto held = take_lock(p.lock);
    if (!input.cut && part.size != to_end_of_file) {
        p.text_converted += part.size;
        p.job_converted += job_bytes;
    }
    part.result = result;
    part.error = input.error;
    part.read_short = !input.cut && input.error == 0 && part.size != to_end_of_file &&
                      (input.left != 0 || input.ctrl_z);
    part.ctrl_z = input.ctrl_z;
    part.ctrl_z_at = input.ctrl_z_at;
    part.done = true;
    held.unlock();
    part.changed.notify_all();
}

shared_piece next_part(part_queue& p)
{
    auto held = take_lock(p.lock);
    p.parts_changed.wait(held, [&] { return !p.parts.empty() || p.all_found || p.ending; });
    if (p.parts.empty() || p.ending)
        return nullptr;
    return p.parts.front();
}

bool withdraw_part(part_queue& p, text_piece& part)
{
    auto held = take_lock(p.lock);
    part.stop = 1;
    part.abandoned = true;
    // One that no converter took never is.
    if (!part.taken)
        std::erase_if(p.waiting, [&](const auto& waiting) { return waiting.get() == &part; });
    p.note_work();
    part.changed.notify_all();
    part.changed.wait(held, [&] { return !part.taken || part.done || p.ending; });
    return !p.ending;
}

void release_part(part_queue& p, const text_piece& part)
{
    auto held = take_lock(p.lock);
    if (part.job != nullptr && part.done) {
        p.free_buffers.push_back(part.job);
        p.note_work();
    }
    // Only a converter that can take a part now is woken: one that waits
    // for a part to be found would go back to sleep.
    const bool wake_converter = p.work_to_take && p.converters_sleeping > 0;
    p.parts.pop_front();
    const bool wake_finder = p.finder_waits && p.parts.size() + most_handed_on <= most_found;
    held.unlock();
    if (wake_converter)
        p.work.notify_one();
    if (wake_finder)
        p.parts_changed.notify_all();
}

}  // namespace quillset
