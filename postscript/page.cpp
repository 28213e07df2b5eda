#include "postscript/page.h"

namespace quillset {

namespace {

// The text starts a line and a blank line below a header.
std::int16_t first_baseline(const job_settings& settings)
{
    const std::int16_t top = page_top(settings);
    return settings.header ? wrap16(top - 2 * settings.point_size) : top;
}

}  // namespace

std::int16_t page_top(const job_settings& settings)
{
    if (settings.landscape)
        return wrap16(page_height(settings) - top_margin);
    return top_baseline;
}

bool lays_out_pages(const job_settings& settings)
{
    return settings.landscape || settings.header.has_value() || settings.line_numbers ||
           settings.columns > 1;
}

page_state first_page(const job_settings& settings)
{
    const std::int16_t top = first_baseline(settings);
    return {wrap16(3 * settings.point_size),
            top,
            settings.point_size,
            false,
            0,
            top,
            lays_out_pages(settings),
            settings.line_numbers,
            settings.wrap && settings.fold_marks};
}

void start_next_page(page_state& page)
{
    page.y = page.top;
    page.full = false;
    page.line = 0;
}

std::optional<std::uint64_t> feeds_that_fill_a_page(std::int16_t point_size)
{
    job_settings settings;
    settings.point_size = point_size;
    return feeds_that_fill_a_page(settings);
}

std::optional<std::uint64_t> feeds_that_fill_a_page(const job_settings& settings)
{
    page_state page = first_page(settings);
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
