// The characters of the job's two 8-bit fonts, cp437 and latin1 (the font
// program is in postscript/font_setup.h), and where a character of the text
// is found in them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quillset {

// The two fonts the font program defines. Both show 00h-7Fh as the
// printer's Courier does. cp437 shows code page 437 at 80h-FFh; latin1 is
// Courier with ISO Latin-1 at A0h-FFh and Windows-1252's letters and marks
// at 80h-9Fh, so Latin-1 text is shown in it byte for byte.
enum class shown_font { cp437, latin1 };

// A character as the job shows it: this code in this font.
struct font_code {
    shown_font font;
    unsigned char code;
    bool operator==(const font_code&) const = default;
};

// The Unicode character of a code page 437 byte; bytes below 80h are ASCII.
char32_t cp437_code_point(unsigned char byte);

// Where the job shows a Unicode character: in cp437 if it has it, else in
// latin1; nothing for a character neither font has (the caller shows a
// substitute). ASCII comes out as itself in cp437, and the signs that cp437
// shows at the control codes (☺ at 01h) at those codes, but for the three
// it takes from Courier (• ¶ §), which stay latin1's.
std::optional<font_code> font_code_for(char32_t code_point);

// Where the cp437 font takes the glyph of a byte from 80h up: Courier (code
// is the glyph's code in latin1, which is Courier re-encoded), the printer's
// Symbol font (code in Symbol's own encoding), or its own drawing.
enum class glyph_source { courier, symbol, drawn };

struct cp437_glyph {
    char32_t code_point;
    glyph_source source;
    unsigned char code;  // 0 for a drawn glyph
};

// The glyphs of cp437 from 80h to FFh, in order.
std::span<const cp437_glyph, 128> cp437_upper_glyphs();

// The glyph cp437 shows at a control code, 01h-1Fh or 7Fh, as the DOS
// screen showed it: nothing for 00h, for the codes that mean something to
// the text (tab, line feed, form feed, CR, Ctrl-Z), which stay blank as in
// Courier, and for the codes from 20h to 7Eh.
std::optional<cp437_glyph> cp437_control_glyph(unsigned char code);

// A code of latin1 from 80h up: the glyph's name in Courier, and the Unicode
// character it shows (0 for a code with nothing assigned, shown blank).
struct latin1_glyph {
    char32_t code_point;
    std::string_view name;
};

// The glyphs of latin1 from 80h to FFh, in order.
std::span<const latin1_glyph, 128> latin1_upper_glyphs();

}  // namespace quillset
