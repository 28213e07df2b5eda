// Reading what the user asks for: the command line,
// quillset [OPTION]... FILE [PORT [POINTSIZE]], and the numbers in it and in
// QUILLSET_STALL_LIMIT.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "postscript/job_settings.h"
#include "printer/port_address.h"

namespace quillset {

// How a number may be written.
enum class number_form {
    dos,    // as the DOS C library read it: leading white space, one optional
            // sign, then decimal digits up to the first other byte, which ends it
    whole,  // decimal digits and nothing else
};

// Reads the number that text holds in form; the one reader of every number
// the user gives. No digits, or in the whole form anything but digits, give
// nothing. The value does not wrap: one too large for 32 bits is kept as the
// largest (or, with "-", the smallest) such value.
std::optional<std::int32_t> parse_number(std::string_view text,
                                         number_form form = number_form::dos);

inline constexpr int longest_stall_limit = 86400;  // seconds: a day

// The stall limit that QUILLSET_STALL_LIMIT sets, and the variable's text.
struct stall_limit_setting {
    int seconds;  // 600 when unset or empty; 0: not a whole number from 1 to 86400
    std::string text;
};

// Reads value, QUILLSET_STALL_LIMIT's text or null where it is unset: whole
// seconds from 1 to longest_stall_limit. Anything else, a sign or a blank
// among it, is refused with seconds 0.
stall_limit_setting parse_stall_limit(const char* value);

// The converter threads that QUILLSET_THREADS asks for, and its text.
struct thread_setting {
    int threads;  // 0 when unset or empty (as many as pay); -1: not a whole number from 1 up
    std::string text;
};

// Reads value, QUILLSET_THREADS's text or null where it is unset: a whole
// number from 1 on (1: one thread, as for a pipe); anything else is refused
// with threads -1.
thread_setting parse_thread_setting(const char* value);

// What the arguments after the program's name ask for.
enum class request {
    usage,    // no file, or an option or a number that was refused: the usage exit
    help,     // --help or -h
    version,  // --version
    print,
};

struct command_line {
    request asked = request::usage;
    std::string refusal;  // why an option or a number was refused, for the usage exit; else empty
    // All but the paper, which the run settles: the one --paper names, else
    // the printer's, else the system's.
    job_settings settings;
    std::optional<paper_size> paper;  // the paper --paper names; nothing where it is not given
    // What --paper, --copies and --sides ask a spooler for, in IPP's words;
    // the same as settings.request asks in the job.
    job_attributes attributes;
    bool quiet = false;  // -q: no banner and no thanks
    // The printer -P names, in place of the port's; empty where it is not given.
    std::string printer;
    // The file -o names for the job, "-" for standard output; empty where it
    // is not given.
    std::string output;
};

// Reads the options (--charset, --paper, --copies or -#, --sides, --wrap,
// --fold-marks, --fit, --columns or -2, --tab, -r or --landscape, -G or
// --header, which takes a value only after =, -C or --line-numbers, -q or
// --quiet, -P or --printer, -o or --output, --help or -h, --version) in
// front of the file name, then the file name, the port and the point size;
// further words are ignored, options or not. An unknown option, a value an
// option does not take, -P beside -o, a port outside 1 to 3 or a point size
// outside 1 to 32767 is refused with its reason in refusal. The paper is
// only recorded as --paper names it; nothing here reads the system's.
command_line parse_command_line(int argc, const char* const* argv);

}  // namespace quillset
