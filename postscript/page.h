// Where the converter stands on a page, and when a page is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "postscript/job_settings.h"

namespace quillset {

// The job's numbers are 16-bit integers: sums and products wrap round.
constexpr std::int16_t wrap16(int value) { return static_cast<std::int16_t>(value); }

struct page_state {
    std::int16_t x;            // left margin: 3 x point size
    std::int16_t y;            // baseline of the current line
    std::int16_t line_step;    // the point size
    bool full;                 // the page takes no more text: see feed_line
    std::size_t line;          // of the page, 0 the first: the line feeds since it started
    std::int16_t top = 750;    // the first baseline of every page
    bool set_up = false;       // each page's top calls pagetop, which the job opening defines
    bool numbered = false;     // a line feed's line break counts the line in the job's nl
    bool marks_folds = false;  // a fold's line break shows its line with the job's fm
};

inline constexpr std::int16_t top_baseline = 750;
inline constexpr std::int16_t bottom_margin = 36;

// A turned page's first baseline lies as far below its top edge as
// top_baseline lies below an A4 page's.
inline constexpr int top_margin = 842 - top_baseline;

// Moves to the next line, as a line feed does. The line feed that takes the
// baseline to the bottom margin or below fills the page, and it stays full
// until the next page starts: the baseline wraps round 16 bits under a long
// run of blank lines and comes back onto the paper every 5,461 lines at 12
// points, and a test of y alone would set text over the page.
constexpr void feed_line(page_state& page)
{
    page.y = wrap16(page.y - page.line_step);
    page.full = page.full || page.y <= bottom_margin;
    ++page.line;
}

// The first page's state, and that of every page, which starts at the top.
page_state first_page(const job_settings& settings);

// Starts the next page at the top.
void start_next_page(page_state& page);

// How many line feeds fill a page that starts at the top; nothing where
// none ever do (a point size of 0).
std::optional<std::uint64_t> feeds_that_fill_a_page(std::int16_t point_size);

// The same for the pages of a job with settings, which may start lower.
std::optional<std::uint64_t> feeds_that_fill_a_page(const job_settings& settings);

// Whether a job's pages are laid out otherwise than the plain portrait page
// (turned, with a header or line numbers): each page's top then calls the
// job's pagetop procedure.
bool lays_out_pages(const job_settings& settings);

// The baseline of the page's first line, the header's where there is one.
std::int16_t page_top(const job_settings& settings);

}  // namespace quillset
