// One run of quillset, from the command line to the closing message.
#pragma once

#include <cstddef>
#include <string>

#include "os/system_calls.h"

namespace quillset {

// Prints the file that argv names and returns the exit status; the only
// place that reports errors to the user. The port's channel makes its system
// calls through sys.
int run(int argc, char** argv, const system_calls& sys = real_system_calls());

// The longest job name a spooler is given, in octets. IPP takes 255; a
// printer that keeps the document in a file named after the job adds the
// job's number and an extension within the 255 octets of a file's name, and
// fails the job, or stops its queue, when they do not fit.
inline constexpr std::size_t longest_job_name = 200;

// The name a spooler lists the job as: the file's own, as lp names it, or
// "standard input" for "-"; cut to longest_job_name octets, where a UTF-8
// character begins.
std::string job_name(const std::string& input_path);

}  // namespace quillset
