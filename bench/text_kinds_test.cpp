/*
 * Builds a megabyte of text for each kind the benchmark knows and checks that the kind can be
 * repeated from its seed, does not return to its start and looks as it should. sample makes the
 * text by calling a kind's maker until there is enough. lines_of and utf8_length take a text
 * apart, and the predicates in the table of cases are built on them. The helpers share no state,
 * so a case depends on nothing but its kind and seed.
 */
#include "bench/text_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/generated_text.h"

namespace quillset::bench {
namespace {

constexpr std::size_t sample_size = 1 << 20;

std::string sample(std::string_view kind, std::uint64_t seed)
{
    text_maker append = text_maker_for(kind, seed);
    std::string text;
    // Whole pieces are appended, so the text may run past 1048576 bytes and is not cut. A cut
    // would leave a broken last line or character, which the checks on line ends, line lengths and
    // UTF-8 would then report.
    while (text.size() < sample_size)
        append(text);
    return text;
}

// The lines of a text, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        // find gives npos after the last line end, and min turns that into the text's size, so an
        // unended last line still counts. "a\r\nb" gives "a" and "b"; "a\n" gives "a" alone,
        // because at then equals the size and the loop ends.
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// How many bytes a well-formed UTF-8 character takes from at, or 0.
std::size_t utf8_length(std::string_view text, std::size_t at)
{
    const auto byte = static_cast<unsigned char>(text[at]);
    // 80h to BFh only continue a character, C0h and C1h could only begin overlong forms, and F5h
    // and above would lie past the last code point, so none of them can lead. D0h followed by 9Fh
    // gives 2, and D0h followed by 41h gives 0 in the loop below.
    const std::size_t length = byte < 0x80   ? 1
                               : byte < 0xC2 ? 0
                               : byte < 0xE0 ? 2
                               : byte < 0xF0 ? 3
                               : byte < 0xF5 ? 4
                                             : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t next = at + 1; next < at + length; ++next)
        if ((static_cast<unsigned char>(text[next]) & 0xC0) != 0x80)
            return 0;
    return length;
}

bool lines_between(std::string_view text, std::size_t shortest, std::size_t longest)
{
    const auto lines = lines_of(text);
    // Both bounds are inclusive and leave out the line ends. A text with no lines passes.
    return std::all_of(lines.begin(), lines.end(), [&](std::string_view line) {
        return line.size() >= shortest && line.size() <= longest;
    });
}

// Windows-1252 text: lines of 20 to 90 bytes, with its letters and quotes
// above 7Fh, none of which begins a UTF-8 character.
bool windows_1252_shaped(const std::string& text)
{
    std::size_t upper = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (static_cast<unsigned char>(text[at]) < 0x80)
            continue;
        // E9h asks for two continuation bytes, so before a space it gives 0 and is counted, while
        // before two bytes from 80h to BFh it would make the text fail.
        if (utf8_length(text, at) != 0)
            return false;
        ++upper;
    }
    return upper > text.size() / 50 && text.find("caf\xE9") != std::string::npos &&
           text.find("\x93") != std::string::npos && lines_between(text, 20, 90);
}

// Each kind is the same from the same seed and another from another, never
// comes round to its start again, and has the shape the benchmark's table
// says it has; for UTF-8 and code page 437, the shape that makes quillset
// read each as what it is.
TEST(text_kinds, each_kind_has_its_shape)
{
    struct kind_case {
        std::string_view name;
        std::function<bool(const std::string&)> shaped;
    };
    const kind_case cases[] = {
        {"mixed",
         [](const std::string& text) { return text.starts_with(generated_text(sample_size / 2)); }},
        {"headers",
         [](const std::string& text) { return text.find("#include") != std::string::npos; }},
        {"prose", [](const std::string& text) { return lines_between(text, 20, 90); }},
        {"long", [](const std::string& text) { return lines_between(text, 9500, 10500); }},
        {"utf8",
         [](const std::string& text) {
             std::size_t wide = 0;
             // length is set in the body before the loop's step adds it. The return on 0 also
             // keeps the loop from standing still.
             for (std::size_t at = 0, length; at < text.size(); at += length) {
                 length = utf8_length(text, at);
                 if (length == 0)
                     return false;
                 wide += length == 3 ? 1 : 0;
             }
             return wide > text.size() / 10 && text.find("\xD0") != std::string::npos;
         }},
        {"cp437",
         [](const std::string& text) {
             const auto high = std::find_if(text.begin(), text.end(), [](char byte) {
                 return static_cast<unsigned char>(byte) >= 0x80;
             });
             const auto lines = lines_of(text);
             // The test against end comes first because utf8_length reads the byte at its
             // position. Only the first high byte has to fail as UTF-8.
             return high != text.end() &&
                    utf8_length(text, static_cast<std::size_t>(high - text.begin())) == 0 &&
                    text.find("\xC9\xCD") != std::string::npos &&
                    text.find("\xDA\xC4") != std::string::npos &&
                    text.find("caf\x82") != std::string::npos &&
                    std::count(text.begin(), text.end(), '\r') ==
                        std::count(text.begin(), text.end(), '\n');
         }},
        {"escapes",
         [](const std::string& text) {
             const auto escaped = std::count_if(text.begin(), text.end(), [](char byte) {
                 return byte == '(' || byte == ')' || byte == '\\' || byte == '\t';
             });
             // The casts come before the division, since dividing the integers would give 0.
             const double share = static_cast<double>(escaped) / static_cast<double>(text.size());
             return share > 0.14 && share < 0.18 && lines_between(text, 20, 90);
         }},
        {"short", [](const std::string& text) { return lines_between(text, 0, 1); }},
        {"cyrcjk",
         [](const std::string& text) {
             std::size_t wide = 0;
             for (std::size_t at = 0, length; at < text.size(); at += length) {
                 length = utf8_length(text, at);
                 // No Hangul: its syllables begin with EAh to EDh.
                 const auto lead = static_cast<unsigned char>(text[at]);
                 if (length == 0 || (lead >= 0xEA && lead <= 0xED))
                     return false;
                 wide += length == 3 ? 1 : 0;
             }
             return wide > text.size() / 10 && text.find("\xD0") != std::string::npos;
         }},
        {"stray", windows_1252_shaped},
        {"stray437", windows_1252_shaped},
    };
    // A kind added to text_kinds without a case here fails at this line.
    EXPECT_EQ(std::size(cases), text_kinds.size());
    for (const auto& c : cases) {
        const std::string text = sample(c.name, 1);
        EXPECT_EQ(text, sample(c.name, 1)) << c.name;
        EXPECT_NE(text, sample(c.name, 2)) << c.name;
        // The search starts at 1 because the first 4096 bytes are found at 0 in any case. A later
        // match would mean that the text repeats its beginning.
        EXPECT_EQ(text.find(text.substr(0, 4096), 1), std::string::npos) << c.name;
        EXPECT_TRUE(text.ends_with('\n')) << c.name;
        EXPECT_TRUE(c.shaped(text)) << c.name;
    }
    EXPECT_FALSE(text_maker_for("nothing", 1));
    // Both names give the same bytes from one seed, which is why they share one predicate.
    EXPECT_EQ(sample("stray", 1), sample("stray437", 1));
}

}  // namespace
}  // namespace quillset::bench
