// Where a job goes: the queue or printer that open_cups_channel found
// (printer/cups/destination.cpp), which every request of the job names.
#pragma once

#include <string>

namespace quillset {

struct cups_printer {
    std::string uri;       // the printer-uri of the request
    std::string resource;  // the path that the request is posted to
    std::string queue;     // the CUPS queue's name; empty for an IPP printer
};

}  // namespace quillset
