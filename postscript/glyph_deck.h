// The fonts in which a job draws the characters that neither of its 8-bit
// fonts has, with glyphs drawn by the printer's own Courier and Symbol or
// taken from the system's fonts (postscript/glyph_sources.h): each new
// character gets the next code of a Type 3 font of at most 256 glyphs, and
// its glyph is sent once, before the first string that shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillset {

// Where the job shows a character of the deck: this code of font number font.
struct deck_code {
    int font = 0;
    unsigned char code = 0;
    bool operator==(const deck_code&) const = default;
};

// The characters given codes so far in one job. A code is given once and
// never given again, so no printer can show a glyph cached under it from
// before. The count is bounded (max_fonts fonts of 256), and so is the
// memory, the job's and the printer's, whatever the text.
struct glyph_deck {
    int max_fonts = 16;
    int given = 0;  // codes given so far, in order
    std::unordered_map<char32_t, deck_code> codes;
};

constexpr int deck_font_size = 256;

// The code a character was given, if it was.
std::optional<deck_code> deck_code_of(const glyph_deck& deck, char32_t code_point);

// Gives a character the next code: the next of the current font, or the
// first of a new font after 256. Nothing when the deck is full (the caller
// shows a substitute), or when the character already has one.
std::optional<deck_code> add_to_deck(glyph_deck& deck, char32_t code_point);

// The PostScript name of a font of the deck.
std::string deck_font_name(int font);

// What goes into the job, outside any string, before the first string that
// shows where: the font's definition if where is its first code, then the
// glyph's procedure (postscript/glyph_outline.h) put under its code. It
// leaves the current font, the current point and the graphics state as they
// were. Printable ASCII, every line ending in "\n\r".
std::string deck_definition(deck_code where, std::string_view procedure);

// A change to a font of the deck within a line: it closes and shows the
// string so far and opens a new one in font at point_size, as font_switch()
// does for the job's other fonts (postscript/font_setup.h).
std::string deck_font_switch(std::int16_t point_size, int font);

}  // namespace quillset
