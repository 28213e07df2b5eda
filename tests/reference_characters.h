// The characters of a text as the job must show them, worked out the slow
// and obvious way for the reference converter: the DOS rules first (CRs
// dropped, the text ended at a Ctrl-Z), then the character set. It shares
// no code with the converter's readers, only the fonts' tables and texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "postscript/font_setup.h"
#include "postscript/glyphs.h"
#include "postscript/job_settings.h"

namespace quillset::testing {

// One character: an ASCII byte as it is, or the code of a character above
// 7Fh with the PostScript that must come before it (the font program, or a
// change of font).
struct reference_char {
    unsigned char byte;
    bool upper;
    std::string before;
};

struct reference_text {
    std::vector<reference_char> chars;
    std::size_t without_glyph = 0;
};

// The well-formed UTF-8 character at the start of bytes, and its length;
// 0 for none. Checked by what it decodes to, not by the ranges of bytes.
inline std::size_t utf8_character(std::string_view bytes, char32_t& code_point)
{
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = b(0);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead >= 0xF8 || bytes.size() < length)
        return 0;
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (b(i) & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    code_point = value;
    return length;
}

inline reference_text reference_characters(const job_settings& settings, std::string_view file)
{
    std::string text;
    for (char byte : file) {
        if (byte == '\x1A')
            break;
        if (byte != '\r')
            text += byte;
    }
    reference_text result;
    std::optional<shown_font> font;
    auto show = [&](shown_font in, unsigned char code) {
        std::string before;
        if (!font)
            before = font_setup(settings.point_size, in);
        else if (*font != in)
            before = font_switch(settings.point_size, in);
        font = in;
        result.chars.push_back({code, true, before});
    };
    text_charset charset = settings.charset;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80 || charset == text_charset::raw) {
            result.chars.push_back({c, false, {}});
            ++at;
            continue;
        }
        char32_t code_point = 0;
        std::size_t length = 0;
        if (charset == text_charset::utf_8 || charset == text_charset::auto_detect)
            length = utf8_character(std::string_view(text).substr(at), code_point);
        if (charset == text_charset::auto_detect)
            charset = length != 0 ? text_charset::utf_8 : text_charset::cp437;
        if (charset == text_charset::latin_1) {
            show(shown_font::latin1, c);
            ++at;
        } else if (length == 0) {
            show(shown_font::cp437, c);
            ++at;
        } else if (auto code = font_code_for(code_point)) {
            show(code->font, code->code);
            at += length;
        } else {
            ++result.without_glyph;
            result.chars.push_back({'?', false, {}});
            at += length;
        }
    }
    return result;
}

}  // namespace quillset::testing
