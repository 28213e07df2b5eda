#include "postscript/fragments.h"

namespace quillset {

std::string string_of(std::string_view text)
{
    std::string literal = "(";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_plain(byte))
            literal += c;
        else
            literal.append(octal_escape(byte), 4);
    }
    return literal + ")";
}

std::string font_selection(std::string_view font_name, std::int16_t point_size)
{
    // Built up in steps: GCC 12 at -O3 warns wrongly of overlapping copies
    // in "/" + name.
    std::string text = "/";
    text += font_name;
    text += " findfont ";
    text += std::to_string(point_size);
    text += " scalefont setfont";
    return text;
}

}  // namespace quillset
