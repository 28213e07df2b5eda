// The settings of one print job, as the command line gives them.
#pragma once

#include <cstdint>
#include <string>

namespace quillset {

// How a job is framed for the port it goes to. A printer port reads a byte
// stream with no end of its own, so the job opens and closes with the
// end-of-job byte 04h. A spooler (CUPS, IPP) marks the end of a document
// itself, and detects its type from its first bytes: there the job is a
// PostScript document, "%!PS" and a line feed first and no 04h at all.
enum class job_frame { printer, document };

// What the command line yields; filled by the front end, read by the converter.
struct job_settings {
    std::string input_path;  // as typed; "-" is standard input
    std::string font_name = "Courier";
    std::int16_t point_size = 12;
    std::int16_t port_index = 0;  // 0 = LPT1, 1 = LPT2, 2 = LPT3
    job_frame frame = job_frame::printer;
};

}  // namespace quillset
