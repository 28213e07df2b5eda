// One run of quillset, from the command line to the closing message.
#pragma once

#include "os/system_calls.h"

namespace quillset {

// Prints the file that argv names and returns the exit status; the only
// place that reports errors to the user. The port's channel makes its system
// calls through sys.
int run(int argc, char** argv, const system_calls& sys = real_system_calls());

}  // namespace quillset
