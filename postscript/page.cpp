#include "postscript/page.h"

#include "postscript/fragments.h"

namespace quillset {

namespace {

// The baseline of the page's first line, the header's where there is one.
std::int16_t page_top(const job_settings& settings)
{
    if (settings.landscape)
        return wrap16(page_height(settings) - top_margin);
    return top_baseline;
}

// The text starts a line and a blank line below a header.
std::int16_t first_baseline(const job_settings& settings)
{
    const std::int16_t top = page_top(settings);
    return settings.header ? wrap16(top - 2 * settings.point_size) : top;
}

// What pagetop does for a header: counts the page in pn and shows the
// title and the date from the left margin and "Page N of M" (or "Page N")
// against the right, 18 points in from the edge, on the page's top
// baseline.
std::string header_procedure(const job_settings& settings)
{
    const page_header& header = *settings.header;
    const std::string top = std::to_string(page_top(settings));
    const std::string of = header.pages == 0 ? "" : " of " + std::to_string(header.pages);
    return " /pn pn 1 add def " + std::to_string(3 * settings.point_size) + " " + top +
           " moveto " + string_of(header.title.value_or("")) + " show (  ) show " +
           string_of(header.date) + " show pn pns cvs dup stringwidth pop " +
           string_of("Page " + of) + " stringwidth pop add " +
           std::to_string(page_width(settings) - 18) + " exch sub " + top + " moveto (Page ) show show " +
           string_of(of) + " show";
}

}  // namespace

bool lays_out_pages(const job_settings& settings)
{
    return settings.landscape || settings.header.has_value();
}

std::string page_setup(const job_settings& settings)
{
    if (!lays_out_pages(settings))
        return "";
    std::string procedure = "/pagetop {";
    // Turned a quarter counterclockwise about the paper's lower left corner
    // and moved back onto it: the text runs up the sheet, and each page,
    // which showpage sets upright again, turns its own.
    if (settings.landscape)
        procedure += " 90 rotate 0 -" + std::to_string(settings.paper.width) + " translate";
    std::string counters;
    if (settings.header) {
        procedure += header_procedure(settings);
        counters += "/pn 0 def /pns 20 string def\n\r";
    }
    return counters + procedure + " } def\n\r";
}

page_state first_page(const job_settings& settings)
{
    const std::int16_t top = first_baseline(settings);
    return {wrap16(3 * settings.point_size), top, settings.point_size, false, 0, top,
            lays_out_pages(settings)};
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
