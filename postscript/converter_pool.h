// The converters: threads that take the parts of a text off the queue in
// turn and convert each into its job buffer.
#pragma once

#include "postscript/part_queue.h"

namespace quillset {

// Converts parts until none is left to convert, the job is cut or the
// threads end; a converter whose memory runs out ends every thread's work.
void convert_parts(part_queue& p);

}  // namespace quillset
