#include "postscript/page_count.h"

#include <memory>

#include "postscript/converter.h"
#include "printer/channel.h"
#include "printer/port.h"

namespace quillset {

namespace {

// Takes a job and keeps none of it.
class discarding_channel : public port_channel {
public:
    channel_failure send(const unsigned char*, std::size_t) override { return {}; }
    channel_failure finish() override { return {}; }
};

}  // namespace

job_extent measure_job(const job_settings& settings, dos_text& input)
{
    discarding_channel nowhere;
    job_extent extent;
    auto port = std::make_unique<printer_port>(nowhere);
    send_job_start(settings, *port);
    const part_result done =
        convert_part(settings, {starting_reading(settings)}, input, *port, best_scanner());
    send_job_end(settings, *port);
    extent.measures = done.measures;
    // The job's end ends the last page.
    if (input.error == 0 && !input.cut)
        extent.pages = done.pages_ended + 1;
    return extent;
}

std::uint64_t count_pages(const job_settings& settings, dos_text& input)
{
    return measure_job(settings, input).pages;
}

}  // namespace quillset
