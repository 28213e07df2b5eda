// Where the deck (postscript/glyph_deck.h) takes the glyph of a character
// that neither 8-bit font has, in the one order that the converter, the
// threaded converter's guess of the deck and the messages all ask: the
// printer's own Courier, letters composed of Courier's letters and accents,
// the printer's Symbol (postscript/printer_glyphs.h), the job's own line art
// for the box-drawing and block characters (postscript/line_art.h), and then
// the system's fonts (postscript/system_fonts.h), which are loaded only for a
// character that none of those has.
#pragma once

#include "postscript/system_fonts.h"

namespace quillset {

// The glyph of a character columns columns wide, as find_system_glyph()
// gives it, from the first source above that has it. Only one-column
// characters are drawn by the printer's fonts; the face of such a glyph
// has no file, and the printer's font ("Courier" or "Symbol") for family.
// Safe to call from several threads.
system_glyph find_glyph(char32_t code_point, int columns);

}  // namespace quillset
