// The usage screen, shown when the command line names no file, or refuses
// an option or a number.
#pragma once

#include <array>
#include <string>

namespace quillset {

// The framed usage box: 19 lines of 77 code page 437 characters, without
// line ends.
std::array<std::string, 19> usage_box();

// Clears the terminal, writes refusal (a line saying why the command line was
// refused, or nothing) on standard error, the version line on standard
// output and the box straight to the terminal (/dev/tty), each line ending in
// CR LF. With no terminal to write to, the box goes to standard error with LF
// line ends. The refusal comes after the clearing, so that it stays in sight.
// Last, a line on standard error points to --help.
void show_usage(const std::string& refusal = "");

}  // namespace quillset
