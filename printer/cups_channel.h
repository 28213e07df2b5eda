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

#include "os/system_calls.h"
#include "printer/channel.h"
#include "printer/progress.h"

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
// Opens target, one of "cups:QUEUE", "cups:", "ipp://..." or "ipps://...":
// connects to the scheduler that libcups finds (CUPS_SERVER, client.conf,
// the local socket) or to the printer, finds the queue, and starts the
// request that the job's bytes follow. job_name is what the queue lists the
// job as. A scheduler or printer that takes nothing, or answers nothing, is
// told of and given up on as stall says. Fails with "no such CUPS queue"
// (the hint names the queues there), "cannot reach the CUPS scheduler at
// HOST:PORT: REASON", the connection's reason for a printer, or the answer
// of a scheduler or printer that refused the request.
opened_channel open_cups_channel(const std::string& target, const std::string& job_name,
                                 const stall_settings& stall, const cups_calls& calls,
                                 const system_calls& sys);

struct http_closer {
    void operator()(http_t* http) const;
};
using owned_http = std::unique_ptr<http_t, http_closer>;

// Where the request goes and how its job is named.
struct cups_printer {
    std::string uri;       // the printer-uri of the request
    std::string resource;  // the path that the request is posted to
    std::string queue;     // the CUPS queue's name; empty for an IPP printer
};

// A Print-Job request under way. start sends its head, send streams the
// job in its body; finish reads the answer, then follows the job's state
// for a while: a job that is stopped, canceled or aborted in that time is a
// failure.
class cups_channel : public port_channel {
public:
    cups_channel(owned_http http, cups_printer printer, const stall_settings& stall,
                 const cups_calls& calls, const system_calls& sys);
    cups_channel(const cups_channel&) = delete;
    cups_channel& operator=(const cups_channel&) = delete;

    // Sends the head of the request; fails with the connection's reason or
    // the answer of a scheduler or printer that refused it at once.
    channel_failure start(const std::string& job_name);
    channel_failure send(const unsigned char* data, std::size_t size) override;
    channel_failure finish() override;
    std::string receipt() const override { return receipt_; }

private:
    struct job_state {
        int state = 0;  // ipp_jstate_t; 0 while unknown
        std::string why;
    };

    static int on_quiet(http_t* http, void* context);
    void begin_wait();
    channel_failure lost();
    channel_failure cut_short(http_status_t status);
    channel_failure follow(int job_id);
    bool state_of(int job_id, job_state& now);
    bool printer_stopped(std::string& message);

    owned_http http_;
    cups_printer printer_;
    const cups_calls* calls_;
    const system_calls* sys_;
    stall_watch watch_;
    long held_ = -1;           // unacknowledged bytes at the last look; -1 unknown
    channel_failure stalled_;  // why libcups was told to give up
    bool following_ = false;   // the job was accepted; its state is being followed
    std::chrono::steady_clock::time_point follow_until_;
    bool answered_ = false;  // the request is over, answered or broken
    std::string receipt_;
};

}  // namespace quillset
