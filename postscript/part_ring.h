// One part of a text on its way from the finder through a converter to the
// sending thread, and the ring its job goes through: the converter puts
// bytes in behind made, the sending thread sends them and moves sent on,
// each without a lock, which they take only to wait for the other.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "postscript/converter.h"
#include "postscript/file_watch.h"
#include "printer/port.h"

namespace quillset {

// Each part's job is held for the sending thread in a buffer of this size:
// a converter that fills one waits until the sending thread has sent some,
// so that the memory held stays the same for a text of any size. The port
// hands on at most a port's buffer at a time.
inline constexpr std::size_t job_buffer_bytes = std::size_t{256} << 10;
static_assert(job_buffer_bytes >= port_buffer_bytes);

// Room for the clean points in a job buffer and a port's buffer, noted every
// 4 KB of the job, and some to spare: a converter that finds none free leaves
// a point out, which only makes a cut come later.
inline constexpr std::size_t clean_point_slots = 128;

// The first three members are set before the part is queued; taken and job
// are under the queue's lock; result, error and read_short are set
// before done, and read once it is seen.
struct text_piece {
    std::uint64_t start;
    std::uint64_t size;                  // to_end_of_file for the last part
    text_reading reading;                // assumed at its start; checked before it is sent
    std::uint64_t page_line = 0;         // of the page it starts in, as text_part has it
    stop_flag stop{0};                   // ends its conversion early
    std::atomic<bool> abandoned{false};  // its job is not wanted: what is left of it is dropped
    bool taken = false;                  // by a converter
    unsigned char* job = nullptr;        // its job buffer, once taken
    std::atomic<std::uint64_t> made{0};  // bytes of its job put in the buffer
    std::atomic<std::uint64_t> sent{0};  // of those, sent
    // The sending thread waits until made reaches this (or the part is
    // done), and the converter for room, until sent reaches this: each
    // wakes the other then.
    std::atomic<std::uint64_t> sender_waits_for{UINT64_MAX};
    std::atomic<std::uint64_t> converter_waits_for{UINT64_MAX};
    // The points of its job where it can be cut and closed, in order, as
    // far as they lie in the buffer: a ring of them too.
    std::array<std::uint64_t, clean_point_slots> clean_points;
    std::atomic<std::uint64_t> clean_points_made{0};
    std::atomic<std::uint64_t> clean_points_sent{0};  // passed by what was sent
    std::atomic<bool> done{false};
    part_result result;
    int error = 0;  // of reading it
    // Its text ended before its end, at a Ctrl-Z or the file's end that the
    // finder did not see: the file changed.
    bool read_short = false;
    bool ctrl_z = false;          // its text ended at a Ctrl-Z,
    std::uint64_t ctrl_z_at = 0;  // at this offset in the file
    // Between the part's converter and the sender: more of its job, or
    // room for more. Waited on under the queue's lock.
    std::condition_variable changed;
};

// Where a converter's port hands a part's job: to the part's buffer, for
// the sending thread. The port writes straight into the part's buffer,
// behind what is made, where there is room (lent it at each flush), so that
// the job is never copied; otherwise into its own buffer, which is copied
// in once there is room, waiting for it under lock (the queue's) while the
// job is wanted. Once the part is abandoned or the threads end, what is
// left of its job is dropped.
class part_channel : public port_channel {
public:
    part_channel(text_piece& part, printer_port& port, std::mutex& lock,
                 const std::atomic<bool>& ending, bool spin)
        : part_(part), port_(port), lock_(lock), ending_(ending), spin_(spin)
    {
    }

    channel_failure send(const unsigned char* data, std::size_t size) override;
    channel_failure finish() override { return {}; }

    // Points the port at the room behind what is made, as far as the
    // buffer's end and at most a port's buffer, once there is as much, or
    // at its own buffer where the job is not wanted. Called before the port
    // is first written, and by send.
    void lend_room();

    std::vector<std::uint64_t> points;  // noted by the converter since the last flush

private:
    // Waits until the buffer has room for size bytes behind made, or the
    // job is not wanted.
    void wait_for_room(std::uint64_t made, std::size_t size);
    void note_clean_points();
    void note_made(std::uint64_t made);

    text_piece& part_;
    printer_port& port_;
    std::mutex& lock_;
    const std::atomic<bool>& ending_;
    bool spin_;
};

// The first clean point of a part's job at or after sent that lies in its
// buffer, or UINT64_MAX where none does yet.
std::uint64_t next_clean_point(const text_piece& part, std::uint64_t sent);

// Frees the clean points of a part's job that lie before sent.
void pass_clean_points(text_piece& part, std::uint64_t sent);

// Sends the bytes of a part's job buffer from from to end, counted in the
// part's whole job: one piece, or two where they wrap round.
void send_ring(const unsigned char* job, std::uint64_t from, std::uint64_t end, printer_port& port);

}  // namespace quillset
