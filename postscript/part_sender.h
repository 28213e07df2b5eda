// Sending the parts' jobs in order, as their converters make them: the
// thread that sends is the program's own, which signals reach.
#pragma once

#include <cstdint>

#include "postscript/converter.h"
#include "postscript/part_queue.h"

namespace quillset {

// Sends the parts' jobs to port in order, between the job's start and end,
// until all are sent, the job is cut (at a stop request of input's, at a
// point where it can be closed), a part cannot be read, the port fails, or
// the file is seen to change (input.changed_on_page). A part whose reading
// was guessed wrong is converted here. Adds the parts' measures to measures;
// returns the pages of their jobs.
std::uint64_t send_parts(part_queue& p, dos_text& input, printer_port& port,
                         const block_scanner& scanner, text_measures& measures);

}  // namespace quillset
