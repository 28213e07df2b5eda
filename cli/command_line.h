// Reading the command line: quillset FILE [PORT [POINTSIZE]].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "postscript/job_settings.h"

namespace quillset {

// Reads a number as the DOS C library did: leading white space, one optional
// sign, then decimal digits up to the first other byte, which ends it. No
// digits give nothing. The value does not wrap: one too large for 32 bits is
// kept as the largest (or, with "-", the smallest) such value.
std::optional<std::int32_t> parse_number(std::string_view text);

// What the arguments after the program's name ask for.
enum class request {
    usage,    // no file, or a number that was refused: the usage exit
    help,     // --help or -h
    version,  // --version
    print,
};

struct command_line {
    request asked = request::usage;
    std::string refusal;  // why a number was refused, for the usage exit; else empty
    job_settings settings;
};

// Reads argv[1] to argv[3]; further arguments are ignored. --help, -h and
// --version are options only as the first argument; anything else there is
// a file name. A port outside 1 to 3 or a point size outside 1 to 32767 is
// refused.
command_line parse_command_line(int argc, const char* const* argv);

}  // namespace quillset
