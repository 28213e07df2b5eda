// A printer reached through a path: a device such as /dev/lp0 or
// /dev/usb/lp0, a FIFO, or a regular file that stands in for the printer.
#pragma once

#include <string>

#include "printer/port.h"

namespace quillset {

// Opens path for writing. With create, a missing file is created and a
// regular file truncated (a shell's ">"); without, only an existing file or
// device is opened. Fails with the system's reason.
opened_channel open_file_channel(const std::string& path, bool create, const system_calls& sys);

// A channel that writes to fd, which it owns and closes at finish.
class file_channel : public port_channel {
public:
    file_channel(int fd, const system_calls& sys) : fd_(fd), sys_(sys) {}
    ~file_channel() override;
    file_channel(const file_channel&) = delete;
    file_channel& operator=(const file_channel&) = delete;

    int send(const unsigned char* data, std::size_t size) override;
    int finish() override;

protected:
    // Closes the descriptor once; returns 0 or the errno of close.
    int close_fd();

    int fd_;
    const system_calls& sys_;
};

}  // namespace quillset
