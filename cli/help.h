// The plain help that --help writes: the command line, the options, the
// ports and the variables, in 80 columns.
#pragma once

#include <string>

namespace quillset {

// The help text, lines ending in LF, none wider than 79 columns; no
// terminal control of any kind, so that it reads the same in a pipe.
std::string help_text();

}  // namespace quillset
