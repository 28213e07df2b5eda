// Reading the command line: quillset FILE [PORT [POINTSIZE]].
#pragma once

#include <cstdint>
#include <string_view>

#include "postscript/job_settings.h"

namespace quillset {

// Reads a number as the DOS C library did: leading white space, one optional
// sign, then decimal digits up to the first other byte; no digits read as 0.
// The value wraps to 16 bits however many digits there are.
std::int16_t parse_number(std::string_view text);

// What the arguments after the program's name ask for.
enum class request {
    usage,    // no file: the usage exit
    help,     // --help or -h
    version,  // --version
    print,
};

struct command_line {
    request asked = request::usage;
    bool port_accepted = true;  // false: a port outside 1 to 3, the usage exit
    job_settings settings;
};

// Reads argv[1] to argv[3]; further arguments are ignored. --help, -h and
// --version are options only as the first argument; anything else there is
// a file name.
command_line parse_command_line(int argc, const char* const* argv);

}  // namespace quillset
