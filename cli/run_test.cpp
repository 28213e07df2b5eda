// Whole runs in this process, with the port's system calls failing on
// purpose: what reaches the printer, what the user is told, the exit status.
#include "cli/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "postscript/converter.h"
#include "tests/bytes.h"
#include "tests/memory_channel.h"
#include "tests/temp_dir.h"

namespace quillset {
namespace {

using testing::read_file;
using testing::same_bytes;
using testing::temp_dir;

// What the fake system calls do, and what they were given.
struct fault_plan {
    int open_error = 0;
    std::size_t fail_after = std::numeric_limits<std::size_t>::max();  // bytes taken, then
    int write_error = 0;                                               // this error
    bool awkward = false;            // EINTR, EAGAIN and short writes in turn
    bool interrupted_reads = false;  // every other read of the input: EINTR
    int reads = 0;
    int close_error = 0;
    int writes = 0;
    int port_fd = -1;
    std::string delivered;
};

fault_plan plan;

// The input is opened, read and closed as usual; the faults are the port's.
int fake_open(const char* path, int flags, mode_t mode)
{
    if ((flags & O_ACCMODE) == O_RDONLY)
        return ::open(path, flags, mode);
    if (plan.open_error != 0) {
        errno = plan.open_error;
        return -1;
    }
    plan.port_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return plan.port_fd;
}

ssize_t fake_read(int fd, void* data, std::size_t size)
{
    if (plan.interrupted_reads && ++plan.reads % 2 == 1) {
        errno = EINTR;
        return -1;
    }
    return ::read(fd, data, size);
}

ssize_t fake_write(int, const void* data, std::size_t size)
{
    ++plan.writes;
    if (plan.awkward) {
        if (plan.writes % 3 != 0) {
            errno = plan.writes % 3 == 1 ? EINTR : EAGAIN;
            return -1;
        }
        size = std::min<std::size_t>(size, 1000);
    }
    if (plan.delivered.size() >= plan.fail_after) {
        errno = plan.write_error;
        return -1;
    }
    size = std::min(size, plan.fail_after - plan.delivered.size());
    plan.delivered.append(static_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
}

int fake_close(int fd)
{
    ::close(fd);
    if (fd == plan.port_fd && plan.close_error != 0) {
        errno = plan.close_error;
        return -1;
    }
    return 0;
}

const system_calls fake_calls = [] {
    system_calls calls = real_system_calls();
    calls.open = fake_open;
    calls.read = fake_read;
    calls.write = fake_write;
    calls.close = fake_close;
    return calls;
}();

struct captured_run {
    int status;
    std::string out;
    std::string err;
};

// Runs quillset on path with standard output and standard error caught.
captured_run run_captured(const std::string& path)
{
    temp_dir dir;
    std::fflush(stdout);
    std::fflush(stderr);
    int saved_out = ::dup(STDOUT_FILENO);
    int saved_err = ::dup(STDERR_FILENO);
    int out = ::open(dir.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(dir.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    std::vector<std::string> args = {"quillset", path};
    std::vector<char*> argv = {args[0].data(), args[1].data(), nullptr};
    int status = run(2, argv.data(), fake_calls);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out, STDOUT_FILENO);
    ::dup2(saved_err, STDERR_FILENO);
    for (int fd : {saved_out, saved_err, out, err})
        ::close(fd);
    return {status, read_file(dir.path("out")), read_file(dir.path("err"))};
}

std::string job_for(const std::string& text)
{
    dos_text input =
        dos_text_from_memory(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    memory_channel channel;
    printer_port port(channel);
    convert_file(job_settings{}, input, port);
    finish_port(port);
    return channel.job;
}

fault_plan failing_open(int error)
{
    fault_plan faults;
    faults.open_error = error;
    return faults;
}

fault_plan failing_write(std::size_t after, int error)
{
    fault_plan faults;
    faults.fail_after = after;
    faults.write_error = error;
    return faults;
}

fault_plan failing_close(int error)
{
    fault_plan faults;
    faults.close_error = error;
    return faults;
}

fault_plan awkward_writes()
{
    fault_plan faults;
    faults.awkward = true;
    return faults;
}

fault_plan interrupted_reads()
{
    fault_plan faults;
    faults.interrupted_reads = true;
    return faults;
}

const std::string hint = "quillset: set QUILLSET_LPT1 to cups: or cups:QUEUE (a CUPS queue), a "
                         "device, a file or socket://HOST[:PORT] to print elsewhere\n";

TEST(run, tells_what_failed_on_the_port_and_never_thanks_for_a_failed_job)
{
    ::unsetenv("QUILLSET_LPT1");
    temp_dir dir;
    std::string text;
    for (int line = 0; line < 5000; ++line)
        text += "line " + std::to_string(line) + " (of the job)\r\n";
    std::string path = dir.write("notes.txt", text);
    const std::string job = job_for(text);
    ASSERT_GT(job.size(), 200000u);

    struct {
        const char* name;
        fault_plan faults;
        int status;
        std::string err;
        std::size_t delivered;
    } cases[] = {
        {"device missing", failing_open(ENOENT), 1,
         "quillset: cannot open LPT1 (/dev/lp0): No such file or directory\n" + hint, 0},
        {"device busy", failing_open(EBUSY), 1,
         "quillset: cannot open LPT1 (/dev/lp0): Device or resource busy\n" + hint, 0},
        {"no printer on the port", failing_open(ENXIO), 1,
         "quillset: cannot open LPT1 (/dev/lp0): No such device or address\n" + hint, 0},
        {"not in the group lp", failing_open(EACCES), 1,
         "quillset: cannot open LPT1 (/dev/lp0): Permission denied\nquillset: printer devices "
         "belong to the group lp: add yourself to it (sudo adduser $USER lp) and log in again\n",
         0},
        {"disk full", failing_write(100000, ENOSPC), 1,
         "quillset: printing on LPT1 (/dev/lp0) failed: No space left on device\n", 100000},
        {"printer error", failing_write(70000, EIO), 1,
         "quillset: printing on LPT1 (/dev/lp0) failed: Input/output error\n", 70000},
        {"reader gone", failing_write(1, EPIPE), 1,
         "quillset: printing on LPT1 (/dev/lp0) failed: Broken pipe\n", 1},
        {"connection reset", failing_write(150001, ECONNRESET), 1,
         "quillset: printing on LPT1 (/dev/lp0) failed: Connection reset by peer\n", 150001},
        {"late failure at close", failing_close(EIO), 1,
         "quillset: printing on LPT1 (/dev/lp0) failed: Input/output error\n", job.size()},
        {"interrupted, busy and short writes", awkward_writes(), 0, "", job.size()},
        {"interrupted reads of the input", interrupted_reads(), 0, "", job.size()},
    };
    for (const auto& c : cases) {
        plan = c.faults;
        auto result = run_captured(path);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(result.out.find("Thanks!") != std::string::npos, c.status == 0) << c.name;
        EXPECT_EQ(plan.delivered.size(), c.delivered) << c.name;
        EXPECT_TRUE(same_bytes(plan.delivered, job.substr(0, plan.delivered.size()))) << c.name;
    }
    plan = {};
}

}  // namespace
}  // namespace quillset
