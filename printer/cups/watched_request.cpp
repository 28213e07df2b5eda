#include "printer/cups/watched_request.h"

#include <chrono>

#include "printer/channel.h"
#include "printer/cups/library.h"

namespace quillset {

namespace {

// The watch of one request, which libcups consults after each quiet slice.
struct quiet_wait {
    stall_watch watch;
    bool stalled = false;
};

int go_on_waiting(http_t*, void* context)
{
    auto* wait = static_cast<quiet_wait*>(context);
    wait->stalled = wait->watch.look().failed();
    return wait->stalled ? 0 : 1;
}

}  // namespace

watched_answer ask_watched(http_t* http, ipp_t* request, const std::string& resource,
                           const stall_settings& stall, const cups_calls& calls)
{
    quiet_wait wait{stall_watch(stall)};
    wait.watch.start();
    cups().httpSetTimeout(http, quiet_slice_s, go_on_waiting, &wait);
    watched_answer got;
    got.answer.reset(calls.do_request(http, request, resource.c_str()));
    // The watch ends here; a wait after it must not call back into it.
    cups().httpSetTimeout(http, connect_timeout_ms / 1000.0, nullptr, nullptr);
    got.stalled = wait.stalled;
    if (!got.answer)
        got.status = cups().httpGetStatus(http);
    return got;
}

std::string stall_limit_words(const stall_settings& stall)
{
    return std::to_string(std::chrono::round<std::chrono::seconds>(stall.limit).count()) + " s";
}

}  // namespace quillset
