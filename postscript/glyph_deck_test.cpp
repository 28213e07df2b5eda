// The deck's codes: each character given one once, 256 to a font, a new font
// after 256, none past the deck's bound; and the PostScript of its fonts.
#include "postscript/glyph_deck.h"

#include <gtest/gtest.h>

#include <string>

namespace quillset {
namespace {

TEST(glyph_deck, gives_each_character_one_code_256_to_a_font)
{
    glyph_deck deck;
    deck.max_fonts = 3;
    for (int i = 0; i < 3 * 256; ++i) {
        char32_t c = 0x4E00 + static_cast<char32_t>(i);
        ASSERT_FALSE(deck_code_of(deck, c));
        auto code = add_to_deck(deck, c);
        ASSERT_TRUE(code) << i;
        EXPECT_EQ(*code, (deck_code{i / 256, static_cast<unsigned char>(i % 256)})) << i;
        EXPECT_EQ(deck_code_of(deck, c), code);
        // Never a second code for a character.
        EXPECT_FALSE(add_to_deck(deck, c));
    }
    EXPECT_EQ(deck_code_of(deck, 0x4E00 + 256), (deck_code{1, 0}));
    // Full: a new character has no code, the ones given keep theirs.
    EXPECT_FALSE(add_to_deck(deck, 0x2713));
    EXPECT_FALSE(deck_code_of(deck, 0x2713));
    EXPECT_EQ(deck.codes.size(), 3u * 256);
    EXPECT_EQ(deck_code_of(deck, 0x4E00), (deck_code{0, 0}));
}

TEST(glyph_deck, defines_a_font_with_its_first_glyph_only)
{
    const std::string glyph = "{600 0 0 0 0 0 d}";
    std::string first = deck_definition({2, 0}, glyph);
    std::string next = deck_definition({2, 1}, glyph);
    EXPECT_EQ(next, "Q2 1 {600 0 0 0 0 0 d} put\n\r");
    EXPECT_TRUE(first.starts_with("/Q2 256 dict def\n\r/Q2 16 dict begin")) << first;
    EXPECT_TRUE(first.ends_with("definefont pop\n\rQ2 0 {600 0 0 0 0 0 d} put\n\r")) << first;
    for (std::size_t i = 0; i < first.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(first[i]);
        if (c == '\n') {
            ASSERT_EQ(first[i + 1], '\r') << i;
        } else if (c != '\r') {
            ASSERT_TRUE(c >= 0x20 && c < 0x7F) << i;
        }
    }
    EXPECT_EQ(deck_font_switch(12, 2), ") show /Q2 findfont 12 scalefont setfont (");
}

}  // namespace
}  // namespace quillset
