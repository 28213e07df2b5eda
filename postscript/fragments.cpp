#include "postscript/fragments.h"

namespace quillset {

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
