// A network printer's raw port (AppSocket, "socket://HOST[:PORT]").
#pragma once

#include <string>

#include "printer/channel.h"
#include "printer/system_calls.h"

namespace quillset {

// How long a printer may take to accept the connection, and to close its
// side once the job is sent, in milliseconds.
inline constexpr int socket_connect_timeout_ms = 10000;
inline constexpr int socket_close_timeout_ms = 10000;

// Connects to HOST[:PORT] (port 9100 by default; an IPv6 HOST in brackets),
// trying each address HOST resolves to. Fails with the resolver's or the
// system's reason, or with "connection timed out" after the time-out.
opened_channel open_socket_channel(const std::string& host_and_port, const system_calls& sys);

// A connected socket. At finish it shuts down the sending side and waits a
// bounded time for the printer to acknowledge every byte and close its own
// side, so that a printer that resets the connection or drops part of the
// job is reported as a failure, not thanked for.
class socket_channel : public port_channel {
public:
    socket_channel(int fd, const system_calls& sys) : fd_(fd, sys) {}

    channel_failure send(const unsigned char* data, std::size_t size) override;
    channel_failure finish() override;

private:
    owned_fd fd_;
};

}  // namespace quillset
