#include "cli/version.h"

#include <charconv>

namespace quillset {

// QUILLSET_VERSION is the project's version in CMakeLists.txt, the one
// source of it; the package takes it from there too.
std::string version_text()
{
    constexpr double version_number = QUILLSET_VERSION;
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, version_number, std::chars_format::fixed, 2);
    return {text, end.ptr};
}

}  // namespace quillset
