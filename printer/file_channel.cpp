#include "printer/file_channel.h"

#include <fcntl.h>
#include <linux/major.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace quillset {

namespace {

// A channel that writes to a descriptor, which it closes at finish. A
// watched descriptor is non-blocking, and a printer that takes nothing is
// told of and given up on; others are written as a file is.
class file_channel : public port_channel {
public:
    file_channel(int fd, const system_calls& sys, bool watched, const stall_settings& stall)
        : fd_(fd, sys), watched_(watched), watch_(stall)
    {
    }

    channel_failure send(const unsigned char* data, std::size_t size) override
    {
        if (watched_)
            return write_watched(fd_.sys(), fd_.get(), data, size, watch_);
        return system_failure(write_all(fd_.sys(), fd_.get(), data, size));
    }
    channel_failure finish() override { return system_failure(fd_.close()); }

private:
    owned_fd fd_;
    bool watched_;
    stall_watch watch_;
};

// Makes a FIFO's or a device's descriptor non-blocking where that lets a
// stalled printer be waited for with poll; returns whether it did. A USB
// printer out of paper, a terminal or a FIFO whose reader pauses then say
// "try again" instead of blocking the write. A parallel port's driver would
// instead fail the write at once for a printer out of paper or off line, so
// it keeps blocking, as does a regular file, which never has to wait.
bool watch_without_blocking(int fd, const struct stat& status, const system_calls& sys)
{
    if (!S_ISFIFO(status.st_mode) &&
        !(S_ISCHR(status.st_mode) && major(status.st_rdev) != LP_MAJOR))
        return false;
    int flags = sys.fcntl(fd, F_GETFL, 0);
    return flags >= 0 && sys.fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

file_identity identity_of(int fd, const system_calls& sys)
{
    struct stat status;
    if (sys.fstat(fd, &status) != 0)
        return {};
    return {status.st_dev, status.st_ino, true};
}

opened_channel open_file_channel(const std::string& path, bool create, const file_identity& input,
                                 const stall_settings& stall, const system_calls& sys)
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
    if (sys.fstat(fd.get(), &status) != 0) {
        opened.failure = system_failure(errno);
        return opened;
    }
    // A regular file holds text that writing would destroy, and a pipe or
    // FIFO that is the input would read the job back and never see its end;
    // a device (a terminal, /dev/null) may well be both input and port.
    if ((S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)) && input.known &&
        status.st_dev == input.device && status.st_ino == input.inode) {
        opened.port_is_input = true;
        opened.failure = {0, "it is the file being printed"};
        return opened;
    }
    if (S_ISREG(status.st_mode)) {
        if (create && sys.ftruncate(fd.get(), 0) != 0) {
            opened.failure = system_failure(errno);
            return opened;
        }
    }
    bool watched = watch_without_blocking(fd.get(), status, sys);
    opened.channel = std::make_unique<file_channel>(fd.release(), sys, watched, stall);
    return opened;
}

}  // namespace quillset
