#include "postscript/page.h"

namespace quillset {

page_state first_page(const job_settings& settings)
{
    return {wrap16(3 * settings.point_size), top_baseline, settings.point_size, false, 0};
}

void start_next_page(page_state& page)
{
    page.y = top_baseline;
    page.full = false;
    page.line = 0;
}

std::optional<std::uint64_t> feeds_that_fill_a_page(std::int16_t point_size)
{
    page_state page = {0, top_baseline, point_size, false, 0};
    // The baseline runs through every 16-bit value it takes within 65,536
    // line feeds; one that never reaches the margin by then never does.
    for (std::uint64_t feeds = 1; feeds <= 65536; ++feeds) {
        feed_line(page);
        if (page.full)
            return feeds;
    }
    return std::nullopt;
}

}  // namespace quillset
