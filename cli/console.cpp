#include "cli/console.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cstdio>

#include "cli/version.h"
#include "postscript/glyphs.h"
#include "postscript/utf8.h"

namespace quillset {

namespace {

char ascii_look_alike(unsigned char cp437)
{
    switch (cp437) {
    case 0xC4: return '-';
    case 0xCD: return '=';
    case 0xB3:
    case 0xBA: return '|';
    case 0xC9:
    case 0xBB:
    case 0xC8:
    case 0xBC: return '+';
    default: return '?';
    }
}

// Whether the locale's character set is UTF-8.
bool utf8_locale() { return std::string_view(::nl_langinfo(CODESET)) == "UTF-8"; }

// Appends code_point, at most U+10FFFF, to text in UTF-8.
void append_utf8(std::string& text, char32_t code_point)
{
    const utf8_bytes encoded = utf8_encoded(code_point);
    text.append(reinterpret_cast<const char*>(encoded.bytes),
                static_cast<std::size_t>(encoded.count));
}

// text converted by iconv to the locale's character set, a character it
// lacks as its ASCII look-alike.
std::string from_cp437_by_iconv(std::string_view text)
{
    std::string converted;
    iconv_t cd = ::iconv_open(::nl_langinfo(CODESET), "CP437");
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            converted += c;
            continue;
        }
        char in[1] = {c};
        char out[8];
        char* in_at = in;
        char* out_at = out;
        std::size_t in_left = 1;
        std::size_t out_left = sizeof out;
        if (cd != reinterpret_cast<iconv_t>(-1) &&
            ::iconv(cd, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1))
            converted.append(out, static_cast<std::size_t>(out_at - out));
        else
            converted += ascii_look_alike(byte);
    }
    if (cd != reinterpret_cast<iconv_t>(-1))
        ::iconv_close(cd);
    return converted;
}

// The length of the well-formed UTF-8 character at text[at], a byte of 80h
// or above; 0 where none starts there (a stray continuation byte, a
// truncated or overlong sequence, a surrogate, a code point above U+10FFFF).
std::size_t utf8_length(std::string_view text, std::size_t at)
{
    // Past the text's end, a 0 byte ends any sequence.
    unsigned char bytes[4] = {};
    for (std::size_t k = 0; k < 4 && at + k < text.size(); ++k)
        bytes[k] = static_cast<unsigned char>(text[at + k]);
    return static_cast<std::size_t>(decode_utf8(bytes).length);
}

// Appends the escape of a control byte to text: \n and its kind from \a to
// \r, else three octal digits. Octal, byte by byte, whatever the character
// set: the escapes say which bytes a name holds, and printf '\302\233' makes
// them again.
void append_escape(std::string& text, unsigned char byte)
{
    constexpr std::string_view letters = "abtnvfr";  // \a (07h) to \r (0Dh)
    text += '\\';
    if (byte >= 0x07 && byte <= 0x0D) {
        text += letters[byte - 0x07u];
        return;
    }
    text += static_cast<char>('0' + (byte >> 6));
    text += static_cast<char>('0' + ((byte >> 3) & 7));
    text += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string from_cp437(std::string_view text)
{
    // Opening iconv costs more than the rest of a short job's console text;
    // UTF-8, the usual set, comes from the fonts' own table of code page 437.
    if (!utf8_locale())
        return from_cp437_by_iconv(text);
    std::string converted;
    for (char c : text)
        append_utf8(converted, cp437_code_point(static_cast<unsigned char>(c)));
    return converted;
}

std::string shown(std::string_view text)
{
    std::string escaped;
    bool utf8 = utf8_locale();
    for (std::size_t at = 0; at < text.size();) {
        auto byte = static_cast<unsigned char>(text[at]);
        bool control = byte < 0x20 || byte == 0x7F;
        std::size_t length = 1;
        if (byte >= 0x80) {
            std::size_t character = utf8 ? utf8_length(text, at) : 0;
            // U+0080 to U+009F, C2 80 to C2 9F in UTF-8, are the C1 controls
            // (9Bh is CSI); in any other character set, and outside a UTF-8
            // character, the bytes 80h to 9Fh themselves are.
            control = character == 0
                          ? byte < 0xA0
                          : byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
            length = std::max<std::size_t>(character, 1);
        }
        for (std::size_t end = at + length; at < end; ++at) {
            if (control)
                append_escape(escaped, static_cast<unsigned char>(text[at]));
            else
                escaped += text[at];
        }
    }
    return escaped;
}

std::string caution_message(std::int16_t point_size)
{
    return "Caution\a:  Point size selected is " + std::to_string(point_size) +
           " points -- may produce odd results!\n\n";
}

std::string banner_message(std::string_view input_path)
{
    std::string text = "\nQuillset (sm) -- a PostScript print utility from Brindlewave.\n";
    text += from_cp437(std::string(78, '\xC4'));
    text += "\nProcessing file:  ";
    text += shown(input_path);
    text += '\n';
    return text;
}

std::string closing_message(bool on_terminal)
{
    std::string text = "Thanks for using Quillset version ";
    text += version_text();
    text += ".  If you find this program\n"
            "useful and wish to see many enhancements, send $8.00 in US currency to:\n\n";
    for (std::string_view line : payee_address) {
        text += '\t';
        text += line;
        text += '\n';
    }
    text += "\nThanks!";
    if (on_terminal)
        text += '\n';
    return text;
}

}  // namespace quillset
