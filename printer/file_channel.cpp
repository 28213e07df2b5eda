#include "printer/file_channel.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace quillset {

opened_channel open_file_channel(const std::string& path, bool create, const system_calls& sys)
{
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    if (create)
        flags |= O_CREAT | O_TRUNC;
    opened_channel opened;
    int fd = open_retrying(sys, path.c_str(), flags, 0666);
    if (fd < 0) {
        opened.error = errno;
        opened.reason = std::strerror(opened.error);
        return opened;
    }
    opened.channel = std::make_unique<file_channel>(fd, sys);
    return opened;
}

file_channel::~file_channel() { close_fd(); }

int file_channel::send(const unsigned char* data, std::size_t size)
{
    return write_all(sys_, fd_, data, size);
}

int file_channel::finish() { return close_fd(); }

int file_channel::close_fd()
{
    if (fd_ < 0)
        return 0;
    int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close fails, so it is never
    // retried; its error (a late EIO or ENOSPC) still counts.
    return sys_.close(fd) == 0 || errno == EINTR ? 0 : errno;
}

}  // namespace quillset
