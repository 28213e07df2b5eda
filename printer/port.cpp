#include "printer/port.h"

#include <cstdlib>

#include "printer/file_channel.h"
#include "printer/socket_channel.h"

namespace quillset {

port_address address_of_port(std::int16_t port_index)
{
    port_address address;
    address.name = "LPT" + std::to_string(port_index + 1);
    const char* configured = std::getenv(("QUILLSET_" + address.name).c_str());
    if (configured != nullptr && *configured != '\0') {
        address.target = configured;
        address.configured = true;
    } else {
        address.target = "/dev/lp" + std::to_string(port_index);
    }
    return address;
}

opened_channel open_channel(const port_address& address, const system_calls& sys)
{
    constexpr std::string_view socket_scheme = "socket://";
    if (address.target.starts_with(socket_scheme))
        return open_socket_channel(address.target.substr(socket_scheme.size()), sys);
    return open_file_channel(address.target, address.configured, sys);
}

void flush_port(printer_port& port)
{
    if (port.error == 0 && port.used > 0)
        port.error = port.channel->send(port.buffer, port.used);
    port.used = 0;
}

void send_long_string(std::string_view text, printer_port& port)
{
    while (!text.empty()) {
        if (port.used == sizeof port.buffer)
            flush_port(port);
        std::size_t room = sizeof port.buffer - port.used;
        std::size_t count = text.size() < room ? text.size() : room;
        std::memcpy(port.buffer + port.used, text.data(), count);
        port.used += count;
        text.remove_prefix(count);
    }
}

int finish_port(printer_port& port)
{
    flush_port(port);
    int closed = port.channel->finish();
    if (port.error == 0)
        port.error = closed;
    return port.error;
}

}  // namespace quillset
