#include "postscript/dos_text.h"

#include <cerrno>

namespace quillset {

dos_text dos_text_from_fd(int fd, const system_calls& sys)
{
    dos_text input;
    input.fd = fd;
    input.sys = &sys;
    input.buffer.resize(65536);
    return input;
}

dos_text dos_text_from_memory(const unsigned char* data, std::size_t size)
{
    dos_text input;
    input.memory = data;
    input.end = size;
    return input;
}

bool refill(dos_text& input)
{
    if (input.ended)
        return false;
    if (stop_requested(input)) {
        cut_text(input);
        return false;
    }
    if (input.fd < 0) {
        input.ended = true;
        return false;
    }
    ssize_t got =
        read_retrying(*input.sys, input.fd, input.buffer.data(), input.buffer.size(), input.stop);
    if (got > 0) {
        input.next = 0;
        input.end = static_cast<std::size_t>(got);
        return true;
    }
    if (got < 0 && errno == EINTR && stop_requested(input)) {
        cut_text(input);
        return false;
    }
    if (got < 0)
        input.error = errno;
    input.ended = true;
    return false;
}

}  // namespace quillset
