// What a text's job comes to, found by converting it once into a sink that
// keeps nothing: its pages, for a header's "Page N of M", and its widest
// line, for --fit.
#pragma once

#include <cstdint>

#include "postscript/columns.h"
#include "postscript/dos_text.h"
#include "postscript/job_settings.h"

namespace quillset {

// The pages of the job and the text's measures.
struct job_extent {
    std::uint64_t pages = 0;
    text_measures measures;
};

// Converts input, read to its end, with settings into a sink that keeps
// nothing; pages 0 where the text could not be read to its end
// (input.error or input.cut tells why).
job_extent measure_job(const job_settings& settings, dos_text& input);

// The pages alone.
std::uint64_t count_pages(const job_settings& settings, dos_text& input);

}  // namespace quillset
