#include "printer/port_address.h"

#include <cstdlib>
#include <string_view>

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

opened_channel open_channel(const port_address& address, const system_calls& sys,
                            const channel_settings& settings)
{
    constexpr std::string_view socket_scheme = "socket://";
    if (address.target.starts_with(socket_scheme))
        return open_socket_channel(address.target.substr(socket_scheme.size()), sys);
    return open_file_channel(address.target, address.configured, settings.input, sys);
}

}  // namespace quillset
