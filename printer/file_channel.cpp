#include "printer/file_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillset {

namespace {

// A channel that writes to a descriptor, which it closes at finish.
class file_channel : public port_channel {
public:
    file_channel(int fd, const system_calls& sys) : fd_(fd, sys) {}

    channel_failure send(const unsigned char* data, std::size_t size) override
    {
        return system_failure(write_all(fd_.sys(), fd_.get(), data, size));
    }
    channel_failure finish() override { return system_failure(fd_.close()); }

private:
    owned_fd fd_;
};

}  // namespace

file_identity identity_of(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return {};
    return {status.st_dev, status.st_ino, true};
}

opened_channel open_file_channel(const std::string& path, bool create, const file_identity& input,
                                 const system_calls& sys)
{
    // The file is emptied only once it is known not to be the input: opening
    // with O_TRUNC would destroy the text before it could be compared.
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    if (create)
        flags |= O_CREAT;
    opened_channel opened;
    owned_fd fd(open_retrying(sys, path.c_str(), flags, 0666), sys);
    if (fd.get() < 0) {
        opened.failure = system_failure(errno);
        return opened;
    }
    struct stat status;
    if (::fstat(fd.get(), &status) != 0) {
        opened.failure = system_failure(errno);
        return opened;
    }
    // Only a regular file holds text that writing could destroy; a device or
    // a FIFO (a terminal, /dev/null) may well be both input and port.
    if (S_ISREG(status.st_mode)) {
        if (input.known && status.st_dev == input.device && status.st_ino == input.inode) {
            opened.port_is_input = true;
            opened.failure = {0, "it is the file being printed"};
            return opened;
        }
        if (create && ::ftruncate(fd.get(), 0) != 0) {
            opened.failure = system_failure(errno);
            return opened;
        }
    }
    opened.channel = std::make_unique<file_channel>(fd.release(), sys);
    return opened;
}

}  // namespace quillset
