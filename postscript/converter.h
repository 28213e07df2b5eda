// The text-to-PostScript converter: one pass over DOS text that streams a
// complete PostScript job, Courier at the job's point size, into a printer
// port.
#pragma once

#include "postscript/block_scan.h"
#include "postscript/dos_text.h"
#include "postscript/job_settings.h"
#include "printer/port.h"

namespace quillset {

// Sends the whole job for input to port, from the end-of-job byte that opens
// it to the one that closes it (in a document frame: from "%!PS" to the last
// showpage). It reads until the text ends (a read error ends it too, as
// input.error shows) and never looks at the port's status.
void convert_file(const job_settings& settings, dos_text& input, printer_port& port);

// The same with the block scanner given (convert_file takes the best that
// the processor runs). Every scanner makes the same job; tests try each.
void convert_file(const job_settings& settings, dos_text& input, printer_port& port,
                  const block_scanner& scanner);

}  // namespace quillset
