#include "printer/file_channel.h"

#include <fcntl.h>
#include <linux/major.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace quillset {

namespace {

// How often a FIFO that no program reads yet is opened again, in
// milliseconds.
constexpr int reader_retry_ms = 50;

// A channel that writes to a descriptor, which it closes at finish. A
// watched descriptor is non-blocking, and a printer that takes nothing is
// told of and given up on; others are written as a file is.
class file_channel : public port_channel {
public:
    file_channel(int fd, const system_calls& sys, bool watched, const stall_settings& stall,
                 progress_gauge gauge)
        : fd_(fd, sys), watched_(watched), watch_(stall, gauge)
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

// Whether a FIFO's or a device's descriptor is written without blocking,
// so that a stalled printer can be waited for with poll. A USB printer out
// of paper, a terminal or a FIFO whose reader pauses then say "try again"
// instead of blocking the write. A parallel port's driver would instead
// fail the write at once for a printer out of paper or off line, so it is
// written blocking, as is a regular file, which never has to wait.
bool watched_kind(const struct stat& status)
{
    return S_ISFIFO(status.st_mode) ||
           (S_ISCHR(status.st_mode) && major(status.st_rdev) != LP_MAJOR);
}

// Sets or clears O_NONBLOCK on fd; returns 0 or the errno of fcntl.
int set_nonblocking(int fd, bool nonblocking, const system_calls& sys)
{
    int flags = sys.fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return errno;
    int wanted = nonblocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return wanted == flags || sys.fcntl(fd, F_SETFL, wanted) == 0 ? 0 : errno;
}

// The bytes that left a queue that written bytes went into, by what the
// queue still holds (ioctl request).
bool read_queue(const system_calls& sys, int fd, unsigned long request, std::uint64_t written,
                progress_count& count)
{
    int queued = 0;
    if (sys.ioctl(fd, request, &queued) != 0 || queued < 0)
        return false;
    count = taken_from_queue(written, static_cast<std::uint64_t>(queued));
    return true;
}

// A FIFO's reader takes bytes out of the pipe, which the writing end counts
// too (FIONREAD): every byte read is progress, though the pipe frees room
// for more only a page at a time.
bool read_pipe(const system_calls& sys, int fd, std::uint64_t written, progress_count& count)
{
    return read_queue(sys, fd, FIONREAD, written, count);
}

// A terminal's or serial line's output queue falls as the line sends it.
bool read_output_queue(const system_calls& sys, int fd, std::uint64_t written,
                       progress_count& count)
{
    return read_queue(sys, fd, TIOCOUTQ, written, count);
}

// What the kernel shows of the progress of the printer behind a watched fd:
// a FIFO's reader by the bytes still in the pipe, a terminal by its output
// queue. A device whose driver answers neither (a USB printer) shows only
// the bytes that its driver takes.
progress_gauge gauge_for(int fd, const struct stat& status, const system_calls& sys)
{
    progress_gauge gauge = S_ISFIFO(status.st_mode)
                               ? progress_gauge{progress_sign::read, read_pipe}
                               : progress_gauge{progress_sign::taken, read_output_queue};
    progress_count count;
    return gauge.read(sys, fd, 0, count) ? gauge : progress_gauge{};
}

// Opens the FIFO at path with flags once a program has opened it to read:
// until then every open fails with ENXIO, and is made again every
// reader_retry_ms. The wait is told of and given up on as stall says.
// Returns the descriptor, or -1 with the failure.
int open_once_read(const std::string& path, int flags, const stall_settings& stall,
                   const system_calls& sys, channel_failure& failure)
{
    stall_watch watch(stall, {progress_sign::reader, nullptr});
    watch.start();
    for (;;) {
        failure = watch.look();
        if (failure.failed())
            return -1;
        sys.poll(nullptr, 0, std::min(watch.slice_ms(), reader_retry_ms));
        int fd = open_retrying(sys, path.c_str(), flags, 0666);
        if (fd >= 0)
            return fd;
        if (errno != ENXIO) {
            failure = system_failure(errno);
            return -1;
        }
    }
}

// Whether path is a FIFO.
bool is_fifo(const std::string& path, const system_calls& sys)
{
    struct stat status;
    return sys.stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

}  // namespace

file_identity identity_of(int fd, const system_calls& sys)
{
    struct stat status;
    if (sys.fstat(fd, &status) != 0)
        return {};
    return {status.st_dev, status.st_ino, true};
}

opened_channel refused_as_the_input()
{
    opened_channel opened;
    opened.port_is_input = true;
    opened.failure = {0, "it is the file being printed"};
    return opened;
}

bool is_the_input(const struct stat& status, const file_identity& input)
{
    return (S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)) && input.known &&
           status.st_dev == input.device && status.st_ino == input.inode;
}

opened_channel open_file_channel(const std::string& path, bool create, const file_identity& input,
                                 const stall_settings& stall, const system_calls& sys)
{
    // The file is emptied only once it is known not to be the input: opening
    // with O_TRUNC would destroy the text before it could be compared. The
    // open itself never blocks: a FIFO would wait there for a reader, and a
    // terminal for its line, where nothing could tell of the wait or end it.
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    if (create)
        flags |= O_CREAT;
    opened_channel opened;
    int opened_fd = open_retrying(sys, path.c_str(), flags, 0666);
    if (opened_fd < 0) {
        int error = errno;
        if (error != ENXIO || !is_fifo(path, sys)) {
            opened.failure = system_failure(error);
            return opened;
        }
        opened_fd = open_once_read(path, flags, stall, sys, opened.failure);
        if (opened_fd < 0)
            return opened;
    }
    owned_fd fd(opened_fd, sys);
    struct stat status;
    if (sys.fstat(fd.get(), &status) != 0) {
        opened.failure = system_failure(errno);
        return opened;
    }
    if (is_the_input(status, input))
        return refused_as_the_input();
    if (S_ISREG(status.st_mode)) {
        if (create && sys.ftruncate(fd.get(), 0) != 0) {
            opened.failure = system_failure(errno);
            return opened;
        }
    }
    bool watched = watched_kind(status);
    if (int error = set_nonblocking(fd.get(), watched, sys); error != 0) {
        opened.failure = system_failure(error);
        return opened;
    }
    progress_gauge gauge = watched ? gauge_for(fd.get(), status, sys) : progress_gauge{};
    opened.channel = std::make_unique<file_channel>(fd.release(), sys, watched, stall, gauge);
    return opened;
}

}  // namespace quillset
