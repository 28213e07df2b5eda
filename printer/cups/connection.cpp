#include "printer/cups/connection.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>

#include "printer/cups/attributes.h"
#include "printer/cups/library.h"
#include "printer/socket_channel.h"

namespace quillset {

namespace {

// A connection that is not made within its time gives up.
int give_up(http_t*, void*) { return 0; }

// Why a connection to host (or the local socket at that path) failed.
// libcups says "Host is down" for any refused or failed connection, so a
// connection of the program's own names the cause, in the socket port's
// words.
channel_failure connection_failure(const std::string& host, int port, int error,
                                   const system_calls& sys)
{
    if (cups().cupsLastError() == IPP_STATUS_ERROR_CUPS_PKI)
        return {0, "TLS handshake failed: " + last_cups_words()};
    if (error == ETIMEDOUT)
        return system_failure(error);
    if (!host.starts_with('/')) {
        opened_channel probe = open_socket_channel(with_port(host, port), {}, sys);
        return probe.channel ? channel_failure{0, last_cups_words()} : probe.failure;
    }
    sockaddr_un address{};
    address.sun_family = AF_LOCAL;
    host.copy(address.sun_path, sizeof address.sun_path - 1);
    owned_fd probe(::socket(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC, 0), sys);
    if (probe.get() >= 0 &&
        sys.connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        return system_failure(errno);
    return {0, last_cups_words()};
}

}  // namespace

cups_connection connect_to(const std::string& host, int port, http_encryption_t encryption,
                           const system_calls& sys)
{
    cups_connection connection;
    connection.http.reset(
        cups().httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, encryption, 1, 0, nullptr));
    if (!connection.http) {
        connection.failure = connection_failure(host, port, errno, sys);
        return connection;
    }
    cups().httpSetTimeout(connection.http.get(), socket_connect_timeout_ms / 1000.0, give_up,
                          nullptr);
    if (cups().httpReconnect2(connection.http.get(), socket_connect_timeout_ms, nullptr) != 0) {
        connection.failure = connection_failure(host, port, errno, sys);
        connection.http.reset();
    }
    return connection;
}

std::string with_port(const std::string& host, int port)
{
    std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return shown + ":" + std::to_string(port);
}

}  // namespace quillset
