// The usage screen, shown when the command line names no file or a port
// outside 1 to 3.
#pragma once

namespace quillset {

// Shows how to call quillset.
void show_usage();

}  // namespace quillset
