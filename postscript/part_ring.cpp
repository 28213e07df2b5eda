#include "postscript/part_ring.h"

#include <algorithm>
#include <cstring>

#include "postscript/waiting.h"

namespace quillset {

channel_failure part_channel::send(const unsigned char* data, std::size_t size)
{
    const std::uint64_t made = part_.made.load();
    auto unwanted = [&] { return part_.abandoned || ending_; };
    // What the port wrote into the room lent it is in place already.
    if (data == port_.buffer && data != port_.room) {
        if (!unwanted())
            note_made(made + size);
        lend_room();
        return {};
    }
    wait_for_room(made, size);
    if (!unwanted()) {
        const auto at = static_cast<std::size_t>(made % job_buffer_bytes);
        const std::size_t first = std::min(size, job_buffer_bytes - at);
        std::memcpy(part_.job + at, data, first);
        std::memcpy(part_.job, data + first, size - first);
        note_made(made + size);
    }
    lend_room();
    return {};
}

void part_channel::wait_for_room(std::uint64_t made, std::size_t size)
{
    auto room = [&] {
        return job_buffer_bytes - (made - part_.sent.load()) >= size || part_.abandoned || ending_;
    };
    if (came_soon(spin_, room))
        return;
    // Woken once half the buffer is free, or as much as it needs, so that
    // the sending thread wakes it once for every half a buffer sent, not
    // for every port's buffer.
    const std::uint64_t wanted = std::max(size, job_buffer_bytes / 2);
    auto held = take_lock(lock_);
    part_.converter_waits_for = made + wanted - job_buffer_bytes;
    part_.changed.wait(held, room);
    part_.converter_waits_for = UINT64_MAX;
}

void part_channel::lend_room()
{
    const std::uint64_t made = part_.made.load();
    const auto at = static_cast<std::size_t>(made % job_buffer_bytes);
    const std::size_t wanted = std::min(job_buffer_bytes - at, port_buffer_bytes);
    // A full buffer is waited for here, before the port writes, rather than
    // after it wrote its own buffer: that buffer would be copied in then.
    wait_for_room(made, wanted);
    const std::uint64_t free = job_buffer_bytes - (made - part_.sent.load());
    const std::size_t lent = std::min<std::uint64_t>(free, wanted);
    if (lent == 0 || part_.abandoned || ending_) {
        port_.buffer = port_.room;
        port_.capacity = port_buffer_bytes;
        return;
    }
    port_.buffer = part_.job + at;
    port_.capacity = lent;
}

// The job is made up to made, its clean points noted: the sending thread
// may send it, and is woken where it waits for it.
void part_channel::note_made(std::uint64_t made)
{
    note_clean_points();
    part_.made = made;
    if (made >= part_.sender_waits_for) {
        // Past the sender's look at made, before it sleeps, and woken once
        // the lock is free, so that it need not sleep for that.
        take_lock(lock_).unlock();
        part_.changed.notify_all();
    }
}

// The points noted so far lie in what is flushed now: they go in the ring
// as far as it has room.
void part_channel::note_clean_points()
{
    std::uint64_t count = part_.clean_points_made;
    for (std::uint64_t point : points) {
        if (count - part_.clean_points_sent.load() == clean_point_slots)
            break;
        part_.clean_points[count++ % clean_point_slots] = point;
    }
    points.clear();
    part_.clean_points_made = count;
}

std::uint64_t next_clean_point(const text_piece& part, std::uint64_t sent)
{
    const std::uint64_t known = part.clean_points_made;
    for (std::uint64_t at = part.clean_points_sent; at < known; ++at) {
        const std::uint64_t point = part.clean_points[at % clean_point_slots];
        if (point >= sent)
            return point;
    }
    return UINT64_MAX;
}

void pass_clean_points(text_piece& part, std::uint64_t sent)
{
    std::uint64_t at = part.clean_points_sent;
    const std::uint64_t known = part.clean_points_made;
    while (at < known && part.clean_points[at % clean_point_slots] < sent)
        ++at;
    part.clean_points_sent = at;
}

void send_ring(const unsigned char* job, std::uint64_t from, std::uint64_t end, printer_port& port)
{
    const auto at = static_cast<std::size_t>(from % job_buffer_bytes);
    const auto count = static_cast<std::size_t>(end - from);
    const std::size_t first = std::min(count, job_buffer_bytes - at);
    send_uncopied(job + at, first, port);
    if (count > first)
        send_uncopied(job, count - first, port);
}

}  // namespace quillset
