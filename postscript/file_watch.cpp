/*
 * Reduces an open file to its size and write time, so that two such snapshots can be compared.
 */
#include "postscript/file_watch.h"

namespace quillset {

file_state state_of(int fd, const system_calls& sys)
{
    struct stat status = {};
    // A failed fstat counts as not regular.
    if (sys.fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return {true, status.st_size, status.st_mtim};
}

bool unchanged(const file_state& before, const file_state& now)
{
    if (!before.regular)
        return true;
    // A failed second fstat thus reads as a change.
    return now.regular && now.size == before.size && now.written.tv_sec == before.written.tv_sec &&
           now.written.tv_nsec == before.written.tv_nsec;
}

}  // namespace quillset
