// The file that -o names for the job, or standard output, in place of a
// printer.
#pragma once

#include <string>

#include "os/system_calls.h"
#include "printer/channel.h"
#include "printer/file_channel.h"
#include "printer/pdf_channel.h"
#include "printer/progress.h"

namespace quillset {

// Opens the output at path: "-" is standard output, which is written as it
// is (a terminal or a pipe is never made non-blocking, since the shell and
// the programs beside quillset share it); a path that ends in ".pdf" is a PDF
// made on page (open_pdf_channel); any other path is a file created
// or truncated as a shell's ">" would, or a device or FIFO, as a port's path
// is (open_file_channel, whose stall says when to give up). An output that
// leads to input, the file being printed, is refused with port_is_input set
// and left untouched. Fails with the system's reason.
opened_channel open_output_channel(const std::string& path, const file_identity& input,
                                   const pdf_page& page, const stall_settings& stall,
                                   const system_calls& sys);

}  // namespace quillset
