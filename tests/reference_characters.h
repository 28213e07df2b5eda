// The characters of a text as the job must show them, worked out the slow
// and obvious way for the reference converter: the DOS rules first (CRs
// dropped, the text ended at a Ctrl-Z), then the character set. It shares
// no code with the converter's readers, only the fonts' tables and texts.
#pragma once

#include <utf8proc.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "postscript/font_setup.h"
#include "postscript/fragments.h"
#include "postscript/glyph_deck.h"
#include "postscript/glyph_sources.h"
#include "postscript/glyphs.h"
#include "postscript/job_settings.h"

namespace quillset::testing {

// One character: an ASCII byte as it is, or the code of a character above
// 7Fh with the PostScript that must come before it (the font program, a
// change of font, a glyph of the system's fonts and the change into its
// font) and after it (the change back, where a run of the system's glyphs
// ends). A character that neither 8-bit font has takes the columns a
// terminal gives it, and shows as its code or as shown ("?" where no font
// has it); one that prints nothing (blank) brings only its after.
struct reference_char {
    unsigned char byte;
    bool upper;
    std::string before;
    int columns = 1;
    const char* shown = nullptr;  // else the code's escape
    bool closes_after = false;    // the change back, ") Qc ("
    bool blank = false;
};

struct reference_text {
    std::vector<reference_char> chars;
    std::size_t without_glyph = 0;
    char32_t first_missing = 0;
    std::size_t stray_bytes = 0;  // of UTF-8 text, in no character
};

// The columns of a character that neither 8-bit font has, as a terminal
// counts them: -1 for one that prints nothing (a default ignorable), 0 for a
// combining mark, else utf8proc's width, at least 1.
inline int reference_columns(char32_t code_point)
{
    const auto c = static_cast<utf8proc_int32_t>(code_point);
    const utf8proc_property_t* property = utf8proc_get_property(c);
    if (property->ignorable)
        return -1;
    if (property->category == UTF8PROC_CATEGORY_MN || property->category == UTF8PROC_CATEGORY_ME)
        return 0;
    return std::max(1, static_cast<int>(utf8proc_charwidth(c)));
}

// The deck of the system's glyphs as the reference keeps it: the codes in
// the order the characters first come, 256 a font, 16 fonts.
struct reference_deck {
    std::map<char32_t, int> codes;  // font x 256 + code
    std::set<char32_t> without;     // looked up and not found
    int given = 0;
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
    // The text without its CRs, and where each of its bytes was in the file:
    // a run of the system's glyphs ends where the file's next byte is not
    // one above 7Fh, a CR too.
    std::string text;
    std::vector<std::size_t> place;
    for (std::size_t at = 0; at < file.size(); ++at) {
        if (file[at] == '\x1A')
            break;
        if (file[at] != '\r') {
            text += file[at];
            place.push_back(at);
        }
    }
    reference_text result;
    result.chars.reserve(text.size());
    std::optional<shown_font> font;
    std::optional<int> deck_open;
    reference_deck deck;
    // A run of the system's glyphs keeps the font in use on the operand
    // stack, and selects it again where it ends (Qc).
    auto closing = [&] {
        if (!deck_open)
            return std::string();
        deck_open.reset();
        return std::string(") Qc (");
    };
    auto show = [&](shown_font in, unsigned char code) {
        std::string before;
        if (!font)
            before = font_setup(settings.point_size, in);
        else if (*font != in)
            before = font_switch(settings.point_size, in);
        before = closing() + before;
        font = in;
        result.chars.push_back({code, true, before, 1, nullptr, false, false});
    };
    // A character that neither 8-bit font has.
    auto show_extra = [&](char32_t code_point) {
        const int columns = reference_columns(code_point);
        if (columns < 0) {
            result.chars.push_back({0, true, {}, 0, "", false, true});
            return;
        }
        std::string before;
        if (!deck.codes.contains(code_point) && !deck.without.contains(code_point)) {
            const system_glyph glyph =
                deck.given < 16 * 256 ? find_glyph(code_point, columns) : system_glyph{};
            if (glyph.status == system_glyph_status::found) {
                const int code = deck.given++;
                deck.codes[code_point] = code;
                before = ") show\n\r" +
                         deck_definition({code / 256, static_cast<unsigned char>(code % 256)},
                                         glyph.procedure);
            } else {
                deck.without.insert(code_point);
            }
        }
        if (deck.without.contains(code_point)) {
            if (result.without_glyph++ == 0)
                result.first_missing = code_point;
            result.chars.push_back({0, true, closing(), columns,
                                    columns == 2   ? "? "
                                    : columns == 1 ? "?"
                                                   : "",
                                    false, false});
            return;
        }
        // A new font of the deck comes with its size and the procedures
        // that change to it; the deck font is selected after a glyph's
        // definition, and changed to from any other font.
        const int code = deck.codes[code_point];
        const std::string name = "Q" + std::to_string(code / 256);
        if (!before.empty()) {
            if (code % 256 == 0)
                before += "/" + name + "f /" + name + " findfont " +
                          std::to_string(settings.point_size) + " scalefont def\n\r/" + name +
                          "o {show currentfont " + name + "f setfont} bind def /" + name +
                          "s {show " + name + "f setfont} bind def\n\r" +
                          (code == 0 ? "/Qc {show setfont} bind def\n\r" : "");
            if (deck_open != code / 256)
                before += (deck_open ? "" : "currentfont ") + name + "f setfont ";
            before += "(";
        } else if (deck_open != code / 256) {
            before = ") " + name + (deck_open ? "s (" : "o (");
        }
        deck_open = code / 256;
        result.chars.push_back(
            {static_cast<unsigned char>(code % 256), true, before, columns, nullptr, false, false});
    };
    text_charset charset = settings.charset;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        // In code page 437 the control codes that mean nothing to the text
        // show the DOS screen's signs, from cp437: the first sets it up.
        const bool sign =
            (c >= 0x01 && c <= 0x1F && c != '\t' && c != '\n' && c != '\f') || c == 0x7F;
        if (sign && charset == text_charset::cp437 && !font) {
            show(shown_font::cp437, c);
            ++at;
            continue;
        }
        if (c < 0x80 || charset == text_charset::raw) {
            result.chars.push_back({c, false, {}, 1, nullptr, false, false});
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
        } else if (length == 0 && charset == text_charset::utf_8) {
            // A byte in no character: Windows-1252's, which latin1 has at
            // the byte itself.
            show(shown_font::latin1, c);
            ++result.stray_bytes;
            ++at;
        } else if (length == 0) {
            show(shown_font::cp437, c);
            ++at;
        } else if (auto code = font_code_for(code_point)) {
            show(code->font, code->code);
            at += length;
        } else {
            show_extra(code_point);
            at += length;
        }
        const std::size_t next = place[at - 1] + 1;
        if (deck_open && (next == file.size() || static_cast<unsigned char>(file[next]) < 0x80)) {
            deck_open.reset();
            result.chars.back().closes_after = true;
        }
    }
    return result;
}

}  // namespace quillset::testing
