// A printer port as the converter sees it: a buffered byte stream in front
// of a channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "printer/channel.h"

namespace quillset {

// Bytes a port holds in its own buffer before it hands them to its channel.
inline constexpr std::size_t port_buffer_bytes = 65536;

// The port the converter writes to. After the first failure the channel gets
// no more bytes and the failure is kept.
struct printer_port {
    // The room is left unwritten until bytes go in, so that a port whose
    // channel lends it room never touches its own memory.
    // cppcheck-suppress uninitMemberVar
    explicit printer_port(port_channel& to) : channel(&to) {}
    // buffer may point at the port's own room.
    printer_port(const printer_port&) = delete;
    printer_port& operator=(const printer_port&) = delete;

    port_channel* channel;
    channel_failure failure;  // the first failure; none while all is well
    std::size_t used = 0;
    std::uint64_t sent = 0;  // bytes handed to the channel so far, or offered to a failed one
    // Where the bytes wait to be handed on: the port's own room, or room
    // that its channel lends it in its own memory, as it takes the bytes
    // before (a channel that sends from there need not copy them). The
    // channel may move it, and capacity, when it is handed bytes.
    unsigned char* buffer = room;
    std::size_t capacity = port_buffer_bytes;
    unsigned char room[port_buffer_bytes];
};

// Hands the buffered bytes to the channel.
void flush_port(printer_port& port);

// Sends one byte; returns false once the port has failed.
inline bool print_byte(printer_port& port, unsigned char byte)
{
    if (port.used == port.capacity)
        flush_port(port);
    port.buffer[port.used++] = byte;
    return !port.failure.failed();
}

// Sends text that does not fit in what is left of the buffer.
void send_long_string(std::string_view text, printer_port& port);

// Sends every byte of text, in order.
inline void send_string(std::string_view text, printer_port& port)
{
    if (text.size() > port.capacity - port.used) {
        send_long_string(text, port);
        return;
    }
    std::memcpy(port.buffer + port.used, text.data(), text.size());
    port.used += text.size();
}

// Sends bytes that are already in a buffer of their own: what the port's
// buffer holds goes first, then these straight to the channel, uncopied.
void send_uncopied(const unsigned char* data, std::size_t size, printer_port& port);

// Where size bytes can be written straight into the buffer, behind what it
// holds, or null when fewer are free. Nothing counts as sent until commit.
inline unsigned char* reserve(printer_port& port, std::size_t size)
{
    return size <= port.capacity - port.used ? port.buffer + port.used : nullptr;
}

// Counts the bytes written from reserve's pointer up to end as sent; end
// must lie within the room reserved.
inline void commit(printer_port& port, const unsigned char* end)
{
    port.used = static_cast<std::size_t>(end - port.buffer);
}

// Flushes and ends the job on the channel; returns the first failure of any
// write, flush or close.
channel_failure finish_port(printer_port& port);

}  // namespace quillset
