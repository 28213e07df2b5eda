#include "cli/console.h"

#include <iconv.h>
#include <langinfo.h>

#include <cstdio>

#include "cli/version.h"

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

}  // namespace

std::string from_cp437(std::string_view text)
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

std::string shown(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            escaped += c;
            continue;
        }
        constexpr std::string_view letters = "abtnvfr";  // \a (07h) to \r (0Dh)
        escaped += '\\';
        if (byte >= 0x07 && byte <= 0x0D) {
            escaped += letters[byte - 0x07u];
        } else {
            escaped += static_cast<char>('0' + (byte >> 6));
            escaped += static_cast<char>('0' + ((byte >> 3) & 7));
            escaped += static_cast<char>('0' + (byte & 7));
        }
    }
    return escaped;
}

std::string lower_case(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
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
