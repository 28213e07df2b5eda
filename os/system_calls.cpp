/*
 * Wraps the C library's calls in a table of function pointers and builds retrying open, read,
 * write and connect on top of it. The helpers reach the system through the table they are passed,
 * so a test can swap single entries. Failures travel in two ways: open and the reads return -1 and
 * leave the cause in errno, while write_all, connect_within and owned_fd::close return the error
 * number itself, 0 meaning success.
 */
#include "os/system_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace quillset {

namespace {

// open, fcntl and ioctl are variadic in the C library, so their addresses don't fit the table's
// fixed signatures; these wrappers do.
int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int real_fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

int real_ioctl(int fd, unsigned long request, int* value) { return ::ioctl(fd, request, value); }

// Waits for events on fd until deadline; returns poll's result (0 on time-out).
int poll_until(const system_calls& sys, int fd, short events,
               std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // Worked out afresh on each pass, so signals can't stretch the wait: with 500 ms allowed
        // and an interruption after 200, the next poll gets about 300.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watched = {fd, events, 0};
        // A negative timeout would make poll wait without limit, so a deadline already past
        // becomes 0, a single check.
        int ready = sys.poll(&watched, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

}  // namespace

const system_calls& real_system_calls()
{
    static const system_calls calls = {.open = real_open,
                                       .read = ::read,
                                       .pread = ::pread,
                                       .write = ::write,
                                       .fstat = ::fstat,
                                       .stat = ::stat,
                                       .fcntl = real_fcntl,
                                       .ftruncate = ::ftruncate,
                                       .socket = ::socket,
                                       .connect = ::connect,
                                       .getsockopt = ::getsockopt,
                                       .setsockopt = ::setsockopt,
                                       .shutdown = ::shutdown,
                                       .ioctl = real_ioctl,
                                       .poll = ::poll,
                                       .close = ::close};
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

// The flag is looked at only after an interrupted call, so one set beforehand doesn't prevent the
// first read. A stopped read returns -1 with errno still EINTR.
ssize_t read_retrying(const system_calls& sys, int fd, void* data, std::size_t size,
                      const stop_flag* stop)
{
    ssize_t got;
    do {
        got = sys.read(fd, data, size);
    } while (got < 0 && errno == EINTR && (stop == nullptr || *stop == 0));
    return got;
}

ssize_t pread_retrying(const system_calls& sys, int fd, void* data, std::size_t size, off_t offset,
                       const stop_flag* stop)
{
    ssize_t got;
    do {
        got = sys.pread(fd, data, size, offset);
    } while (got < 0 && errno == EINTR && (stop == nullptr || *stop == 0));
    return got;
}

// With 10000 bytes and a descriptor taking 4000 at a time, it writes 4000, 4000 and 2000. After a
// failure the caller isn't told how much went out.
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
                // An interrupted wait just leads back to write, which reports EAGAIN again if
                // there is still no room.
                if (sys.poll(&ready, 1, -1) < 0 && errno != EINTR)
                    return errno;
                continue;
            }
            return errno;
        }
        // Without this, a write that takes nothing would repeat forever.
        if (written == 0)
            return EIO;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int connect_within(const system_calls& sys, int fd, const sockaddr* address, socklen_t length,
                   int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    if (sys.connect(fd, address, length) == 0)
        return 0;
    int error = errno;
    // An interrupted connect carries on in the background, so it is waited for like EINPROGRESS,
    // not called again.
    if (error != EINPROGRESS && error != EINTR)
        return error;
    int ready = poll_until(sys, fd, POLLOUT, deadline);
    socklen_t size = sizeof error;
    if (ready == 0)
        return ETIMEDOUT;
    // Readiness only shows that the attempt has ended; SO_ERROR tells how, replacing the old value
    // of error with 0 on success.
    if (ready < 0 || sys.getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0)
        return errno;
    return error;
}

int owned_fd::close()
{
    if (fd_ < 0)
        return 0;
    int fd = fd_;
    // Cleared before the call, so a second close, or the destructor, finds nothing left to do even
    // if this one fails.
    fd_ = -1;
    // Linux releases the descriptor even when close fails, so it is never
    // retried; its error (a late EIO or ENOSPC) still counts.
    return sys_->close(fd) == 0 || errno == EINTR ? 0 : errno;
}

}  // namespace quillset
