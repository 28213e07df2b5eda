// A network printer's raw port (AppSocket, "socket://HOST[:PORT]").
#pragma once

#include <string>

#include "os/system_calls.h"
#include "printer/channel.h"
#include "printer/progress.h"

namespace quillset {

// How long a printer that has acknowledged every byte of the job is given to
// close its side, or to reset the connection, before the channel leaves it,
// in milliseconds.
inline constexpr int socket_last_word_ms = 1000;

// Connects to HOST[:PORT] (port 9100 by default; an IPv6 HOST in brackets),
// trying each address HOST resolves to. Fails with the resolver's or the
// system's reason, or with "connection timed out" after the time-out.
//
// The channel writes without blocking, telling of a printer that
// acknowledges nothing (no byte, no wider window) through stall's hook and
// giving up at its limit. At finish it shuts down the sending side and
// waits, for as long as the printer keeps acknowledging bytes, until it has
// acknowledged every byte, so that a printer that resets the connection or
// drops part of the job before that is reported as a failure, not thanked
// for. A reset once every byte was acknowledged ends a job that reached the
// printer: finish succeeds, and receipt says "took the whole job, then reset
// the connection".
opened_channel open_socket_channel(const std::string& host_and_port, const stall_settings& stall,
                                   const system_calls& sys);

}  // namespace quillset
