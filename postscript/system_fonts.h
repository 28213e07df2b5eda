// The glyphs of the system's fonts, for the characters that neither Courier
// nor Symbol has: fontconfig finds a face that has the character (one
// monospaced first, and among those one drawn like Courier, as Nimbus Mono
// PS is), FreeType reads the glyph's outline, and postscript/glyph_outline.h
// makes it a procedure for a font of the job's deck (postscript/glyph_deck.h).
// The libraries are loaded on the first call (postscript/font_libraries.h).
#pragma once

#include <string>
#include <string_view>

#include "postscript/glyph_outline.h"

namespace quillset {

enum class system_glyph_status {
    found,
    no_libraries,  // fontconfig or FreeType cannot be loaded: why says why
    no_font,       // no face of the system has the character
};

// A face of the system: a font file, the face's number in it (a collection
// holds several) and its family.
struct system_face {
    std::string file;
    int index = 0;
    std::string family;
};

struct system_glyph {
    system_glyph_status status = system_glyph_status::no_font;
    std::string why;        // for no_libraries
    system_face face;       // for found: where the glyph was taken from
    cell_fit fit;           // ... how its outline was fitted to the cell
    std::string procedure;  // ... and the procedure that draws it
};

// The glyph of a character columns columns wide (1, or 2 for a wide one;
// 0 for a combining mark, drawn over the column before with no advance),
// from the first face that has it in the order above. Safe to call from
// several threads; what it opens is kept for the process, at most a few
// faces at a time.
system_glyph find_system_glyph(char32_t code_point, int columns);

// The Debian package whose fonts have a glyph for a character, for a hint
// where no face has it: fonts-noto-cjk for Chinese, Japanese and Korean,
// fonts-urw-base35 for Latin, Greek and Cyrillic (in Courier's design),
// fonts-dejavu-core for the other scripts and symbols that DejaVu covers;
// empty where none of them would bring one.
std::string_view font_package_for(char32_t code_point);

}  // namespace quillset
