// Where the pages of a text start, found ahead of the converter and much
// faster than it, so that a big text can be cut into parts there and the
// parts converted at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "postscript/columns.h"
#include "postscript/job_settings.h"

namespace quillset {

// How far the pages of a text have been followed.
struct page_finder {
    // The line breaks that fill a page; none where only form feeds start
    // pages (a job whose lines never reach the foot of the page).
    std::optional<std::uint64_t> fill;
    std::uint64_t line_feeds = 0;  // line breaks on the page so far, folds included
    bool full = false;
    bool text_ended = false;  // at a Ctrl-Z: nothing after it is text
    // Whether a line start of a page that is not full will do too, and
    // whether the byte found starts one.
    bool line_starts_too = false;
    bool at_line_start = false;
    // A job that folds lines (or one whose lines are measured): the line
    // being set, and the lines past the edge, as the converter counts them,
    // and whether a byte above 7Fh is one column (a raw text). Other bytes
    // above 7Fh take columns the finder cannot tell, and it is lost from
    // there to the next form feed, at which only it finds pages.
    bool folds = false;
    line_widths widths = {};
    bool upper_one_column = false;
    bool lost = false;
    bool ever_lost = false;  // lost at some byte, found again or not
    // The pages that started at a fold, which fills one page in front of
    // the byte that starts the next: not returned, for a part cannot start
    // there (its first line break is the page's before).
    std::uint64_t fold_page_starts = 0;
};

// The finder for the start of a text set with settings.
page_finder page_finder_for(const job_settings& settings);

// The line feeds of a text counted ahead, a block of 64 bytes at a time,
// by the thread that read it while its bytes were at hand: counts[k] for the
// bytes from first + 64 * k on (first may lie before the text). In the low
// bits of each, the line feeds, or ends_in_block where the block holds a
// form feed or a Ctrl-Z; and upper_in_block where it holds a byte above 7Fh.
struct line_feed_counts {
    static constexpr std::size_t block_size = 64;
    static constexpr unsigned char count_bits = 0x7F;
    static constexpr unsigned char ends_in_block = 0x7F;
    static constexpr unsigned char upper_in_block = 0x80;
    std::span<const unsigned char> counts;
    std::ptrdiff_t first = 0;
};

// The counts of text's blocks of 64 bytes, from its start, into counts
// (text.size() / 64 of them).
void count_line_feeds(std::span<const unsigned char> text, unsigned char* counts);

// Whether text holds a byte above 7Fh, looked up in counts where they
// cover it.
bool has_upper_byte(std::span<const unsigned char> text, const line_feed_counts& counts);

// Reads text, which follows what the finder has read, up to the first byte
// at or after from that starts a page as the converter starts them: a form
// feed, or the first byte set on a full page (in a job that folds lines,
// on a page filled by a line feed; those a fold fills are counted in
// fold_page_starts). Returns its offset, having
// read it too, or text.size() where none comes (or a Ctrl-Z ends the text).
// Where line starts will do, one may come first (but for text's first
// byte): the byte after a line feed on a page that it leaves not full,
// which is returned not yet read, with at_line_start set.
// Where counts are given, it passes over the blocks they cover without
// reading them while no page fills there.
std::size_t find_page_start(page_finder& finder, std::span<const unsigned char> text,
                            std::size_t from, const line_feed_counts& counts = {});

// The offset of the first, or the last, byte above 7Fh in text, or
// text.size() where none is.
std::size_t first_upper_byte(std::span<const unsigned char> text);
std::size_t last_upper_byte(std::span<const unsigned char> text);

}  // namespace quillset
