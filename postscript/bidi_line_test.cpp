// Right-to-left lines: which lines the block pass leaves to the byte loop,
// and how FriBidi lays them out, folded or not.
#include "postscript/bidi_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "postscript/columns.h"
#include "postscript/utf8.h"

namespace quillset {
namespace {

// The span only borrows the text, so the string behind it must outlive every use of the result.
std::span<const unsigned char> bytes_of(std::string_view text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Decodes UTF-8 one character at a time: ASCII is taken straight from its byte, the rest through
// decode_utf8.
std::u32string characters_of(std::string_view text)
{
    std::u32string characters;
    for (std::size_t at = 0; at < text.size();) {
        const auto* lead = reinterpret_cast<const unsigned char*>(text.data() + at);
        if (*lead < 0x80) {
            characters += static_cast<char32_t>(*lead);
            ++at;
            continue;
        }
        // decode_utf8 is handed four bytes. Near the end of the text copy fills in fewer, and the
        // rest stay zero, so that nothing past the end is read.
        unsigned char four[4] = {};
        text.copy(reinterpret_cast<char*>(four), 4, at);
        const utf8_char read = decode_utf8(four);
        characters += read.code_point;
        // A byte that begins no character has length 0; moving on by at least one byte keeps the
        // loop from standing still.
        at += static_cast<std::size_t>(std::max(1, read.length));
    }
    return characters;
}

// The way back from characters_of, used to compare layouts as UTF-8. Only the first count bytes of
// each encoding belong to the character.
std::string utf8_of(std::u32string_view characters)
{
    std::string text;
    for (char32_t c : characters) {
        const utf8_bytes bytes = utf8_encoded(c);
        text.append(reinterpret_cast<const char*>(bytes.bytes),
                    static_cast<std::size_t>(bytes.count));
    }
    return text;
}

const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // שלום
// The same four letters from last to first, as they stand on the page from left to right. Each
// takes two bytes, so the word counts as 8 in the sums below.
const std::string shalom_shown = "\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9";

TEST(bidi_line, finds_the_lines_the_byte_loop_lays_out)
{
    // With the 8 bytes of shalom in front, a line of this length is over the limit.
    const std::string long_line(bidi_line_limit, 'a');
    struct {
        const char* name;
        std::string text;
        // False where the text goes on with a line already begun. The rest of that line is then
        // clear even with Hebrew in it: "x", shalom and a line feed are 10 bytes, and "abc" with
        // its line feed makes 14.
        bool line_start;
        // The clear bytes end in front of the first line to be laid out, or of a last line that
        // has not ended and might still turn out to be one: "abc\ndef" gives 4. The flag tells
        // whether they end at the start of a line.
        bidi_look look;
        bool may_hold;  // a right-to-left character anywhere
    } cases[] = {
        {"ASCII", "abc\ndef\n", true, {8, true}, false},
        {"a Hebrew line", "abc\n" + shalom + "\nxyz\n", true, {4, true}, true},
        {"the first line", shalom + "\n", true, {0, true}, true},
        {"after a form feed", "abc\f" + shalom + "\n", true, {4, true}, true},
        {"a line not yet ended", "abc\ndef", true, {4, true}, false},
        {"from inside a line", "x" + shalom + "\nabc\n", false, {10 + 4, true}, true},
        {"inside a line not yet ended", "x" + shalom, false, {9, false}, true},
        {"Armenian", "\xD6\x80\n", true, {3, true}, false},
        {"a byte order mark", "\xEF\xBB\xBF\n", true, {4, true}, false},
        {"curly quotes", "\xE2\x80\x9C\xE2\x80\x9D\n", true, {7, true}, false},
        {"a variation selector", "\xEF\xB8\x8F\n", true, {4, true}, false},
        {"RLM", "a\xE2\x80\x8F\n", true, {0, true}, true},
        {"RLM with a CR inside", "a\xE2\r\x80\x8F\n", true, {0, true}, true},
        {"an Arabic presentation form", "\xEF\xBA\x8E\n", true, {0, true}, true},
        {"Arabic", "\xD9\x85\n", true, {0, true}, true},
        // Windows-1252 bytes in UTF-8 text, which begin no character.
        {"stray Latin-1 letters",
         "Stra\xDF"
         "e, voil\xE0\r\n\xD8!\n",
         true,
         {18, true},
         false},
        {"too long to reorder",
         shalom + long_line + "\nb\n",
         true,
         {bidi_line_limit + 11, true},
         true},
        {"too long, not yet ended",
         "b\n" + shalom + long_line,
         true,
         {bidi_line_limit + 10, false},
         true},
    };
    for (const auto& c : cases) {
        const bidi_look look = look_for_bidi_lines(bytes_of(c.text), c.line_start);
        EXPECT_EQ(look.clear, c.look.clear) << c.name;
        EXPECT_EQ(look.at_line_start, c.look.at_line_start) << c.name;
        // This looks at the bytes without regard to lines, so it may be true where the look clears
        // the whole text, as with the line too long to reorder.
        EXPECT_EQ(may_hold_right_to_left(bytes_of(c.text)), c.may_hold) << c.name;
    }
}

TEST(bidi_line, finds_a_right_to_left_character_at_every_offset_of_a_long_text)
{
    // CJK (whose bytes the quick test passes over) and ASCII around a sign
    // at each offset, the signs and the near misses of the table above.
    const std::string cjk = "\xE4\xB8\xAD\xE6\x96\x87\xEF\xBC\x8C";
    struct {
        std::string sign;
        // The near misses share bytes with real signs: a curly quote, E2 80 9C, differs from RLM,
        // E2 80 8F, in its third byte alone.
        bool right_to_left;
    } signs[] = {{"\xD7\xA9", true},      {"\xD9\x85", true},     {"\xE2\x80\x8F", true},
                 {"\xEF\xBA\x8E", true},  {"\xE0\xA0\x80", true}, {"\xD6\x80", false},
                 {"\xE2\x80\x9C", false}, {"\xEF\xBB\xBF", false}};
    for (const auto& s : signs)
        for (std::size_t at = 0; at < 200; ++at) {
            std::string text;
            while (text.size() < at)
                text += at % 2 == 0 ? cjk : "ab";
            text += s.sign;
            // Plain text behind the sign keeps it away from the end of the text.
            text += std::string(130, 'x');
            EXPECT_EQ(may_hold_right_to_left(bytes_of(text)), s.right_to_left)
                << at << ": " << s.sign;
        }
}

// Every character is 3 units wide, so a fold beyond 12 units leaves four characters to a piece,
// and one beyond 18 leaves six.
std::int64_t one_column(char32_t) { return 3; }

TEST(bidi_line, lays_lines_out_in_visual_order)
{
    std::string why;
    const bidi_library* fribidi = load_bidi_library(why);
    ASSERT_NE(fribidi, nullptr) << why;
    struct {
        const char* name;
        std::string line;
        // In the units of one_column. The line is cut in logical order and each piece is then
        // reordered: at 12, shalom and " ab" come apart, and the second shows as "ab " because its
        // space comes first, on the right.
        std::int64_t fold_beyond;
        std::vector<std::string> shown;  // piece by piece
        // The direction of the line as a whole, not whether it holds such a character: "hello"
        // with a Hebrew word behind it stays false.
        bool right_to_left;
    } cases[] = {
        {"Hebrew", shalom, beyond_every_line, {shalom_shown}, true},
        {"Hebrew with a number and a Latin word",
         shalom + " 123 abc",
         beyond_every_line,
         {"abc 123 " + shalom_shown},
         true},
        // مرحبا: meem initial, reh final, hah initial, beh medial, alef final.
        {"Arabic, joined",
         "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",
         beyond_every_line,
         {"\xEF\xBA\x8E\xEF\xBA\x92\xEF\xBA\xA3\xEF\xBA\xAE\xEF\xBB\xA3"},
         true},
        {"a left-to-right line with a Hebrew word",
         "hello " + shalom + " world",
         beyond_every_line,
         {"hello " + shalom_shown + " world"},
         false},
        {"brackets mirrored", shalom + " (1)", beyond_every_line, {"(1) " + shalom_shown}, true},
        {"folded, each piece on its own", shalom + " ab", 12, {shalom_shown, "ab "}, true},
        {"folded Hebrew",
         shalom + shalom,
         18,
         {"\xD7\x9C\xD7\xA9\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9", "\xD7\x9D\xD7\x95"},
         true},
    };
    // One record serves all the lines, so each layout must replace what the line before left
    // there, whether that was longer or had more pieces.
    bidi_work work;
    for (const auto& c : cases) {
        const std::u32string logical = characters_of(c.line);
        ASSERT_TRUE(lay_out_bidi_line(*fribidi, logical, one_column, c.fold_beyond, work))
            << c.name;
        const bidi_layout& layout = work.layout;
        std::vector<std::string> shown;
        std::size_t from = 0;
        // The ends count characters from the start of the whole line: the folded Hebrew has 6 and
        // 8, which gives pieces of six and two characters.
        for (std::size_t end : layout.piece_ends) {
            shown.push_back(utf8_of(std::u32string_view(layout.shown.data() + from, end - from)));
            from = end;
        }
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(layout.right_to_left, c.right_to_left) << c.name;
        ASSERT_EQ(layout.piece_units.size(), layout.piece_ends.size()) << c.name;
        // Reordering does not change a width: the six characters of the first folded Hebrew piece
        // come to 18 units.
        EXPECT_EQ(layout.piece_units.front(),
                  3 * static_cast<std::int64_t>(layout.piece_ends.front()))
            << c.name;
    }
}

// Two ways to fail: a library that does not exist, and one that loads but lacks a function FriBidi
// would have. The reason names the library in both.
TEST(bidi_line, tells_why_fribidi_cannot_be_loaded)
{
    struct {
        const char* soname;
        const char* why;
    } cases[] = {
        {"libquillset-none.so.0", "cannot load fribidi: libquillset-none.so.0: cannot open "
                                  "shared object file: No such file or directory"},
        {"libanl.so.1", "cannot load fribidi: libanl.so.1 has no fribidi_get_bidi_types"},
    };
    for (const auto& c : cases) {
        // Set to zero anew for each case, so that a null fribidi_shape afterwards shows that the
        // failed load left it unset.
        bidi_library library{};
        std::string why;
        EXPECT_FALSE(load_bidi_library(c.soname, library, why));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(library.fribidi_shape, nullptr);
    }
}

}  // namespace
}  // namespace quillset
