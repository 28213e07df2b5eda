// One request on a connection that stands, its answer waited for under the
// stall watch: a scheduler or printer that answers nothing is told of about
// every notice interval and given up on at the stall limit, never left to
// libcups's own waits of a minute.
#pragma once

#include <cups/cups.h>

#include <string>

#include "printer/cups/cups_channel.h"
#include "printer/cups/ipp.h"
#include "printer/progress.h"

namespace quillset {

// How often libcups asks whether to go on waiting for a scheduler or printer
// that is quiet, in seconds.
inline constexpr double quiet_slice_s = 0.25;

// What a request came to.
struct watched_answer {
    owned_ipp answer;                       // null where none came
    bool stalled = false;                   // nothing came within the stall limit
    http_status_t status = HTTP_STATUS_OK;  // the HTTP status, where no answer came
};

// Sends request (which it frees) to resource over http and reads the answer,
// under a watch of its own that stall sets. Never fails itself: an answer
// that did not come is told by stalled, status and httpError(http).
watched_answer ask_watched(http_t* http, ipp_t* request, const std::string& resource,
                           const stall_settings& stall, const cups_calls& calls);

// How long a watch that stall sets waits before it gives up, as the user is
// told it: "5 s".
std::string stall_limit_words(const stall_settings& stall);

}  // namespace quillset
