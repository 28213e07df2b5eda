#include "postscript/dos_text.h"

#include <unistd.h>

#include <cerrno>

namespace quillset {

dos_text dos_text_from_fd(int fd)
{
    dos_text input;
    input.fd = fd;
    input.buffer.resize(65536);
    return input;
}

dos_text dos_text_from_memory(const unsigned char* data, std::size_t size)
{
    dos_text input;
    input.next = data;
    input.end = data + size;
    return input;
}

bool refill(dos_text& input)
{
    if (input.ended)
        return false;
    if (input.fd < 0) {
        input.ended = true;
        return false;
    }
    for (;;) {
        ssize_t got = ::read(input.fd, input.buffer.data(), input.buffer.size());
        if (got > 0) {
            input.next = input.buffer.data();
            input.end = input.next + got;
            return true;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            input.error = errno;
        input.ended = true;
        return false;
    }
}

}  // namespace quillset
