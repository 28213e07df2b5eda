// The characters of a text above 7Fh, as the job shows them: in which of
// its two fonts, at which code, and when the fonts are set up or changed.
// ASCII is not read here: it is the same in every character set.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "postscript/dos_text.h"
#include "postscript/glyphs.h"
#include "postscript/job_settings.h"

namespace quillset {

// What comes before a character in the job: nothing, the font program (the
// first character that needs one of its fonts), or a change of font.
enum class font_change { none, set_up, switch_to };

// One character to show: code in font, after change.
struct shown_char {
    font_change change;
    shown_font font;
    unsigned char code;
};

// What a byte above 7Fh began: up to four characters (four bytes that
// belong to no UTF-8 character show as four).
struct shown_chars {
    shown_char chars[4];
    int count = 0;
};

// How far a job has read its characters. auto_detect settles on utf_8 or
// cp437 at the first byte above 7Fh; raw never comes here.
struct charset_reader {
    text_charset charset;
    std::optional<shown_font> font;  // the font in use, once the program has run
    std::size_t without_glyph = 0;   // characters neither font has, shown as "?"
    std::size_t stray_bytes = 0;     // bytes of UTF-8 text that are part of no character
};

// The characters that byte c, above 7Fh and just taken from input, begins:
// in UTF-8 the rest of its sequence is taken from input too. A byte of UTF-8
// text that is part of no well-formed character is counted as stray and
// shown as its Windows-1252 character in latin1, which shows that byte as
// itself: such a byte comes most often from a text in that code page.
shown_chars read_upper_byte(unsigned char c, dos_text& input, charset_reader& reader);

// Whether byte c is a control code that code page 437 shows as the sign the
// DOS screen showed there (☺ at 01h, ⌂ at 7Fh): 01h-1Fh but tab, line feed,
// form feed, CR and Ctrl-Z, which mean something to the text, and 7Fh.
constexpr bool is_dos_sign(unsigned char c)
{
    return (c >= 0x01 && c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r' &&
            c != 0x1A) ||
           c == 0x7F;
}

// Whether the next sign byte (is_dos_sign) of a text brings in the font
// program, as a byte above 7Fh does: in a text read as code page 437 before
// the fonts are set up. Once they are, such a byte shows its sign in cp437
// as it stands; in the other character sets it stays Courier's blank.
inline bool sign_sets_up_fonts(const charset_reader& reader)
{
    return reader.charset == text_charset::cp437 && !reader.font;
}

// The sign that byte c shows where sign_sets_up_fonts: c in cp437, after
// the font program.
shown_chars read_dos_sign(unsigned char c, charset_reader& reader);

// Takes reader on over text, a run of bytes that follows what it has read,
// to where read_upper_byte would leave its charset and font, as far as the
// run's last characters tell (without_glyph is not counted): a guess, which
// may be wrong where the run is cut inside a character, or where more than
// 64 characters without a glyph end it. A sign byte that brings in the font
// program counts as a byte above 7Fh. A raw reader is left as it is.
void guess_reading_over(charset_reader& reader, std::span<const unsigned char> text);

}  // namespace quillset
