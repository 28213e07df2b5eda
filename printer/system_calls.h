// The system calls of the printer channels, behind one table so that tests can
// make them fail, and the one place that retries EINTR and short writes.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>

namespace quillset {

struct system_calls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*connect)(int fd, const sockaddr* address, socklen_t length);
    int (*close)(int fd);
};

// The real calls of the C library.
const system_calls& real_system_calls();

// Opens path, retrying EINTR; returns the descriptor, or -1 with errno set.
int open_retrying(const system_calls& sys, const char* path, int flags, mode_t mode);

// Writes all of data to fd, retrying EINTR, EAGAIN and short writes; returns 0,
// or the errno of the failure (EIO if write returns 0 for a non-empty buffer).
int write_all(const system_calls& sys, int fd, const unsigned char* data, std::size_t size);

}  // namespace quillset
