// The system calls that can fail in ways a user must hear of, behind one
// table so that tests can make them fail, and the one place that retries
// EINTR and short writes.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>

namespace quillset {

// A request to stop, set by a signal handler or by another thread and read
// anywhere; lock-free, so that a handler may set it.
using stop_flag = std::atomic<int>;
static_assert(stop_flag::is_always_lock_free);

struct system_calls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* data, std::size_t size);
    ssize_t (*pread)(int fd, void* data, std::size_t size, off_t offset);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fstat)(int fd, struct stat* status);
    int (*stat)(const char* path, struct stat* status);
    int (*fcntl)(int fd, int command, int argument);
    int (*ftruncate)(int fd, off_t length);
    int (*socket)(int domain, int type, int protocol);
    int (*connect)(int fd, const sockaddr* address, socklen_t length);
    int (*getsockopt)(int fd, int level, int name, void* value, socklen_t* length);
    int (*setsockopt)(int fd, int level, int name, const void* value, socklen_t length);
    int (*shutdown)(int fd, int how);
    int (*ioctl)(int fd, unsigned long request, int* value);
    int (*poll)(pollfd* fds, nfds_t count, int timeout_ms);
    int (*close)(int fd);
};

// The real calls of the C library.
const system_calls& real_system_calls();

// Opens path, retrying EINTR; returns the descriptor, or -1 with errno set.
int open_retrying(const system_calls& sys, const char* path, int flags, mode_t mode);

// Reads up to size bytes, retrying EINTR unless stop is set by then; returns
// what read returns.
ssize_t read_retrying(const system_calls& sys, int fd, void* data, std::size_t size,
                      const stop_flag* stop = nullptr);

// The same, from offset in the file, without moving the descriptor's own.
ssize_t pread_retrying(const system_calls& sys, int fd, void* data, std::size_t size, off_t offset,
                       const stop_flag* stop = nullptr);

// Writes all of data to fd, retrying EINTR, EAGAIN and short writes; returns 0,
// or the errno of the failure (EIO if write returns 0 for a non-empty buffer).
int write_all(const system_calls& sys, int fd, const unsigned char* data, std::size_t size);

// Connects the non-blocking socket fd to address within timeout_ms,
// retrying EINTR; returns 0, or the errno of the failure (ETIMEDOUT once the
// time is up).
int connect_within(const system_calls& sys, int fd, const sockaddr* address, socklen_t length,
                   int timeout_ms);

// A descriptor that is closed once, when asked or at the end of its life.
class owned_fd {
public:
    owned_fd(int fd, const system_calls& sys) : fd_(fd), sys_(&sys) {}
    ~owned_fd() { close(); }
    owned_fd(const owned_fd&) = delete;
    owned_fd& operator=(const owned_fd&) = delete;

    int get() const { return fd_; }
    // Gives the descriptor up without closing it.
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    const system_calls& sys() const { return *sys_; }
    // Closes the descriptor if it is open; returns 0 or the errno of close.
    int close();

private:
    int fd_;
    const system_calls* sys_;
};

}  // namespace quillset
