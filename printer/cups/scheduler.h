// Asking a CUPS scheduler for the queue a job goes to, over the connection
// that the job then uses, every wait under the stall watch.
#pragma once

#include <cups/cups.h>

#include <string>
#include <vector>

#include "printer/channel.h"
#include "printer/cups/cups_channel.h"
#include "printer/progress.h"

namespace quillset {

// A queue that the scheduler has, or why none was found.
struct found_queue {
    std::string queue;  // its name; empty on failure
    std::string uri;    // the printer-uri that its requests name
    std::string paper;  // its media-default ("iso_a4_210x297mm"), where asked for and given
    channel_failure failure;
    std::vector<std::string> notes;  // on settings that were passed over, failure or not
};

// Asks the scheduler at where (HOST:PORT or a socket's path, as messages
// name it), over http, for queue, or where queue is empty for the default
// one (local_default_queue, else the scheduler's own); with wants_paper,
// for its default paper as well. Fails with "no such CUPS queue" or "No
// default destination" (the hint names the queues there), "the CUPS
// scheduler at WHERE has answered nothing for 5 s" at the stall limit,
// "WHERE is not a CUPS scheduler: it answered 404 Not Found" for a server
// that speaks no IPP, or the scheduler's own words for a refusal.
found_queue find_queue(http_t* http, const std::string& where, const std::string& queue,
                       bool wants_paper, const stall_settings& stall, const cups_calls& calls);

}  // namespace quillset
