// The one place that retries interrupted and short calls: each fault that
// the fake calls below play once must be retried, or reported as it is.
#include "os/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <string>

#include "tests/changed_calls.h"

namespace quillset {
namespace {

constexpr int takes_nothing = -1;  // a write that returns 0

// What the fake calls do: what each call in turn does as planned, then the
// call works; a write that works takes at most `most` bytes into `written`.
struct fault_plan {
    std::deque<int> faults;  // an errno, takes_nothing, or 0: the call works
    std::size_t most = std::numeric_limits<std::size_t>::max();
    int poll_error = 0;
    std::string written;
};

fault_plan plan;

// Whether the call is to fail, with errno set to how.
bool planned_fault()
{
    if (plan.faults.empty())
        return false;
    int fault = plan.faults.front();
    plan.faults.pop_front();
    errno = fault;
    return fault != 0;
}

ssize_t fake_write(int, const void* data, std::size_t size)
{
    if (planned_fault())
        return errno == takes_nothing ? 0 : -1;
    size = std::min(size, plan.most);
    plan.written.append(static_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
}

int fake_poll(pollfd*, nfds_t, int)
{
    if (plan.poll_error == 0)
        return 1;
    errno = plan.poll_error;
    return -1;
}

int fake_open(const char* path, int flags, mode_t mode)
{
    return planned_fault() ? -1 : ::open(path, flags, mode);
}

int fake_close(int fd)
{
    ::close(fd);
    return planned_fault() ? -1 : 0;
}

const system_calls& fake_calls()
{
    static const system_calls calls = testing::changed_calls([](system_calls& changed) {
        changed.write = fake_write;
        changed.poll = fake_poll;
        changed.open = fake_open;
        changed.close = fake_close;
    });
    return calls;
}

fault_plan faults(std::deque<int> each, std::size_t most = std::numeric_limits<std::size_t>::max(),
                  int poll_error = 0)
{
    fault_plan made;
    made.faults = std::move(each);
    made.most = most;
    made.poll_error = poll_error;
    return made;
}

TEST(system_calls, write_all_retries_interrupted_busy_and_short_writes_and_reports_the_rest)
{
    std::string data(10000, 'x');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + i % 26);
    struct {
        const char* name;
        fault_plan faults;
        int error;
    } cases[] = {
        {"interrupted once", faults({EINTR}), 0},
        {"told to try again once, then waits for room", faults({EAGAIN}), 0},
        {"short writes", faults({}, 999), 0},
        {"interrupted between short writes", faults({0, EINTR, 0, EINTR}, 4000), 0},
        {"no room on the device", faults({ENOSPC}), ENOSPC},
        {"a printer error after some bytes", faults({0, EIO}, 3000), EIO},
        {"a write that takes nothing", faults({takes_nothing}), EIO},
        {"the wait for room fails", faults({EAGAIN}, data.size(), ENOMEM), ENOMEM},
    };
    for (const auto& c : cases) {
        plan = c.faults;
        int error = write_all(fake_calls(), 5, reinterpret_cast<const unsigned char*>(data.data()),
                              data.size());
        EXPECT_EQ(error, c.error) << c.name << ": " << std::strerror(error);
        if (c.error == 0) {
            EXPECT_EQ(plan.written, data) << c.name;
        }
    }
    plan = {};
}

// An open or a close that a signal interrupts has still done its work, or
// will on a second try; any other error is the user's to hear.
TEST(system_calls, retry_an_interrupted_open_and_take_an_interrupted_close_as_done)
{
    struct {
        const char* name;
        fault_plan faults;
        int open_error;  // what open_retrying fails with, or 0
        int close_error;
    } cases[] = {
        {"an open interrupted once", faults({EINTR}), 0, 0},
        {"a device that is busy", faults({EBUSY}), EBUSY, 0},
        {"a close interrupted", faults({0, EINTR}), 0, 0},
        {"a late write error at close", faults({0, EIO}), 0, EIO},
    };
    for (const auto& c : cases) {
        plan = c.faults;
        int fd = open_retrying(fake_calls(), "/dev/null", O_WRONLY | O_CLOEXEC, 0);
        if (c.open_error != 0) {
            EXPECT_EQ(fd, -1) << c.name;
            EXPECT_EQ(errno, c.open_error) << c.name;
            continue;
        }
        ASSERT_GE(fd, 0) << c.name << ": " << std::strerror(errno);
        owned_fd owned(fd, fake_calls());
        EXPECT_EQ(owned.close(), c.close_error) << c.name;
        EXPECT_EQ(owned.get(), -1) << c.name;
        EXPECT_EQ(owned.close(), 0) << c.name << ": closed twice";
    }
    plan = {};
}

}  // namespace
}  // namespace quillset
