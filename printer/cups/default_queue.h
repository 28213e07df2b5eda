// The default queue that the user or the machine set, found as lp finds it
// before it asks the scheduler for the scheduler's own default.
#pragma once

#include <string>

namespace quillset {

// A default queue, and what set it.
struct local_default {
    std::string queue;   // empty where nothing sets one
    std::string source;  // "LPDEST", "PRINTER" or the lpoptions file's path
};

// LPDEST, then PRINTER (but not "lp", which stands for no queue), then the
// Default line of ~/.cups/lpoptions, then of lpoptions in CUPS_SERVERROOT
// (/etc/cups); a variable that is empty sets nothing, and an instance
// ("office/duplex") names its queue. Never fails: a file that cannot be
// read sets nothing.
local_default local_default_queue();

}  // namespace quillset
