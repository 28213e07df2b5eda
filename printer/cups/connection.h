// Connecting to a scheduler or printer, and saying why a connection failed.
#pragma once

#include <cups/cups.h>

#include <string>

#include "os/system_calls.h"
#include "printer/channel.h"
#include "printer/cups/ipp.h"

namespace quillset {

// A connection that stands, or why none could be made.
struct cups_connection {
    owned_http http;  // null on failure
    channel_failure failure;
};

// Connects to host (a name, an address, or the path of a local socket) at
// port within connect_timeout_ms, the TLS handshake included: a blocking
// libcups connection has no time limit of its own. Fails with the
// resolver's or the system's reason ("Connection refused"), or with "TLS
// handshake failed: " and the TLS library's words.
cups_connection connect_to(const std::string& host, int port, http_encryption_t encryption,
                           const system_calls& sys);

// host:port as a user writes it, an IPv6 address in brackets.
std::string with_port(const std::string& host, int port);

}  // namespace quillset
