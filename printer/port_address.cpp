#include "printer/port_address.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "os/ascii.h"
#include "printer/cups/cups_channel.h"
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

port_address address_of_printer(const std::string& value)
{
    const bool queue = value.find_first_of("/:") == std::string::npos;
    return {value, queue ? "cups:" + value : value, true, true};
}

namespace {

// The schemes of the values that lead to a printer rather than a file.
constexpr std::string_view schemes[] = {"socket", "ipp", "ipps", "cups"};

// The scheme that target begins with, in lower case, when it is one of
// schemes followed by a colon, in any case ("IPP:", "Socket:"); empty for a
// path.
std::string scheme_of(const std::string& target)
{
    auto colon = target.find(':');
    if (colon == std::string::npos)
        return {};
    std::string scheme = lower_case(target.substr(0, colon));
    return std::find(std::begin(schemes), std::end(schemes), scheme) != std::end(schemes)
               ? scheme
               : std::string();
}

// The form an address of scheme takes, for the message on one that does not.
std::string address_form(const std::string& scheme)
{
    return scheme == "socket" ? "socket://HOST[:PORT]" : scheme + "://HOST[:PORT]/PATH";
}

}  // namespace

bool spooled(const port_address& address)
{
    std::string scheme = scheme_of(address.target);
    return scheme == "cups" || scheme == "ipp" || scheme == "ipps";
}

std::string without_passwords(std::string_view text)
{
    constexpr std::string_view scheme_characters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-.";
    std::string shown;
    std::size_t copied = 0;
    for (auto slashes = text.find("://"); slashes != std::string_view::npos;
         slashes = text.find("://", slashes + 3)) {
        if (slashes == 0 || scheme_characters.find(text[slashes - 1]) == std::string_view::npos)
            continue;
        std::size_t from = slashes + 3;
        std::string_view authority = text.substr(from, text.find_first_of("/?# \t\n", from) - from);
        auto at = authority.rfind('@');
        auto colon = authority.substr(0, at).find(':');
        // The form that messages show the user, ipp://USER:PASSWORD@HOST/...,
        // hides nothing.
        if (at == std::string_view::npos || colon == std::string_view::npos || colon + 1 == at ||
            authority == "USER:PASSWORD@HOST")
            continue;
        shown.append(text.substr(copied, from + colon + 1 - copied));
        shown += "***";
        copied = from + at;
    }
    shown.append(text.substr(copied));
    return shown;
}

bool leads_to_input(const port_address& address, const file_identity& input,
                    const system_calls& sys)
{
    struct stat status;
    if (address.output && address.target == "-")
        return sys.fstat(STDOUT_FILENO, &status) == 0 && is_the_input(status, input);
    if (!address.output && !scheme_of(address.target).empty())
        return false;
    return sys.stat(address.target.c_str(), &status) == 0 && is_the_input(status, input);
}

opened_channel open_channel(const port_address& address, const system_calls& sys,
                            const channel_settings& settings)
{
    std::string scheme = scheme_of(address.target);
    if (scheme.empty())
        return open_file_channel(address.target, address.configured, settings.input, settings.stall,
                                 sys);
    std::string rest = address.target.substr(scheme.size() + 1);
    if (scheme == "cups")
        return open_cups_channel(scheme + ":" + rest, settings.job_name, settings.attributes,
                                 settings.wants_paper, settings.stall, real_cups_calls(), sys);
    // A value with a printer's scheme is never taken for a file: a typing
    // slip would otherwise leave the job in a file of that name.
    if (!rest.starts_with("//")) {
        opened_channel opened;
        opened.failure = {
            EINVAL, "not a printer address of the form " + address_form(scheme),
            "to write a file of that name, " +
                (address.named ? "give -P ./" : "set QUILLSET_" + address.name + " to ./") +
                address.target};
        return opened;
    }
    if (scheme == "socket")
        return open_socket_channel(rest.substr(2), settings.stall, sys);
    return open_cups_channel(scheme + ":" + rest, settings.job_name, settings.attributes,
                             settings.wants_paper, settings.stall, real_cups_calls(), sys);
}

}  // namespace quillset
