#include "printer/system_calls.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace quillset {

namespace {

int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

}  // namespace

const system_calls& real_system_calls()
{
    static const system_calls calls = {real_open, ::write, ::connect, ::close};
    return calls;
}

int open_retrying(const system_calls& sys, const char* path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = sys.open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int write_all(const system_calls& sys, int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t written = sys.write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A descriptor left non-blocking by someone else: wait until
                // the printer takes more instead of spinning.
                pollfd ready = {fd, POLLOUT, 0};
                if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                    return errno;
                continue;
            }
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace quillset
