// Converting a big text on several threads: the text is cut at page starts
// into parts, which are converted at the same time and sent in order, so
// that the job is the same, byte for byte, as convert_file's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "postscript/converter.h"
#include "postscript/thread_plan.h"

namespace quillset {

// The processors the program may run on (its affinity, which a container
// or taskset may narrow), at least 1.
int usable_processors();

// Converts the text of input, a regular file read by position from its
// start, with plan.threads converters, and sends the job to port, as
// convert_file does: the same job, the same measures, and input ends as
// convert_file leaves it (cut at a stop request, with error at a read
// error). A stop request ends the job within a few KB of the text being
// sent, at a point where it can be closed, and closes it. A file that
// changes under the threads (its size, the time it was written, or a
// Ctrl-Z where there was none) ends the job at the next part, closed, and
// sets input.changed_on_page. Converters that cannot be started, or whose
// memory cannot be had, leave the work to those that can, or to
// convert_file; memory that runs out later throws std::bad_alloc once the
// job is closed. The threads' memory is had first, by
// reserve_thread_memory(plan.threads, plan.hooks).
text_measures convert_file_on_threads(const job_settings& settings, dos_text& input,
                                      printer_port& port, const thread_plan& plan,
                                      const block_scanner& scanner = best_scanner());

// The memory that converters on threads take, had at once before anything
// is sent: a port that is a file is emptied as it opens, and a run that fails
// for memory must not have emptied it.
struct thread_memory {
    int converters = 0;  // that it serves; 0 where none is held
    std::size_t job_buffers = 0;
    std::unique_ptr<unsigned char[]> jobs;
    std::unique_ptr<unsigned char[]> chunks;
    std::unique_ptr<unsigned char[]> line_counts;
};

// Has the memory for converters (1 to most_converter_threads) on threads,
// or holds none where it cannot be had. hooks, for a test, may fail any of
// its allocations.
thread_memory reserve_thread_memory(int converters, const thread_test_hooks* hooks = nullptr);

// Converts input with the converters that memory serves, as
// convert_file_on_threads does, or with convert_file where it holds none,
// and tells of a regular file that changed while it was read as
// convert_file_on_threads does: the job of one thread is what was read, up
// to the end the file had.
text_measures convert_watched_file(const job_settings& settings, dos_text& input,
                                   printer_port& port, thread_memory& memory);

// The same with threads converters, whose memory is had here, or with
// convert_file for 1.
text_measures convert_watched_file(const job_settings& settings, dos_text& input,
                                   printer_port& port, int threads);

}  // namespace quillset
