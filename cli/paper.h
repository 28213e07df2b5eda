// The paper a job is laid out for: the sizes --paper knows by name, the
// paper a printer names by its media name, and the system's own paper.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/system_calls.h"
#include "postscript/job_settings.h"

namespace quillset {

// The paper that name means, in either case: a4 or letter. Any other name
// gives nothing.
std::optional<paper_size> known_paper(std::string_view name);

// The paper that a printer's or CUPS queue's media name means, in points:
// any name whose last part is its size, WIDTHxHEIGHT in mm or in
// ("iso_a5_148x210mm", "na_legal_8.5x14in"), named as the printer names
// it, but for iso_a4_210x297mm and na_letter_8.5x11in, which are A4 and
// Letter as known_paper has them. A name without a size, or a side that is
// no number or not 1 to 32767 points long, gives nothing.
std::optional<paper_size> pwg_paper(std::string_view media);

// A paper, and a line for the user where a setting of it was passed over.
struct paper_choice {
    paper_size paper;
    // Why the papersize file was passed over ("PAPERCONF names /dev/zero,
    // which is not a regular file; A4 is used"), without the prefix; else empty.
    std::string notice;
};

// The system's paper: PAPERSIZE where it is set, else the first name in the
// papersize file (PAPERCONF where it holds a slash, else /etc/papersize), a
// paper that libpaper knows. The file is read through sys, and only where it
// is a regular file of at most 64 KB; else it is passed over with a notice.
// A4 where nothing names a paper that libpaper knows, the file is missing,
// empty or passed over.
paper_choice system_paper(const system_calls& sys = real_system_calls());

// The paper a job is laid out for: named, the paper --paper names, else the
// one that port_media, a queue's or printer's own media name, means where it
// can be read (pwg_paper), else the system's, with its notice.
paper_choice settled_paper(const std::optional<paper_size>& named, std::string_view port_media);

}  // namespace quillset
