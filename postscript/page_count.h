// How many pages a text's job takes, for a header's "Page N of M".
#pragma once

#include <cstdint>

#include "postscript/dos_text.h"
#include "postscript/job_settings.h"

namespace quillset {

// Converts input, read to its end, with settings into a sink that keeps
// nothing and returns the pages of the job; 0 where the text could not be
// read to its end (input.error or input.cut tells why).
std::uint64_t count_pages(const job_settings& settings, dos_text& input);

}  // namespace quillset
