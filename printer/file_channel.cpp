#include "printer/file_channel.h"

#include <fcntl.h>

#include <cerrno>

namespace quillset {

opened_channel open_file_channel(const std::string& path, bool create, const system_calls& sys)
{
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    if (create)
        flags |= O_CREAT | O_TRUNC;
    opened_channel opened;
    int fd = open_retrying(sys, path.c_str(), flags, 0666);
    if (fd < 0) {
        opened.failure = system_failure(errno);
        return opened;
    }
    opened.channel = std::make_unique<file_channel>(fd, sys);
    return opened;
}

channel_failure file_channel::send(const unsigned char* data, std::size_t size)
{
    return system_failure(write_all(fd_.sys(), fd_.get(), data, size));
}

channel_failure file_channel::finish() { return system_failure(fd_.close()); }

}  // namespace quillset
