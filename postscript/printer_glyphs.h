// Glyphs of the deck (postscript/glyph_deck.h) that the printer draws from
// its own Courier and Symbol, for characters that neither 8-bit font has:
// the glyph's procedure selects the printer's font and shows a string of
// it, as a level 1 Type 3 BuildChar may, so that no outline goes into the
// job and the character looks like the text around it.
#pragma once

#include <string>
#include <string_view>

namespace quillset {

// Which of the printer's fonts draws a character, if one does.
enum class printer_source {
    none,
    courier,   // a glyph of Courier's own set (Ł ı ˇ ﬁ), by its StandardEncoding code
    composed,  // a letter of Courier or Symbol with an accent of Courier over or under it
    symbol,    // a glyph of Symbol, fitted into Courier's cell as the cp437 font fits them
};

struct printer_glyph {
    printer_source source = printer_source::none;
    std::string_view font;  // "Courier" or "Symbol": the font of its letter
    std::string procedure;  // for a deck font, as glyph_procedure() writes one
};

// The glyph of a one-column character from the printer's fonts: source
// none, and no procedure, where they have none. The procedure is printable
// ASCII in lines shorter than 70 characters joined by "\n\r"; it uses only
// level 1 operators and the font dictionary's d (setcachedevice) and m
// (moveto), and leaves the graphics state to BuildChar's own restore.
printer_glyph find_printer_glyph(char32_t code_point);

}  // namespace quillset
