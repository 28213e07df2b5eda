// A printer reached through a path: a device such as /dev/lp0 or
// /dev/usb/lp0, a FIFO, or a regular file that stands in for the printer.
#pragma once

#include <string>

#include "printer/channel.h"
#include "printer/system_calls.h"

namespace quillset {

// Opens path for writing. With create, a missing file is created and a
// regular file truncated (a shell's ">"); without, only an existing file or
// device is opened. Fails with the system's reason.
opened_channel open_file_channel(const std::string& path, bool create, const system_calls& sys);

// A channel that writes to a descriptor, which it closes at finish.
class file_channel : public port_channel {
public:
    file_channel(int fd, const system_calls& sys) : fd_(fd, sys) {}

    channel_failure send(const unsigned char* data, std::size_t size) override;
    channel_failure finish() override;

private:
    owned_fd fd_;
};

}  // namespace quillset
