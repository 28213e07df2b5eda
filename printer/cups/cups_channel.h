// A CUPS queue ("cups:QUEUE", or "cups:" for the default destination) or an
// IPP printer reached directly ("ipp://HOST[:PORT]/PATH", "ipps://..."). The
// job streams in the body of one Print-Job request, so nothing is spooled on
// this side, and it counts as printed once the scheduler or printer has
// accepted it. The rest of the program sees only this header; the parts of
// the channel live beside it in printer/cups/.
#pragma once

#ifdef QUILLSET_HAVE_CUPS
#include <cups/cups.h>
#endif

#include <cstddef>
#include <string>

#include "os/system_calls.h"
#include "printer/channel.h"
#include "printer/port_address.h"
#include "printer/progress.h"

namespace quillset {

// The libcups calls that can fail in ways a user must hear of once the
// connection stands, behind one table so that tests can make them fail.
#ifdef QUILLSET_HAVE_CUPS
struct cups_calls {
    http_status_t (*send_request)(http_t* http, ipp_t* request, const char* resource,
                                  std::size_t length);
    http_status_t (*write_request_data)(http_t* http, const char* data, std::size_t size);
    ipp_t* (*get_response)(http_t* http, const char* resource);
    ipp_t* (*do_request)(http_t* http, ipp_t* request, const char* resource);  // frees request
};
#else
struct cups_calls {};  // a build without CUPS (-DQUILLSET_CUPS=OFF) makes none
#endif

// The real calls of libcups.
const cups_calls& real_cups_calls();

// Opens target, one of "cups:QUEUE", "cups:", "ipp://..." or "ipps://...":
// connects to the scheduler that libcups finds (CUPS_SERVER, client.conf,
// the local socket) or to the printer, finds the queue, and starts the
// request that the job's bytes follow. job_name is what the queue lists the
// job as, and attributes what it asks the printer for (its job attributes
// media, copies and sides, each only where given). With wants_paper, the queue's or printer's
// default paper is asked for too, and given in the channel's paper. A scheduler or printer that
// takes nothing, or answers nothing, the queue's lookup included, is told of
// and given up on as stall says. Fails with "no such CUPS queue" (the hint
// names the queues there), "cannot reach the CUPS scheduler at HOST:PORT:
// REASON", "the CUPS scheduler at HOST:PORT has answered nothing for 5 s",
// "HOST:PORT is not a CUPS scheduler: it answered 404 Not Found", the
// connection's reason for a printer, or the answer of a scheduler or printer
// that refused the request. A build without CUPS fails with "this quillset
// was built without CUPS".
opened_channel open_cups_channel(const std::string& target, const std::string& job_name,
                                 const job_attributes& attributes, bool wants_paper,
                                 const stall_settings& stall, const cups_calls& calls,
                                 const system_calls& sys);

}  // namespace quillset
