#include "postscript/page_starts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillset {
namespace {

std::span<const unsigned char> bytes_of(const std::string& text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The counts of text from first on, as a reader makes them.
std::vector<unsigned char> counts_of(const std::string& text, std::size_t first)
{
    std::vector<unsigned char> counts((text.size() - first) / line_feed_counts::block_size);
    count_line_feeds(bytes_of(text).subspan(first), counts.data());
    return counts;
}

// Lines of every length, blank lines, form feeds, CRs and bytes above 7Fh,
// so that pages fill at every place in a block.
std::string varied_text()
{
    std::string text;
    for (int line = 0; line < 2000; ++line) {
        text.append(static_cast<std::size_t>(line * 7 % 67), static_cast<char>('a' + line % 26));
        if (line % 89 == 0)
            text += "\f";
        if (line % 31 == 0)
            text += "\r\xC3\xA9";
        text += line % 13 == 0 ? "\n\n\n" : "\n";
    }
    return text;
}

// The page starts of text from from on, found in pieces of piece bytes,
// with counts from first on where first is given.
std::vector<std::size_t> page_starts(const std::string& text, std::size_t piece,
                                     std::optional<std::size_t> first)
{
    job_settings settings;
    page_finder finder = page_finder_for(settings);
    const std::vector<unsigned char> counts =
        first ? counts_of(text, *first) : std::vector<unsigned char>{};
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.size(), at + piece);
        const std::span<const unsigned char> rest = bytes_of(text).subspan(at, end - at);
        const line_feed_counts given =
            first ? line_feed_counts{counts, static_cast<std::ptrdiff_t>(*first) -
                                                 static_cast<std::ptrdiff_t>(at)}
                  : line_feed_counts{};
        const std::size_t found = find_page_start(finder, rest, 0, given);
        if (found == rest.size()) {
            at = end;
            continue;
        }
        starts.push_back(at + found);
        at += found + 1;
    }
    return starts;
}

// Counted ahead from any offset, the line feeds give the page starts that
// the text itself gives, read whole or in pieces.
TEST(page_starts, are_the_same_with_line_feeds_counted_ahead)
{
    const std::string text = varied_text();
    const std::vector<std::size_t> plain = page_starts(text, text.size(), std::nullopt);
    ASSERT_GT(plain.size(), 40u);
    for (std::size_t first : {0, 1, 17, 63}) {
        for (std::size_t piece : {text.size(), std::size_t{1000}, std::size_t{77}}) {
            SCOPED_TRACE("counts from " + std::to_string(first) + ", pieces of " +
                         std::to_string(piece));
            EXPECT_EQ(page_starts(text, piece, first), plain);
        }
    }
}

// Counts or not, a text holds a byte above 7Fh wherever it is: before the
// blocks counted, in them, or after them.
TEST(page_starts, tell_a_byte_above_7f_wherever_it_is)
{
    for (std::size_t upper = 0; upper <= 300; ++upper) {
        std::string text(300, 'a');
        if (upper < text.size())
            text[upper] = '\xE9';
        const std::vector<unsigned char> counts = counts_of(text, 10);
        for (std::size_t from : {0, 5, 10, 11, 74, 200}) {
            for (std::size_t to :
                 {from, from + 1, std::size_t{100}, std::size_t{266}, text.size()}) {
                if (to < from)
                    continue;
                const bool expected = upper >= from && upper < to;
                const std::span<const unsigned char> run = bytes_of(text).subspan(from, to - from);
                EXPECT_EQ(has_upper_byte(run, {counts, 10 - static_cast<std::ptrdiff_t>(from)}),
                          expected)
                    << "byte at " << upper << ", text from " << from << " to " << to;
            }
        }
    }
}

}  // namespace
}  // namespace quillset
