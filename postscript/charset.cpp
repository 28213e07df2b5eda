#include "postscript/charset.h"

#include <algorithm>

#include "postscript/page_starts.h"
#include "postscript/utf8.h"

namespace quillset {

namespace {

// What auto_detect settles on at the first byte above 7Fh: UTF-8 where the
// byte begins a well-formed character, else code page 437.
text_charset settled_charset(text_charset charset, const utf8_read& first)
{
    if (charset != text_charset::auto_detect)
        return charset;
    return first.well_formed ? text_charset::utf_8 : text_charset::cp437;
}

// The font that a character begun by a byte above 7Fh shows in, read in a
// settled charset (read is its UTF-8, for utf_8): none for one that neither
// font has, which shows as "?" in the font in use. A byte outside UTF-8 is
// its Windows-1252 character.
std::optional<font_code> font_code_of(text_charset charset, unsigned char c, const utf8_read& read)
{
    if (charset == text_charset::latin_1 || (charset == text_charset::utf_8 && !read.well_formed))
        return font_code{shown_font::latin1, c};
    if (charset == text_charset::cp437 || !read.well_formed)
        return font_code{shown_font::cp437, c};
    return font_code_for(read.code_point);
}

// The UTF-8 character that begins at text[at], read no further than text.
utf8_read read_utf8_at(std::span<const unsigned char> text, std::size_t at)
{
    dos_text rest = dos_text_from_memory(text.data() + at + 1, text.size() - at - 1);
    return read_utf8(text[at], rest);
}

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
    if (reader.charset == text_charset::latin_1 || reader.charset == text_charset::cp437) {
        const font_code code = *font_code_of(reader.charset, c, {});
        show(shown, reader, code.font, code.code);
        return shown;
    }
    utf8_read read = read_utf8(c, input);
    reader.charset = settled_charset(reader.charset, read);
    if (!read.well_formed) {
        // The first byte above 7Fh of a text read as auto_detect, which
        // settles it as code page 437, is no stray byte of UTF-8.
        const bool stray = reader.charset == text_charset::utf_8;
        const shown_font font = stray ? shown_font::latin1 : shown_font::cp437;
        for (int at = 0; at < read.count; ++at)
            show(shown, reader, font, read.bytes[at]);
        if (stray)
            reader.stray_bytes += static_cast<std::size_t>(read.count);
        return shown;
    }
    if (std::optional<font_code> code = font_code_of(reader.charset, c, read)) {
        show(shown, reader, code->font, code->code);
        return shown;
    }
    ++reader.without_glyph;
    shown.chars[shown.count++] = {font_change::none, reader.font.value_or(shown_font::cp437), '?'};
    return shown;
}

shown_chars read_dos_sign(unsigned char c, charset_reader& reader)
{
    shown_chars shown;
    show(shown, reader, shown_font::cp437, c);
    return shown;
}

void guess_reading_over(charset_reader& reader, std::span<const unsigned char> text)
{
    // A text read as code page 437 sets the fonts up at its first sign too,
    // where that comes before the Ctrl-Z that ends it.
    if (sign_sets_up_fonts(reader)) {
        const auto sign = std::find_if(text.begin(), text.end(),
                                       [](unsigned char c) { return is_dos_sign(c) || c == 0x1A; });
        if (sign != text.end() && *sign != 0x1A)
            reader.font = shown_font::cp437;
    }
    const std::size_t last = last_upper_byte(text);
    if (last == text.size() || reader.charset == text_charset::raw)
        return;
    if (reader.charset == text_charset::auto_detect)
        reader.charset =
            settled_charset(reader.charset, read_utf8_at(text, first_upper_byte(text)));
    if (reader.charset != text_charset::utf_8) {
        reader.font = font_code_of(reader.charset, text[last], {})->font;
        return;
    }
    // Back from the last character to the last that sets the font: those
    // without a glyph change nothing. A run of more than most_looked_at of
    // those is taken to change nothing.
    constexpr int most_looked_at = 64;
    std::size_t end = last + 1;
    for (int looked_at = 0; looked_at < most_looked_at; ++looked_at) {
        const std::size_t upper = last_upper_byte(text.first(end));
        if (upper == end)
            return;
        // The character's first byte: at most three continuation bytes
        // before its last.
        std::size_t at = upper;
        for (int back = 0; back < 3 && at > 0 && is_utf8_continuation(text[at]); ++back)
            --at;
        utf8_read read = read_utf8_at(text, at);
        // Bytes behind a whole character belong to none.
        if (at + static_cast<std::size_t>(read.count) <= upper)
            read.well_formed = false;
        if (std::optional<font_code> code = font_code_of(reader.charset, text[at], read)) {
            reader.font = code->font;
            return;
        }
        end = at;
    }
}

}  // namespace quillset
