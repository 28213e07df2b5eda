#include "postscript/glyphs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace quillset {
namespace {

TEST(glyphs, reads_code_page_437_bytes_as_unicode)
{
    struct {
        unsigned char byte;
        char32_t code_point;
    } cases[] = {
        {0x41, U'A'}, {0x7E, U'~'}, {0x80, U'Ç'}, {0x9E, U'₧'}, {0x9F, U'ƒ'}, {0xA9, U'⌐'},
        {0xB0, U'░'}, {0xB3, U'│'}, {0xC5, U'┼'}, {0xC9, U'╔'}, {0xCE, U'╬'}, {0xDA, U'┌'},
        {0xDB, U'█'}, {0xDF, U'▀'}, {0xE0, U'α'}, {0xE1, U'ß'}, {0xE6, U'µ'}, {0xED, U'φ'},
        {0xF4, U'⌠'}, {0xF9, U'∙'}, {0xFA, U'·'}, {0xFC, U'ⁿ'}, {0xFE, U'■'}, {0xFF, 0x00A0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp437_code_point(c.byte), c.code_point) << std::hex << int{c.byte};
}

TEST(glyphs, finds_a_character_in_cp437_first_then_in_latin1)
{
    using enum shown_font;
    struct {
        char32_t code_point;
        std::optional<font_code> where;
    } cases[] = {
        {U'A', font_code{cp437, 0x41}},
        {U'\t', font_code{cp437, 0x09}},
        {U'é', font_code{cp437, 0x82}},    // both have it
        {0x00A0, font_code{cp437, 0xFF}},  // no-break space
        {U'ß', font_code{cp437, 0xE1}},
        {U'═', font_code{cp437, 0xCD}},
        {U'Σ', font_code{cp437, 0xE4}},
        {U'∙', font_code{cp437, 0xF9}},
        {U'•', font_code{latin1, 0x95}},
        {U'Š', font_code{latin1, 0x8A}},
        {U'×', font_code{latin1, 0xD7}},
        {U'ÿ', font_code{cp437, 0x98}},
        {U'Ÿ', font_code{latin1, 0x9F}},
        {U'—', font_code{latin1, 0x97}},
        {0x00AD, font_code{latin1, 0xAD}},  // soft hyphen
        {U'€', std::nullopt},               // left out of latin1
        {U'β', std::nullopt},
        {U'☺', font_code{cp437, 0x01}},  // DOS's signs at the control codes
        {U'♥', font_code{cp437, 0x03}},
        {U'▼', font_code{cp437, 0x1F}},
        {U'⌂', font_code{cp437, 0x7F}},
        {U'¶', font_code{latin1, 0xB6}},  // cp437 has it from Courier at 14h
        {U'○', std::nullopt},             // 09h, a tab in the text
        {U'→', std::nullopt},             // 1Ah, Ctrl-Z
        {0x7F, font_code{cp437, 0x7F}},
        {0x80, std::nullopt},
        {0x110000, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(font_code_for(c.code_point), c.where)
            << std::hex << static_cast<std::uint32_t>(c.code_point);
    // Neither font has anything from U+0400 to U+07FF, the rest of what
    // two bytes of UTF-8 hold, nor from U+3000 on, which the converter shows
    // as "?" without looking each character up.
    for (char32_t code_point = 0x400; code_point <= 0x10FFFF; ++code_point)
        if (font_code_for(code_point) && (code_point < 0x800 || code_point >= 0x3000))
            ADD_FAILURE() << std::hex << static_cast<std::uint32_t>(code_point);
}

// Each character is in the tables once, and is found where it is.
TEST(glyphs, finds_every_character_of_both_fonts_at_its_own_code)
{
    std::set<char32_t> seen;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char32_t code_point = cp437_code_point(static_cast<unsigned char>(byte));
        EXPECT_TRUE(seen.insert(code_point).second) << std::hex << byte;
        EXPECT_EQ(font_code_for(code_point),
                  (font_code{shown_font::cp437, static_cast<unsigned char>(byte)}))
            << std::hex << byte;
    }
    std::set<char32_t> latin1_seen;
    for (int code = 0x80; code <= 0xFF; ++code) {
        char32_t code_point = latin1_upper_glyphs()[code - 0x80].code_point;
        if (code_point == 0)
            continue;
        EXPECT_TRUE(latin1_seen.insert(code_point).second) << std::hex << code;
        auto where = font_code_for(code_point);
        ASSERT_TRUE(where) << std::hex << code;
        if (where->font == shown_font::cp437)
            EXPECT_EQ(cp437_code_point(where->code), code_point) << std::hex << code;
        else
            EXPECT_EQ(where->code, code) << std::hex << code;
    }
}

// The signs at the control codes are where the text keeps no meaning for
// the code, each found there, but for Courier's three, found in latin1.
TEST(glyphs, shows_the_dos_signs_at_the_control_codes_the_text_leaves_free)
{
    std::set<char32_t> seen;
    for (int code = 0x00; code <= 0x7F; ++code) {
        const std::optional<cp437_glyph> glyph =
            cp437_control_glyph(static_cast<unsigned char>(code));
        const bool kept = code == 0x00 || code == 0x09 || code == 0x0A || code == 0x0C ||
                          code == 0x0D || code == 0x1A || (code >= 0x20 && code < 0x7F);
        ASSERT_EQ(glyph.has_value(), !kept) << std::hex << code;
        if (kept)
            continue;
        EXPECT_TRUE(seen.insert(glyph->code_point).second) << std::hex << code;
        const std::optional<font_code> where = font_code_for(glyph->code_point);
        ASSERT_TRUE(where) << std::hex << code;
        if (glyph->source == glyph_source::courier)
            EXPECT_EQ(latin1_upper_glyphs()[where->code - 0x80].code_point, glyph->code_point);
        else
            EXPECT_EQ(*where, (font_code{shown_font::cp437, static_cast<unsigned char>(code)}));
    }
    EXPECT_EQ(seen.size(), 27U);
}

// A Courier glyph of cp437 is latin1's glyph for the same character; only
// ∙ borrows Courier's bullet, the larger dot.
TEST(glyphs, takes_each_courier_glyph_of_cp437_from_latin1_by_its_character)
{
    int courier_glyphs = 0;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const cp437_glyph& glyph = cp437_upper_glyphs()[byte - 0x80];
        if (glyph.source != glyph_source::courier)
            continue;
        ++courier_glyphs;
        char32_t shown = latin1_upper_glyphs()[glyph.code - 0x80].code_point;
        EXPECT_EQ(shown, byte == 0xF9 ? U'•' : glyph.code_point) << std::hex << byte;
    }
    EXPECT_EQ(courier_glyphs, 55);
}

}  // namespace
}  // namespace quillset
