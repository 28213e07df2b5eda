// What a text's job comes to: its pages, for a header's "Page N of M", and
// its widest line, for --fit. They are followed from the text's line breaks,
// tabs and form feeds alone where its characters' columns are known (no
// byte above 7Fh, or a raw text), in one reading that builds nothing; the
// rest is converted into a sink that keeps nothing.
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

// The pages and measures of input's job, read to its end; pages 0 where
// the text could not be read to its end (input.error or input.cut tells
// why). Where a byte above 7Fh comes in a text that is not raw, input is
// read again from its start and converted: it must be text in memory or
// read by position.
job_extent measure_job(const job_settings& settings, dos_text& input);

// The pages alone, as measure_job counts them, and the same way.
std::uint64_t count_pages(const job_settings& settings, dos_text& input);

}  // namespace quillset
