// What a scheduler's or printer's answer, or the lack of one, means for the
// job: the failure to tell the user, and a hint on what to do.
#pragma once

#include <cups/cups.h>

#include "printer/channel.h"
#include "printer/cups/destination.h"

namespace quillset {

// Whether answer refuses the request.
bool refuses(ipp_t* answer);

// The failure that an answer refusing the job stands for, in the printer's
// own words or, where it gives none, the IPP status. A printer that takes
// no PostScript, or is busy, gets a hint to print through a CUPS queue.
channel_failure refusal(ipp_t* answer, const cups_printer& printer);

// The failure of a request whose connection broke: the system's reason,
// libcups's, or "the connection ended before the answer came".
channel_failure connection_lost(http_t* http);

}  // namespace quillset
