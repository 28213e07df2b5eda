// The procedures a job whose pages are laid out defines once, in its
// opening: pagetop, which turns a page, moves it to its column, heads it and
// makes room for the line numbers, and what it uses.
#pragma once

#include <string>

#include "postscript/job_settings.h"

namespace quillset {

// What ends a job in columns, after the last page's end: the sheet, where
// its last column was not reached.
inline constexpr const char* column_sheet_end = "col 0 gt { qshowpage } if\n\r";

// The PostScript that defines pagetop and what it uses, a line ending in
// "\n\r", for the job's opening; empty where the pages are plain.
std::string page_setup(const job_settings& settings);

}  // namespace quillset
