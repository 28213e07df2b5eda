// The channel itself: a Print-Job request under way, whose body is the job.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "os/system_calls.h"
#include "printer/channel.h"
#include "printer/cups/cups_channel.h"
#include "printer/cups/destination.h"
#include "printer/cups/ipp.h"
#include "printer/progress.h"

namespace quillset {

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
    channel_failure start(const std::string& job_name, const job_attributes& attributes);
    channel_failure send(const unsigned char* data, std::size_t size) override;
    channel_failure finish() override;
    std::string receipt() const override { return receipt_; }

private:
    static int on_quiet(http_t* http, void* context);
    void begin_wait();
    channel_failure lost();
    channel_failure cut_short(http_status_t status);

    owned_http http_;
    cups_printer printer_;
    const cups_calls* calls_;
    const system_calls* sys_;
    stall_watch watch_;
    long held_ = -1;           // unacknowledged bytes at the last look; -1 unknown
    channel_failure stalled_;  // why libcups was told to give up
    bool following_ = false;   // the job was accepted; its state is being followed
    std::chrono::steady_clock::time_point follow_until_;
    bool answered_ = false;         // the request is over, answered or broken
    bool awaiting_answer_ = false;  // the whole job is sent; its answer is awaited
    int cause_ = 0;                 // the errno that the last call of the request left, 0 for none
    std::string receipt_;
};

// Starts the job named job_name, which asks for attributes, on printer over
// http: the channel once the request's head is sent, or the failure of start.
opened_channel start_job(owned_http http, cups_printer printer, const std::string& job_name,
                         const job_attributes& attributes, const stall_settings& stall,
                         const cups_calls& calls, const system_calls& sys);

}  // namespace quillset
