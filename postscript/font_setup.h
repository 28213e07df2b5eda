// The font program that lets a job show code page 437, Latin-1 and UTF-8
// text on any PostScript printer, level 1 up: it defines the fonts cp437 and
// latin1 (postscript/glyphs.h) from the printer's own Courier and Symbol.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "postscript/glyphs.h"

namespace quillset {

// The PostScript name of a font the program defines.
std::string_view font_name(shown_font which);

// The program itself: printable ASCII, every line ending in "\n\r". It
// defines both fonts and nothing else: it leaves the current point, the
// current font and every other name as they were.
const std::string& font_program();

// The part of the program that defines latin1 alone, for a job that shows
// a page header beyond ASCII before (or without) the whole program.
const std::string& latin1_font_program();

// What goes into a job's string where its first byte above 7Fh comes: it
// closes and shows the string so far, runs the program, selects which at
// point_size and opens a new string. The fonts then last to the job's end.
std::string font_setup(std::int16_t point_size, shown_font which);

// A change to the other font within a line, once the program has run: it
// closes and shows the string so far and opens a new one in which.
std::string font_switch(std::int16_t point_size, shown_font which);

}  // namespace quillset
