// A PDF made of the job: Ghostscript's pdfwrite reads the job as it is sent
// and writes the PDF into the file that -o names.
#pragma once

#include <string>

#include "os/system_calls.h"
#include "printer/channel.h"
#include "printer/file_channel.h"

namespace quillset {

// The page a PDF is made on, in points; 0 leaves it to Ghostscript.
struct pdf_page {
    int width = 0;
    int height = 0;
};

// Whether path names a PDF: it ends in ".pdf", in any case.
bool names_pdf(const std::string& path);

// Starts Ghostscript (gs, as PATH finds it; no shell) with the job's pipe as
// its input and a new file beside path, "path.part-PID-N", as its output.
// At finish, once gs has read the whole job and exited 0, that file takes
// path's name; else it is removed, and path stays as it was, so that no half
// PDF is ever left under that name. Fails at once where gs is not installed
// or cannot be started, or where path is a folder or the file being printed
// (port_is_input); at finish, or when the pipe breaks, with gs's exit status
// or signal (gs tells its own reasons on standard error, where its standard
// output goes too).
opened_channel open_pdf_channel(const std::string& path, const file_identity& input,
                                const pdf_page& page, const system_calls& sys);

}  // namespace quillset
