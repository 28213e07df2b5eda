/*
 * Feeds next_char and buffered_bytes from a descriptor, a part of a file or memory, through one
 * window of bytes between next and end. When next_char finds that window empty it calls refill,
 * which replaces its contents or marks the text ended. hold_text_ahead instead appends to the
 * window before reading starts, and leaves in read_all and cut_after_held what refill is to report
 * once those bytes are used up.
 */
#include "postscript/dos_text.h"

#include <algorithm>
#include <cerrno>

namespace quillset {

dos_text dos_text_from_fd(int fd, const system_calls& sys)
{
    dos_text input;
    input.fd = fd;
    input.sys = &sys;
    input.buffer.resize(65536);
    return input;
}

dos_text dos_text_from_part(int fd, std::uint64_t offset, std::uint64_t size,
                            const system_calls& sys)
{
    dos_text input = dos_text_from_fd(fd, sys);
    read_part(input, offset, size);
    return input;
}

void read_part(dos_text& input, std::uint64_t offset, std::uint64_t size)
{
    input.by_position = true;
    input.offset = offset;
    input.left = size;
    input.next = input.end = 0;
    input.ended = input.cut = input.ctrl_z = input.read_all = input.cut_after_held = false;
    input.error = 0;
}

dos_text dos_text_from_memory(const unsigned char* data, std::size_t size)
{
    dos_text input;
    input.memory = data;
    input.end = size;
    input.offset = size;  // as though read, so that a Ctrl-Z's offset comes out as in a file
    return input;
}

std::span<const unsigned char> hold_text_ahead(dos_text& input, std::size_t most)
{
    if (input.fd >= 0 && !input.by_position) {
        // The buffer is never grown here, so a larger request is cut to its size.
        most = std::min(most, input.buffer.size());
        while (input.end < most && !input.read_all) {
            const ssize_t got =
                stop_requested(input)
                    ? -1
                    : read_retrying(*input.sys, input.fd, input.buffer.data() + input.end,
                                    most - input.end, input.stop);
            // Tested before got, so that a read broken off by a stop is recorded as a cut and not
            // as an error.
            if (stop_requested(input)) {
                input.read_all = input.cut_after_held = true;
                break;
            }
            if (got <= 0) {
                // Met again where the bytes at hand end, without a second
                // read: a terminal's end of file comes only once.
                input.read_all = true;
                input.error = got < 0 ? errno : 0;
                break;
            }
            input.end += static_cast<std::size_t>(got);
            input.offset += static_cast<std::uint64_t>(got);
        }
    }
    return {held_bytes(input) + input.next, held_bytes(input) + input.end};
}

bool refill(dos_text& input)
{
    if (input.ended)
        return false;
    // Comes before the stop test: a stop set after the end was already met does not turn a whole
    // text into a cut one.
    if (input.read_all) {
        input.ended = true;
        input.cut = input.cut_after_held;
        return false;
    }
    if (stop_requested(input)) {
        cut_text(input);
        return false;
    }
    if (input.fd < 0) {
        input.ended = true;
        return false;
    }
    ssize_t got;
    if (input.by_position) {
        if (input.left == 0) {
            input.ended = true;
            return false;
        }
        // The minimum is taken in 64 bits, so a huge left is not truncated before it is compared.
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(input.buffer.size(), input.left));
        got = pread_retrying(*input.sys, input.fd, input.buffer.data(), size,
                             static_cast<off_t>(input.offset), input.stop);
    } else {
        got = read_retrying(*input.sys, input.fd, input.buffer.data(), input.buffer.size(),
                            input.stop);
    }
    if (got > 0) {
        input.next = 0;
        input.end = static_cast<std::size_t>(got);
        // offset stays one past the last byte at hand. After reads of 65536 and 100 bytes it is
        // 65636, so a Ctrl-Z third in the second read gives 65636 - 100 + 3 - 1 = 65538.
        input.offset += input.end;
        // to_end_of_file is a marker, not a count; left unchanged, it never reaches 0, and a read
        // of no bytes ends the text.
        if (input.left != to_end_of_file)
            input.left -= input.end;
        return true;
    }
    if (got < 0 && errno == EINTR && stop_requested(input)) {
        cut_text(input);
        return false;
    }
    if (got < 0)
        input.error = errno;
    input.ended = true;
    return false;
}

}  // namespace quillset
