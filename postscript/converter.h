// The text-to-PostScript converter: one pass over DOS text that streams a
// complete PostScript job, Courier at the job's point size, into a printer
// port.
#pragma once

#include <cstdint>

#include "postscript/block_scan.h"
#include "postscript/dos_text.h"
#include "postscript/job_settings.h"
#include "printer/port.h"

namespace quillset {

// What the converter found as it set the text, for the messages after the
// job. Widths are in the units of postscript/columns.h.
struct text_measures {
    std::uint64_t lines_past_edge = 0;  // lines wider than the paper's printable width
    std::int64_t widest_units = 0;      // the width of the widest of those lines
    std::uint64_t missing_glyphs = 0;   // characters no font has, shown as '?'
    bool operator==(const text_measures&) const = default;
};

// Sends the whole job for input to port, from the end-of-job byte that opens
// it to the one that closes it (in a document frame: from "%!PS" to the last
// showpage), and measures the text's lines. It reads until the text ends (a
// read error ends it too, as input.error shows) and never looks at the
// port's status.
text_measures convert_file(const job_settings& settings, dos_text& input, printer_port& port);

// The same with the block scanner given (convert_file takes the best that
// the processor runs). Every scanner makes the same job; tests try each.
text_measures convert_file(const job_settings& settings, dos_text& input, printer_port& port,
                           const block_scanner& scanner);

}  // namespace quillset
