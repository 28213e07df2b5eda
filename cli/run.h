// One run of quillset, from the command line to the closing message.
#pragma once

namespace quillset {

// Prints the file that argv names and returns the exit status; the only
// place that reports errors to the user.
int run(int argc, char** argv);

}  // namespace quillset
