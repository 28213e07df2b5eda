#include "postscript/page_count.h"

#include <memory>
#include <string_view>

#include "postscript/converter.h"
#include "printer/channel.h"
#include "printer/port.h"

namespace quillset {

namespace {

// Counts the ends of pages in a job and keeps none of it. A page's end is
// the one place where a line feed stands in front of "showpage": the
// text's own line feeds never reach the job as bytes.
class page_end_counter : public port_channel {
public:
    channel_failure send(const unsigned char* data, std::size_t size) override
    {
        for (std::size_t at = 0; at < size; ++at) {
            const char c = static_cast<char>(data[at]);
            matched_ = c == mark[matched_] ? matched_ + 1 : (c == mark[0] ? 1 : 0);
            if (matched_ == mark.size()) {
                ++pages;
                matched_ = 0;
            }
        }
        return {};
    }
    channel_failure finish() override { return {}; }

    std::uint64_t pages = 0;

private:
    // No proper prefix of it is found again inside it, so a mismatch
    // starts over at its first byte.
    static constexpr std::string_view mark = "\nshowpage";
    std::size_t matched_ = 0;
};

}  // namespace

job_extent measure_job(const job_settings& settings, dos_text& input)
{
    page_end_counter counter;
    job_extent extent;
    {
        auto port = std::make_unique<printer_port>(counter);
        extent.measures = convert_file(settings, input, *port);
        flush_port(*port);
    }
    if (input.error == 0 && !input.cut)
        extent.pages = counter.pages;
    return extent;
}

std::uint64_t count_pages(const job_settings& settings, dos_text& input)
{
    return measure_job(settings, input).pages;
}

}  // namespace quillset
