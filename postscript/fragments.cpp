#include "postscript/fragments.h"

namespace quillset {

std::string font_selection(std::string_view font_name, std::int16_t point_size)
{
    return "/" + std::string(font_name) + " findfont " + std::to_string(point_size) +
           " scalefont setfont";
}

}  // namespace quillset
