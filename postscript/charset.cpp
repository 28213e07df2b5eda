/*
 * Turns a byte above 7Fh into the characters to show: directly in Latin-1 and code page 437,
 * otherwise through read_utf8. The reader carries the font and the settled character set from call
 * to call, so one reader must see the text in order.
 */
#include "postscript/charset.h"

#include "postscript/utf8.h"

namespace quillset {

namespace {

// The character code in font, with what must come before it.
void show(shown_chars& shown, charset_reader& reader, shown_font font, unsigned char code)
{
    // Compared before the font is stored: with no font yet, three stray bytes give set_up, none,
    // none.
    font_change change = !reader.font           ? font_change::set_up
                         : *reader.font != font ? font_change::switch_to
                                                : font_change::none;
    reader.font = font;
    shown.chars[shown.count++] = {change, font, code};
}

}  // namespace

shown_chars read_upper_byte(unsigned char c, dos_text& input, charset_reader& reader)
{
    shown_chars shown;
    if (reader.charset == text_charset::latin_1) {
        show(shown, reader, shown_font::latin1, c);
        return shown;
    }
    if (reader.charset == text_charset::cp437) {
        show(shown, reader, shown_font::cp437, c);
        return shown;
    }
    utf8_read read = read_utf8(c, input);
    if (reader.charset == text_charset::auto_detect)
        reader.charset = read.well_formed ? text_charset::utf_8 : text_charset::cp437;
    if (!read.well_formed) {
        // Each byte outside a character is its code page 437 character.
        for (int at = 0; at < read.count; ++at)
            show(shown, reader, shown_font::cp437, read.bytes[at]);
        return shown;
    }
    if (std::optional<font_code> code = font_code_for(read.code_point)) {
        show(shown, reader, code->font, code->code);
        return shown;
    }
    ++reader.without_glyph;
    // Bypasses show, so an unset font stays unset and the next character with a glyph still gets
    // set_up.
    shown.chars[shown.count++] = {font_change::none, reader.font.value_or(shown_font::cp437), '?'};
    return shown;
}

}  // namespace quillset
