// The printer ports LPT1 to LPT3: where each one leads, and the buffered byte
// stream that the converter writes the job into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "printer/system_calls.h"

namespace quillset {

// One way to a printer: a device or file, a network printer's raw port, or
// memory in tests.
class port_channel {
public:
    virtual ~port_channel() = default;
    // Hands data on towards the printer; returns 0, or the errno of the failure.
    virtual int send(const unsigned char* data, std::size_t size) = 0;
    // Ends the job on the channel (close, and for a socket wait for the
    // printer's side); returns 0, or the errno of the failure.
    virtual int finish() = 0;
};

// A port's name and the target it leads to, e.g. "LPT2" and "/dev/lp1".
struct port_address {
    std::string name;
    std::string target;
    bool configured = false;  // the target came from QUILLSET_LPTn
};

// LPTn leads to $QUILLSET_LPTn where that is set and not empty, else to
// /dev/lp(n-1). port_index must be 0, 1 or 2.
port_address address_of_port(std::int16_t port_index);

// A channel that is open, or why it could not be opened.
struct opened_channel {
    std::unique_ptr<port_channel> channel;  // null on failure
    int error = 0;                          // errno, where there is one
    std::string reason;                     // the system's words for the failure
};

// Opens the channel that address names: "socket://HOST[:PORT]" (port 9100 by
// default; an IPv6 HOST in brackets) or a path. A configured path is created
// or truncated as a shell's ">" would; a default device is never created.
opened_channel open_channel(const port_address& address,
                            const system_calls& sys = real_system_calls());

// The port the converter writes to: a buffer in front of a channel. After the
// first failure the channel gets no more bytes and the failure is kept.
struct printer_port {
    explicit printer_port(port_channel& to) : channel(&to) {}

    port_channel* channel;
    int error = 0;  // errno of the first failure, 0 while all is well
    std::size_t used = 0;
    unsigned char buffer[65536] = {};
};

// Hands the buffered bytes to the channel.
void flush_port(printer_port& port);

// Sends one byte; returns the port's status: 0, or the errno of a failure.
inline int print_byte(printer_port& port, unsigned char byte)
{
    if (port.used == sizeof port.buffer)
        flush_port(port);
    port.buffer[port.used++] = byte;
    return port.error;
}

// Sends text that does not fit in what is left of the buffer.
void send_long_string(std::string_view text, printer_port& port);

// Sends every byte of text, in order.
inline void send_string(std::string_view text, printer_port& port)
{
    if (text.size() > sizeof port.buffer - port.used) {
        send_long_string(text, port);
        return;
    }
    std::memcpy(port.buffer + port.used, text.data(), text.size());
    port.used += text.size();
}

// Flushes and ends the job on the channel; returns 0, or the errno of the
// first failure of any write, flush or close.
int finish_port(printer_port& port);

}  // namespace quillset
