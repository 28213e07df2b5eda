// Finding the parts of a text: its page starts, read ahead of the
// converters, and the reading each part starts with, guessed.
#pragma once

#include <cstdint>

#include "postscript/part_queue.h"
#include "postscript/read_ahead.h"

namespace quillset {

// Finds the page starts of the text and queues its parts, each with about
// as much text before its first page start as the queue asks for (at most
// most_part_bytes), no more than most_found ahead of the one being sent;
// the last reads to the end of the file. Reads the chunks of ahead as its
// readers read them, or itself where none started (readers false); closes
// ahead once done. Where its memory runs out, ends every thread's work.
void find_parts(part_queue& p, std::uint64_t most_part_bytes, read_ahead& ahead, bool readers);

}  // namespace quillset
