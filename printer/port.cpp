#include "printer/port.h"

namespace quillset {

void flush_port(printer_port& port)
{
    if (!port.failure.failed() && port.used > 0)
        port.failure = port.channel->send(port.buffer, port.used);
    port.sent += port.used;
    // Emptied even after a failure, so print_byte has room for its next byte.
    port.used = 0;
}

void send_uncopied(const unsigned char* data, std::size_t size, printer_port& port)
{
    flush_port(port);
    if (!port.failure.failed() && size > 0)
        port.failure = port.channel->send(data, size);
    port.sent += size;
}

void send_long_string(std::string_view text, printer_port& port)
{
    while (!text.empty()) {
        if (port.used == port.capacity)
            flush_port(port);
        std::size_t room = port.capacity - port.used;
        std::size_t count = text.size() < room ? text.size() : room;
        std::memcpy(port.buffer + port.used, text.data(), count);
        port.used += count;
        text.remove_prefix(count);
    }
}

channel_failure finish_port(printer_port& port)
{
    flush_port(port);
    // Called even after a failed send; its result is kept only if nothing failed earlier.
    channel_failure closed = port.channel->finish();
    if (!port.failure.failed())
        port.failure = closed;
    return port.failure;
}

}  // namespace quillset
