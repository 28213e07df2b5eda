// A file read as DOS text: CR bytes are dropped and Ctrl-Z (1Ah) ends the
// text; every other byte arrives unchanged and in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "os/system_calls.h"

namespace quillset {

inline constexpr int end_of_text = -1;

struct dos_text {
    int fd = -1;  // -1: the text is all in memory
    const system_calls* sys = nullptr;
    // Set (by a signal handler) to end the text early, as at a Ctrl-Z.
    const stop_flag* stop = nullptr;
    bool cut = false;  // the text ended early because stop was set
    bool ended = false;
    int error = 0;                // errno of a read error, which ends the text early
    bool ctrl_z = false;          // the text ended at a Ctrl-Z
    std::uint64_t ctrl_z_at = 0;  // where ctrl_z: the Ctrl-Z's offset in the file, from 0
    // The file's end, a read error or a stop request is behind the bytes at
    // hand, which were held ahead: the text ends there, and is cut there
    // where cut_after_held (a stop that came while they were read).
    bool read_all = false;
    bool cut_after_held = false;
    // Where not 0, the file changed while it was printed, and the job was
    // cut short on this page (counted from 1).
    std::uint64_t changed_on_page = 0;
    // The bytes at hand: the text itself when it is all in memory, else
    // what the last read put in buffer. Offsets, not pointers, so that the
    // record stays whole when it is copied or moved.
    const unsigned char* memory = nullptr;
    std::vector<unsigned char> buffer;
    std::size_t next = 0;  // the next byte at hand to give out
    std::size_t end = 0;   // one past the last byte at hand
    // A part of a file, read by position: where the next read starts, and
    // how much of the part is left to read.
    bool by_position = false;
    std::uint64_t offset = 0;
    std::uint64_t left = 0;
};

// Reads to the end of the file: a part with no end of its own.
inline constexpr std::uint64_t to_end_of_file = UINT64_MAX;

// Text read from fd through sys; the caller keeps fd open and closes it.
dos_text dos_text_from_fd(int fd, const system_calls& sys = real_system_calls());

// Text read from the size bytes of fd from offset on (to_end_of_file: all
// that follows), by position, so that parts of one file can be read at the
// same time; a file that ends sooner ends the text there.
dos_text dos_text_from_part(int fd, std::uint64_t offset, std::uint64_t size,
                            const system_calls& sys = real_system_calls());

// Turns input, a text read by position, to another part of its file, as
// dos_text_from_part makes it, keeping its buffer.
void read_part(dos_text& input, std::uint64_t offset, std::uint64_t size);

// Text read from size bytes at data, which must outlive it.
dos_text dos_text_from_memory(const unsigned char* data, std::size_t size);

// The bytes at hand once input, a text read from its descriptor (not by
// position) or from memory and not yet read from, holds up to `most` bytes
// ahead (at most its buffer's 64 KB): it reads on until it has them, or
// the file ends, a read fails, or a stop is asked for, each of which the
// text then meets where the bytes at hand end (a stop cuts it only there:
// the bytes held came before it). Nothing of the text is lost: next_char
// gives out the bytes held first.
std::span<const unsigned char> hold_text_ahead(dos_text& input, std::size_t most);

// The first of the bytes at hand.
inline const unsigned char* held_bytes(const dos_text& input)
{
    return input.fd < 0 ? input.memory : input.buffer.data();
}

// Whether the text is asked to end early.
inline bool stop_requested(const dos_text& input)
{
    return input.stop != nullptr && *input.stop != 0;
}

// Reads more of the file into the buffer; false once the text has ended.
bool refill(dos_text& input);

// The next byte of the text, 0 to 255, or end_of_text.
inline int next_char(dos_text& input)
{
    for (;;) {
        if (input.next == input.end && !refill(input))
            return end_of_text;
        unsigned char c = held_bytes(input)[input.next++];
        if (c == 0x0D)
            continue;
        if (c == 0x1A) {
            input.ended = input.ctrl_z = true;
            input.ctrl_z_at = input.offset - input.end + input.next - 1;
            input.next = input.end;
            return end_of_text;
        }
        return c;
    }
}

// Ends the text here, at a stop request: it is then cut.
inline void cut_text(dos_text& input)
{
    input.ended = input.cut = true;
    input.next = input.end;
}

// The bytes already read that come next, for a caller that takes a run of
// them at once with take_bytes. Such a caller keeps the DOS rules itself: it
// drops each CR it takes, and leaves a Ctrl-Z to next_char. May be empty.
// A stop request ends the text here as in refill, so a caller that takes its
// text this way and asks again every few KB sees a stop within those few KB.
inline std::span<const unsigned char> buffered_bytes(dos_text& input)
{
    if (!input.ended && !input.cut_after_held && stop_requested(input))
        cut_text(input);
    return {held_bytes(input) + input.next, held_bytes(input) + input.end};
}

inline void take_bytes(dos_text& input, std::size_t count) { input.next += count; }

}  // namespace quillset
