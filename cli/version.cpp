#include "cli/version.h"

namespace quillset {

// QUILLSET_VERSION is the project's version in CMakeLists.txt, the one
// source of it, as it is written there; the package takes it from there
// too. Kept as text: formatting it as a number would bring in the C++
// library's floating-point printing and the maths library, a tenth of a
// millisecond at every start.
std::string version_text() { return QUILLSET_VERSION; }

}  // namespace quillset
