// Telling whether a file changed while it was printed, and on which page of
// its job: a job made of a file that changes under it may miss lines or
// repeat them, and its user must know.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "os/system_calls.h"
#include "printer/channel.h"

namespace quillset {

// What fstat tells of a file that shows a change: its size and when it
// was last written.
struct file_state {
    bool regular = false;  // only a regular file is watched
    off_t size = 0;
    timespec written = {};
};

file_state state_of(int fd, const system_calls& sys);

// Whether the file is as it was: always so for what is not a regular file.
bool unchanged(const file_state& before, const file_state& now);

}  // namespace quillset
