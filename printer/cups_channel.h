// A CUPS queue ("cups:QUEUE", or "cups:" for the default destination) or an
// IPP printer reached directly ("ipp://HOST[:PORT]/PATH", "ipps://..."). The
// job streams in the body of one Print-Job request, so nothing is spooled on
// this side, and it counts as printed once the scheduler or printer has
// accepted it.
#pragma once

#include <cups/cups.h>

#include <cstddef>
#include <memory>
#include <string>

#include "printer/channel.h"
#include "printer/system_calls.h"

namespace quillset {

// The libcups calls that can fail in ways a user must hear of once the
// connection stands, behind one table so that tests can make them fail.
struct cups_calls {
    http_status_t (*send_request)(http_t* http, ipp_t* request, const char* resource,
                                  std::size_t length);
    http_status_t (*write_request_data)(http_t* http, const char* data, std::size_t size);
    ipp_t* (*get_response)(http_t* http, const char* resource);
    ipp_t* (*do_request)(http_t* http, ipp_t* request, const char* resource);  // frees request
};

// The real calls of libcups.
const cups_calls& real_cups_calls();

// How long the state of an accepted job is followed, so that a job that
// fails at once is still reported; a queue whose device is away keeps a
// job processing for minutes, so the end is never waited for.
inline constexpr int cups_follow_ms = 2000;
// How long the scheduler or printer may take no data and send no answer, in
// seconds, before the job is given up; a printer that prints as it reads
// may pause for a long while.
inline constexpr double cups_stall_timeout_s = 600;

// Opens target, one of "cups:QUEUE", "cups:", "ipp://..." or "ipps://...":
// connects to the scheduler that libcups finds (CUPS_SERVER, client.conf,
// the local socket) or to the printer, finds the queue, and starts the
// request that the job's bytes follow. job_name is what the queue lists the
// job as. Fails with "no such CUPS queue" (the hint names the queues
// there), "cannot reach the CUPS scheduler at HOST:PORT: REASON", the
// connection's reason for a printer, or the answer of a scheduler or
// printer that refused the request.
opened_channel open_cups_channel(const std::string& target, const std::string& job_name,
                                 const cups_calls& calls, const system_calls& sys);

struct http_closer {
    void operator()(http_t* http) const { httpClose(http); }
};
using owned_http = std::unique_ptr<http_t, http_closer>;

// Where the request goes and how its job is named.
struct cups_printer {
    std::string uri;       // the printer-uri of the request
    std::string resource;  // the path that the request is posted to
    std::string queue;     // the CUPS queue's name; empty for an IPP printer
};

// A Print-Job request under way. send streams the job in its body; finish
// reads the answer, then follows the job's state for a while: a job that
// is stopped, canceled or aborted in that time is a failure.
class cups_channel : public port_channel {
public:
    cups_channel(owned_http http, cups_printer printer, const cups_calls& calls)
        : http_(std::move(http)), printer_(std::move(printer)), calls_(&calls)
    {
    }

    channel_failure send(const unsigned char* data, std::size_t size) override;
    channel_failure finish() override;
    std::string receipt() const override { return receipt_; }

private:
    struct job_state {
        int state = 0;  // ipp_jstate_t; 0 while unknown
        std::string why;
    };

    channel_failure follow(int job_id);
    bool state_of(int job_id, job_state& now);
    bool printer_stopped(std::string& message);

    owned_http http_;
    cups_printer printer_;
    const cups_calls* calls_;
    bool answered_ = false;  // the request is over, answered or broken
    std::string receipt_;
};

}  // namespace quillset
