// The program's version, as the usage screen, the closing message and
// --version show it.
#pragma once

#include <string>

namespace quillset {

// The version with two decimals ("1.00"), always with a decimal point,
// whatever the locale says of numbers.
std::string version_text();

}  // namespace quillset
