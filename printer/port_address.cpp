#include "printer/port_address.h"

#include <cstdlib>
#include <string_view>

#include "printer/cups_channel.h"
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

bool spooled(const port_address& address)
{
    const std::string& target = address.target;
    return target.starts_with("cups:") || target.starts_with("ipp://") ||
           target.starts_with("ipps://");
}

opened_channel open_channel(const port_address& address, const system_calls& sys,
                            const channel_settings& settings)
{
    constexpr std::string_view socket_scheme = "socket://";
    if (address.target.starts_with(socket_scheme))
        return open_socket_channel(address.target.substr(socket_scheme.size()), settings.stall,
                                   sys);
    if (spooled(address))
        return open_cups_channel(address.target, settings.job_name, settings.stall,
                                 real_cups_calls(), sys);
    return open_file_channel(address.target, address.configured, settings.input, settings.stall,
                             sys);
}

}  // namespace quillset
