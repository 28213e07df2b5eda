#include "printer/cups/connection.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "printer/cups/attributes.h"
#include "printer/cups/library.h"

namespace quillset {

namespace {

// How long the look at why a connection failed at once may wait for an
// answer, in milliseconds: a closed port answers within a round trip.
constexpr int cause_wait_ms = 1000;

// A connection that is not made within its time gives up.
int give_up(http_t*, void*) { return 0; }

// Why host's addresses at port refuse a connection, as an errno; 0 if none
// of them says within cause_wait_ms. libcups replaces the cause of a
// connection that failed before its time limit with EHOSTDOWN ("Host is
// down"), a closed port and an unreachable network alike, so one attempt of
// the program's own, which never waits long, names it.
int refusal_cause(const std::string& host, int port, const system_calls& sys)
{
    http_addrlist_t* addresses =
        cups().httpAddrGetList(host.c_str(), AF_UNSPEC, std::to_string(port).c_str());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(cause_wait_ms);
    int cause = 0;
    for (http_addrlist_t* at = addresses; at != nullptr; at = at->next) {
        owned_fd probe(
            sys.socket(at->addr.addr.sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0),
            sys);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (probe.get() < 0 || left.count() <= 0)
            continue;
        int error = connect_within(sys, probe.get(), &at->addr.addr,
                                   static_cast<socklen_t>(cups().httpAddrLength(&at->addr)),
                                   static_cast<int>(left.count()));
        if (error != 0 && error != ETIMEDOUT)
            cause = error;
    }
    cups().httpAddrFreeList(addresses);
    return cause;
}

// Why the connection http to host at port failed, in libcups's account where
// it has one: a failed TLS handshake, a time-out, the system's reason.
channel_failure connection_failure(const std::string& host, int port, http_t* http,
                                   const system_calls& sys)
{
    if (cups().cupsLastError() == IPP_STATUS_ERROR_CUPS_PKI)
        return {0, "TLS handshake failed: " + last_cups_words()};
    int error = cups().httpError(http);
    if (error == EHOSTDOWN)
        error = refusal_cause(host, port, sys);
    return error != 0 ? system_failure(error) : channel_failure{0, last_cups_words()};
}

}  // namespace

cups_connection connect_to(const std::string& host, int port, http_encryption_t encryption,
                           const system_calls& sys)
{
    cups_connection connection;
    connection.http.reset(
        cups().httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, encryption, 1, 0, nullptr));
    if (!connection.http) {
        connection.failure = {0, last_cups_words()};  // the resolver's words
        return connection;
    }
    cups().httpSetTimeout(connection.http.get(), connect_timeout_ms / 1000.0, give_up, nullptr);
    if (cups().httpReconnect2(connection.http.get(), connect_timeout_ms, nullptr) != 0) {
        connection.failure = connection_failure(host, port, connection.http.get(), sys);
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
