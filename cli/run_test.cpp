// Whole runs in this process, with the port's system calls failing on
// purpose: what reaches the printer, what the user is told, the exit status.
#include "cli/run.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    // Every errno field here uses 0 for no failure, so a plan with nothing set lets the port open,
    // write and close normally.
    int open_error = 0;
    std::size_t fail_after = std::numeric_limits<std::size_t>::max();  // bytes taken, then
    int write_error = 0;                                               // this error
    bool awkward = false;            // EINTR, EAGAIN and short writes in turn
    bool interrupted_reads = false;  // every other read of the input: EINTR
    // Counted only while interrupted_reads is set.
    int reads = 0;
    int close_error = 0;
    // Holds the read end of the pipe; -1 means none, since 0 is a valid descriptor.
    int drained_at_close = -1;  // a pipe emptied when the port closes
    // Counts refused calls as well as accepted ones, which is what moves the awkward cycle on.
    int writes = 0;
    // Set by fake_open so that fake_close can tell the port from the input file.
    int port_fd = -1;
    // The octets accepted so far; its size is also what fail_after is measured against.
    std::string delivered;
};

// The fakes are given no state of their own, so they all share this one. run_captured does not
// reset it: a test assigns a fresh plan before a run whose counters or delivered octets matter,
// and clears it afterwards so that no fault reaches the next test.
fault_plan plan;

// The input is opened, read and closed as usual; the faults are the port's.
int fake_open(const char* path, int flags, mode_t mode)
{
    // O_RDONLY is zero on Linux, so it cannot be tested as a bit; the access mode has to be masked
    // out and compared.
    if ((flags & O_ACCMODE) == O_RDONLY)
        return ::open(path, flags, mode);
    if (plan.open_error != 0) {
        errno = plan.open_error;
        return -1;
    }
    // A real descriptor, so that closing it works, but the path is ignored: the job goes to
    // plan.delivered, and no device or file named as the port is touched.
    plan.port_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return plan.port_fd;
}

ssize_t fake_read(int fd, void* data, std::size_t size)
{
    // Calls 1, 3, 5 and so on fail, so a caller that simply tries again succeeds on the next call.
    // The short circuit leaves the counter alone in other plans.
    if (plan.interrupted_reads && ++plan.reads % 2 == 1) {
        errno = EINTR;
        return -1;
    }
    return ::read(fd, data, size);
}

// The descriptor is ignored: whatever is written through these calls counts as part of the job.
// The program's messages must therefore not come this way, or the comparison with the expected job
// fails.
ssize_t fake_write(int, const void* data, std::size_t size)
{
    ++plan.writes;
    if (plan.awkward) {
        // Call 1 gives EINTR, call 2 EAGAIN, call 3 takes at most 1000 octets, call 4 gives EINTR
        // again. A job of over 200000 octets thus needs more than 600 calls, and losing or
        // repeating a piece at any of them shows in delivered.
        if (plan.writes % 3 != 0) {
            errno = plan.writes % 3 == 1 ? EINTR : EAGAIN;
            return -1;
        }
        size = std::min<std::size_t>(size, 1000);
    }
    // The failure comes only once the allowance is used up, and then on every later call. With
    // fail_after 1, the first write is short and returns 1; the second fails.
    if (plan.delivered.size() >= plan.fail_after) {
        errno = plan.write_error;
        return -1;
    }
    // The check above guarantees that delivered is smaller than fail_after, so the subtraction
    // cannot wrap around.
    size = std::min(size, plan.fail_after - plan.delivered.size());
    plan.delivered.append(static_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
}

// The descriptor is really closed before any failure is reported, so a failing plan leaks nothing.
// The pipe is emptied at this point because it falls between the banner and the thanks.
int fake_close(int fd)
{
    ::close(fd);
    char chunk[65536];
    // Relies on a non-blocking pipe: read returns -1 when it is empty. A blocking one whose write
    // end is still open would wait here forever.
    if (fd == plan.port_fd && plan.drained_at_close >= 0)
        while (::read(plan.drained_at_close, chunk, sizeof chunk) > 0) {
        }
    if (fd == plan.port_fd && plan.close_error != 0) {
        errno = plan.close_error;
        return -1;
    }
    return 0;
}

// Starts from the real calls, so any member not replaced here keeps its normal behaviour.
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

// Runs quillset with args, standard error caught and standard output caught
// or, when out_fd is not -1, sent to out_fd.
captured_run run_captured(const std::vector<std::string>& args, int out_fd = -1)
{
    temp_dir dir;
    // Text still buffered by the test program would otherwise be flushed into the captured files.
    std::fflush(stdout);
    std::fflush(stderr);
    int saved_out = ::dup(STDOUT_FILENO);
    int saved_err = ::dup(STDERR_FILENO);
    // The caller's descriptor is duplicated because the loop at the end closes out; the caller can
    // then use its own for several runs.
    int out = out_fd >= 0 ? ::dup(out_fd)
                          : ::open(dir.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(dir.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    std::vector<std::string> words = {"quillset"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must not change from here until run
    // returns.
    for (std::string& word : words)
        argv.push_back(word.data());
    // As for main, argv[argc] is null; the count passed to run leaves this entry out.
    argv.push_back(nullptr);
    int status = run(static_cast<int>(words.size()), argv.data(), fake_calls);
    // What a failed output kept, and its error flag, must not reach the
    // test's own output.
    std::fflush(stdout);
    ::__fpurge(stdout);
    std::clearerr(stdout);
    std::fflush(stderr);
    ::dup2(saved_out, STDOUT_FILENO);
    ::dup2(saved_err, STDERR_FILENO);
    for (int fd : {saved_out, saved_err, out, err})
        ::close(fd);
    return {status, read_file(dir.path("out")), read_file(dir.path("err"))};
}

// The octets a run should deliver for text: the same conversion with default settings, sent to
// memory instead of through the system calls. It matches only runs that are given no options.
std::string job_for(const std::string& text)
{
    dos_text input =
        dos_text_from_memory(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    memory_channel channel;
    printer_port port(channel);
    convert_file(job_settings{}, input, port);
    // Must come before channel.job is read, so that whatever this last step sends is part of the
    // expected octets.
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

// All the writes succeed, so the whole job is delivered and only the close tells of the failure.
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
    // The latest write failure comes after 150001 octets; a shorter job would end before reaching
    // it and the case would test nothing.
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
        // A copy, so each case starts with its counters at zero and nothing delivered.
        plan = c.faults;
        auto result = run_captured({path});
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        // Compares two truths, so it fails both when a failed job is thanked for and when a
        // printed one is not.
        EXPECT_EQ(result.out.find("Thanks!") != std::string::npos, c.status == 0) << c.name;
        EXPECT_EQ(plan.delivered.size(), c.delivered) << c.name;
        // Whatever was accepted must be an unbroken beginning of the job, even when the run
        // failed. Taking the length from delivered keeps a wrong count, reported above, apart from
        // wrong octets.
        EXPECT_TRUE(same_bytes(plan.delivered, job.substr(0, plan.delivered.size()))) << c.name;
    }
    plan = {};
}

TEST(run, names_the_job_after_the_file_within_what_a_spooler_takes)
{
    // Exactly at the limit. With 199 of these and é, the name has 201 octets and the cut at 200
    // would fall on the second octet of é, so 199 remain. With 198, é and b, the cut falls before
    // b and é stays whole.
    const std::string a(longest_job_name, 'a');
    struct {
        std::string path;
        std::string name;
    } cases[] = {
        {"-", "standard input"},
        {"/home/me/notes.txt", "notes.txt"},
        {"notes.txt", "notes.txt"},
        {"/tmp/" + a, a},
        {std::string(254, 'a'), a},
        // A character that would be cut in two is left out whole: é is two
        // octets, € three, an emoji four.
        {a.substr(1) + "\xC3\xA9", a.substr(1)},
        {a.substr(2) + "\xE2\x82\xAC", a.substr(2)},
        {a.substr(3) + "\xF0\x9F\x98\x80" + "b", a.substr(3)},
        {a.substr(2) + "\xC3\xA9" + "b", a.substr(2) + "\xC3\xA9"},
        // Not UTF-8 (Latin-1): cut at the octet, or at most three earlier.
        {std::string(300, '\xE9'), std::string(longest_job_name, '\xE9')},
        {std::string(300, '\xA9'), std::string(longest_job_name - 3, '\xA9')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(job_name(c.path), c.name) << c.path.size() << " octets: " << c.path;
}

TEST(run, names_the_group_lp_only_for_a_printer_device_that_refuses_the_user)
{
    temp_dir dir;
    std::string path = dir.write("notes.txt", "Hello\r\n");
    // Never created: the planned failure comes before any file is touched. The same EACCES gave
    // the advice about the group lp for /dev/lp0; for this path the general hint is expected.
    std::string port = dir.path("lpt1.ps");
    ::setenv("QUILLSET_LPT1", port.c_str(), 1);
    plan = failing_open(EACCES);
    auto result = run_captured({path});
    ::unsetenv("QUILLSET_LPT1");
    plan = {};
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "quillset: cannot open LPT1 (" + port + "): Permission denied\n" +
                  "quillset: set QUILLSET_LPT1 to cups: or cups:QUEUE (a CUPS queue), a "
                  "device, a file or socket://HOST[:PORT] to print elsewhere\n");
}

TEST(run, cautions_above_36_points_only)
{
    ::unsetenv("QUILLSET_LPT1");
    temp_dir dir;
    std::string path = dir.write("notes.txt", "Hello\r\n");
    // The leading newline counts: starts_with then proves that at 36 points nothing is printed
    // before the banner.
    const std::string banner = "\nQuillset (sm) -- a PostScript print utility";
    const std::string caution =
        "Caution\a:  Point size selected is 37 points -- may produce odd results!\n\n";
    // One plan serves both runs, so delivered gathers both jobs; this test does not look at it.
    plan = {};
    auto at_36 = run_captured({path, "1", "36"});
    auto at_37 = run_captured({path, "1", "37"});
    EXPECT_EQ(at_36.status, 0) << at_36.err;
    EXPECT_EQ(at_37.status, 0) << at_37.err;
    EXPECT_TRUE(at_36.out.starts_with(banner)) << at_36.out;
    EXPECT_TRUE(at_37.out.starts_with(caution + banner)) << at_37.out;
}

TEST(run, tells_when_standard_output_cannot_take_the_messages)
{
    ::unsetenv("QUILLSET_LPT1");
    temp_dir dir;
    std::string path = dir.write("notes.txt", "Hello\r\n");
    const std::string lost =
        "quillset: the job was printed, but its messages could not be written: ";
    // Every write to this device fails with ENOSPC, while opening it succeeds.
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    plan = {};
    auto printed = run_captured({path}, full);
    // The job was printed: the status says so, so that nobody prints it twice.
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.err, lost + "No space left on device\n");
    EXPECT_TRUE(same_bytes(plan.delivered, job_for("Hello\r\n")));
    // Here the text is all the run was asked for, so losing it is a failure with status 1, unlike
    // the printed job above.
    auto version = run_captured({"--version"}, full);
    EXPECT_EQ(version.status, 1);
    EXPECT_EQ(version.err,
              "quillset: cannot write the version on standard output: No space left on device\n");
    auto help = run_captured({"--help"}, full);
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(help.err,
              "quillset: cannot write the help on standard output: No space left on device\n");
    ::close(full);

    // A pipe that does not wait, full when the banner comes and empty when
    // the thanks come: the banner was lost all the same, whether it went
    // through the stream's buffer or, for a long name, past it.
    std::string deep = dir.path("");
    for (int level = 0; level < 6; ++level) {
        // Each name stays within the 255 octets a file system allows for one component; the six
        // levels add 1206 octets to the path.
        deep += std::string(200, '\x1b') + "/";
        std::filesystem::create_directory(deep);
    }
    for (const std::string& name : {path, dir.write(deep + "notes.txt", "Hello\r\n")}) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC), 0);
        const std::string filler(4096, 'x');
        // Ends when the full pipe refuses a write with EAGAIN, which needs O_NONBLOCK.
        while (::write(pipe_fds[1], filler.data(), filler.size()) > 0) {
        }
        plan = {};
        plan.drained_at_close = pipe_fds[0];
        // The duplicate made inside shares the pipe's O_NONBLOCK flag, so the banner fails at once
        // instead of blocking the run.
        auto unsaid = run_captured({name}, pipe_fds[1]);
        EXPECT_EQ(unsaid.status, 0) << name.size();
        // EAGAIN is the banner's error. The pipe has room again by the time of the thanks, so a
        // check of the last write alone would miss the loss.
        EXPECT_EQ(unsaid.err, lost + "Resource temporarily unavailable\n") << name.size();
        EXPECT_TRUE(same_bytes(plan.delivered, job_for("Hello\r\n")));
        for (int fd : pipe_fds)
            ::close(fd);
    }
    plan = {};
}

}  // namespace
}  // namespace quillset
