// The default queue that the user or the machine set, found as lp finds it
// before it asks the scheduler for the scheduler's own default.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillset {

// The most of an lpoptions file that is read; a larger one is passed over.
inline constexpr std::size_t lpoptions_limit = std::size_t{64} * 1024;

// A default queue, and what set it.
struct local_default {
    std::string queue;   // empty where nothing sets one
    std::string source;  // "LPDEST", "PRINTER" or the lpoptions file's path
    // A line for the user on each lpoptions file that was passed over, as
    // one that is not a regular file or is larger than lpoptions_limit.
    std::vector<std::string> passed_over = {};
};

// LPDEST, then PRINTER (but not "lp", which stands for no queue), then the
// Default line of ~/.cups/lpoptions, then of lpoptions in CUPS_SERVERROOT
// (/etc/cups); a variable that is empty sets nothing, and an instance
// ("office/duplex") names its queue. Never fails: a file that cannot be
// read sets nothing, and neither does one that is not a regular file (a
// FIFO, /dev/zero) or is too large, which is never waited for nor read
// whole, and told of in passed_over.
local_default local_default_queue();

}  // namespace quillset
