// A run interrupted while its job goes to a slow printer (a FIFO with a
// reader that takes its time): the printer must still get a closed job that
// a PostScript interpreter runs without error, and the run must end by the
// signal, as a shell expects of an interrupted command.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "tests/bytes.h"
#include "tests/messages.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"

namespace quillset {
namespace {

using testing::read_file;
using testing::temp_dir;

// quillset running on its own, its job going to a FIFO in dir, its standard
// input read from stdin_path. The three signals start at their default
// actions, but for those that ignored names as a shell's trap does
// ("HUP INT"), which start ignored, as under nohup.
struct running_quillset {
    running_quillset(const temp_dir& dir, const std::string& input, const std::string& ignored = "",
                     const std::string& stdin_path = "/dev/null")
    {
        std::string port = "QUILLSET_LPT1=" + dir.path("printer");
        std::string locale = "LC_ALL=C";
        char* envp[] = {port.data(), locale.data(), nullptr};
        std::string shell = "/bin/sh";
        std::string flag = "-c";
        std::string script = "trap '' " + ignored + "; exec \"$0\" \"$1\"";
        std::string program = QUILLSET_BINARY;
        std::string input_path = input;
        char* argv[] = {shell.data(),   flag.data(),       script.data(),
                        program.data(), input_path.data(), nullptr};
        char** args = ignored.empty() ? argv + 3 : argv;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, dir.path("out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, dir.path("err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        if (posix_spawn(&pid, args[0], &actions, &attributes, args, envp) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // Whether it has ended, waiting up to limit for it.
    bool ended_within(std::chrono::milliseconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            ended = ended || (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid);
            if (ended || std::chrono::steady_clock::now() >= deadline)
                return ended;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The signal that ended it, or 0 if it exited.
    int end_signal()
    {
        if (!ended && (pid < 0 || ::waitpid(pid, &status, 0) != pid))
            return -1;
        ended = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // Whether it has a handler of its own for signal.
    bool catches(int signal) const
    {
        std::string state = read_file("/proc/" + std::to_string(pid) + "/status");
        auto line = state.find("\nSigCgt:");
        if (line == std::string::npos)
            return false;
        unsigned long long caught = std::stoull(state.substr(line + 8), nullptr, 16);
        return (caught >> (signal - 1) & 1) != 0;
    }
    // Whether it is asleep, as in a read that waits for input.
    bool asleep() const
    {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        auto name_end = stat.rfind(") ");
        return name_end != std::string::npos && stat.compare(name_end + 2, 1, "S") == 0;
    }
    // How it ended: by a signal, or by exiting with a status.
    struct ending {
        int signal = -1;  // 0 if it exited
        int status = -1;  // the exit status, -1 if it did not exit
    };
    ending wait_for_end()
    {
        int signal = end_signal();
        if (signal != 0)
            return {signal, -1};
        return {0, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }
    pid_t pid = -1;
    bool ended = false;
    int status = 0;
};

const std::string& banner = testing::banner_start;

// Reads the FIFO a few kilobytes at a time, like a slow printer, and sends
// pid the signal once signal_at bytes have arrived.
std::string read_slowly(const std::string& path, std::size_t signal_at, pid_t pid, int signal)
{
    std::string received;
    int fd = ::open(path.c_str(), O_RDONLY);
    char chunk[4096];
    bool signalled = false;
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
        received.append(chunk, static_cast<std::size_t>(got));
        if (!signalled && received.size() >= signal_at) {
            ::kill(pid, signal);
            signalled = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
    return received;
}

// A text of about size bytes, in lines with escapes and tabs: by default
// 1 MiB, four times what quillset has read when the tests signal it: the
// port's buffer, the pipe and what the reader took.
std::string long_text(const temp_dir& dir, std::size_t size = 1u << 20)
{
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += "line " + std::to_string(line) + " (of a long file) \\ with\tescapes\r\n";
    return dir.write("long.txt", text);
}

TEST(interruption, closes_the_job_and_ends_the_run_by_the_signal)
{
    // The last text is big enough to be converted on threads.
    const std::pair<int, std::size_t> runs[] = {
        {SIGINT, 1u << 20}, {SIGTERM, 1u << 20}, {SIGHUP, 1u << 20}, {SIGINT, 6u << 20}};
    for (auto [signal, size] : runs) {
        temp_dir dir;
        std::string input = long_text(dir, size);
        ASSERT_EQ(::mkfifo(dir.path("printer").c_str(), 0600), 0);
        running_quillset run(dir, input);
        ASSERT_GT(run.pid, 0);
        std::string job = read_slowly(dir.path("printer"), 100000, run.pid, signal);
        EXPECT_EQ(run.end_signal(), signal) << ::strsignal(signal);

        std::string name = std::string("SIG") + ::sigabbrev_np(signal);
        EXPECT_EQ(read_file(dir.path("err")),
                  "quillset: interrupted by " + name + ": the job on LPT1 (" + dir.path("printer") +
                      ") was cut short, and closed so that the printer prints what it got\n");
        // The banner was out before the job; the thanks never come.
        EXPECT_EQ(read_file(dir.path("out")), banner + input + "\n") << name;
        ASSERT_GT(job.size(), 100000u) << name;
        EXPECT_LT(job.size(), 2 * std::filesystem::file_size(input))
            << name << ": the job was not cut";
        EXPECT_TRUE(job.starts_with("\x04/Courier findfont 12 scalefont setfont"));
        EXPECT_TRUE(job.ends_with(") show\n\r\nshowpage\n\r\x04")) << name;

        // A cut that split an escape or a fragment would fail here.
        std::string ghostscript = QUILLSET_GHOSTSCRIPT;
        if (ghostscript.empty() || ghostscript.ends_with("NOTFOUND"))
            continue;
        dir.write("job.ps", job);
        auto text = testing::run_program(ghostscript, {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH",
                                                       "-sDEVICE=nullpage", dir.path("job.ps")});
        EXPECT_EQ(text.status, 0) << name << ": " << text.out << text.err;
        EXPECT_EQ(text.out + text.err, "") << name;
    }
}

TEST(interruption, ends_soon_while_the_printer_takes_nothing)
{
    // A printer that takes nothing after the signal holds up the closing for
    // a few seconds at most; a second signal ends it at once.
    for (bool second_signal : {true, false}) {
        temp_dir dir;
        std::string input = long_text(dir);
        ASSERT_EQ(::mkfifo(dir.path("printer").c_str(), 0600), 0);
        // A small pipe, so that the end of the job cannot hide in it; set
        // before quillset writes, while the pipe is empty. Opened for reading
        // and writing, so that the open does not wait for quillset.
        int fd = ::open(dir.path("printer").c_str(), O_RDWR);
        ASSERT_EQ(::fcntl(fd, F_SETPIPE_SZ, 4096), 4096);
        running_quillset run(dir, input);
        ASSERT_GT(run.pid, 0);
        char chunk[65536];
        for (std::size_t total = 0; total < 200000;) {
            ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got <= 0)
                break;
            total += static_cast<std::size_t>(got);
        }
        ::kill(run.pid, SIGTERM);
        if (second_signal) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(run.pid, SIGTERM);
        }
        EXPECT_EQ(run.end_signal(), SIGTERM) << second_signal;
        ::close(fd);
        if (!second_signal) {
            EXPECT_EQ(read_file(dir.path("err")),
                      "quillset: printing on LPT1 (" + dir.path("printer") +
                          ") failed: the printer has read nothing for 3 s\n");
        }
    }
}

TEST(interruption, leaves_a_signal_ignored_at_the_start_ignored)
{
    // nohup ignores SIGHUP, and a shell ignores SIGINT for a job started
    // with &: such a run takes the signal in its stride and prints it all.
    for (int signal : {SIGHUP, SIGINT}) {
        temp_dir dir;
        std::string name = std::string("SIG") + ::sigabbrev_np(signal);
        std::string input = long_text(dir, 256u << 10);
        auto whole = testing::run_program(
            QUILLSET_BINARY, {input}, {{"QUILLSET_LPT1", dir.path("whole.ps")}, {"LC_ALL", "C"}});
        ASSERT_EQ(whole.status, 0) << whole.err;
        ASSERT_EQ(::mkfifo(dir.path("printer").c_str(), 0600), 0);
        running_quillset run(dir, input, ::sigabbrev_np(signal));
        ASSERT_GT(run.pid, 0);
        std::string job = read_slowly(dir.path("printer"), 100000, run.pid, signal);
        auto ending = run.wait_for_end();
        EXPECT_EQ(ending.signal, 0) << name;
        EXPECT_EQ(ending.status, 0) << name;
        EXPECT_EQ(read_file(dir.path("err")), "") << name;
        EXPECT_TRUE(read_file(dir.path("out")).ends_with("Thanks!")) << name;
        EXPECT_TRUE(testing::same_bytes(job, read_file(dir.path("whole.ps")))) << name;
    }
}

TEST(interruption, ends_a_wait_for_more_input_at_once)
{
    // Text that comes slowly, from a pipe or a terminal: a signal while
    // quillset waits for more cuts the job there, not when more text comes.
    temp_dir dir;
    std::string input = dir.path("input");
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    // Opened for reading and writing, so that the open does not wait for
    // quillset; it holds the pipe open, so that quillset sees no end.
    int writer = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::write(writer, "Hello\r\n", 7), 7);
    running_quillset run(dir, "-", "", input);
    ASSERT_GT(run.pid, 0);
    while (read_file(dir.path("out")).empty() || !run.asleep())
        ASSERT_FALSE(run.ended_within(std::chrono::milliseconds(10))) << read_file(dir.path("err"));
    ::kill(run.pid, SIGINT);
    // A wait that the signal does not end would end only with the input.
    EXPECT_TRUE(run.ended_within(std::chrono::seconds(3)));
    ::close(writer);
    EXPECT_EQ(run.end_signal(), SIGINT);
    EXPECT_EQ(read_file(dir.path("err")),
              "quillset: interrupted by SIGINT: the job on LPT1 (" + dir.path("printer") +
                  ") was cut short, and closed so that the printer prints what it got\n");
    EXPECT_EQ(read_file(dir.path("out")), banner + "-\n");
    std::string job = read_file(dir.path("printer"));
    EXPECT_TRUE(job.starts_with("\x04/Courier findfont 12 scalefont setfont")) << job;
    EXPECT_NE(job.find("(Hello) show"), std::string::npos) << job;
    EXPECT_TRUE(job.ends_with("showpage\n\r\x04")) << job;
}

TEST(interruption, ends_a_wait_for_a_fifo_reader_at_once_and_says_nothing_was_sent)
{
    // No program reads the FIFO yet: quillset waits for one, and a signal
    // there has no job to close.
    temp_dir dir;
    std::string notes = dir.write("notes.txt", "Hello\r\n");
    ASSERT_EQ(::mkfifo(dir.path("printer").c_str(), 0600), 0);
    running_quillset run(dir, notes);
    ASSERT_GT(run.pid, 0);
    while (!run.catches(SIGINT) || !run.asleep())
        ASSERT_FALSE(run.ended_within(std::chrono::milliseconds(10))) << read_file(dir.path("err"));
    ::kill(run.pid, SIGINT);
    EXPECT_TRUE(run.ended_within(std::chrono::seconds(2)));
    EXPECT_EQ(run.end_signal(), SIGINT);
    EXPECT_EQ(read_file(dir.path("err")),
              "quillset: interrupted by SIGINT before anything was sent to LPT1 (" +
                  dir.path("printer") + ")\n");
    EXPECT_EQ(read_file(dir.path("out")), "");
}

TEST(interruption, tells_of_a_signal_that_came_once_the_job_was_all_sent)
{
    // The whole text is converted into the port's buffer, which then waits
    // for a slow printer; a signal there cuts nothing, and the run says so.
    temp_dir dir;
    std::string text;
    for (int line = 0; line < 300; ++line)
        text += "line " + std::to_string(line) + "\r\n";
    std::string notes = dir.write("notes.txt", text);
    ASSERT_EQ(::mkfifo(dir.path("printer").c_str(), 0600), 0);
    int fd = ::open(dir.path("printer").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_EQ(::fcntl(fd, F_SETPIPE_SZ, 4096), 4096);
    running_quillset run(dir, notes);
    ASSERT_GT(run.pid, 0);
    for (int queued = 0; queued < 4096;) {
        ASSERT_FALSE(run.ended_within(std::chrono::milliseconds(10))) << read_file(dir.path("err"));
        ASSERT_EQ(::ioctl(fd, FIONREAD, &queued), 0);
    }
    ::kill(run.pid, SIGTERM);
    std::string job;
    char chunk[4096];
    while (!job.ends_with("showpage\n\r\x04")) {
        pollfd readable = {fd, POLLIN, 0};
        ASSERT_EQ(::poll(&readable, 1, 5000), 1) << "the job stopped after " << job.size();
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0)
            job.append(chunk, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(run.end_signal(), SIGTERM);
    ::close(fd);
    EXPECT_EQ(read_file(dir.path("err")), "quillset: interrupted by SIGTERM after the whole job "
                                          "reached LPT1 (" +
                                              dir.path("printer") + ")\n");
    EXPECT_EQ(read_file(dir.path("out")), banner + notes + "\n");
    ASSERT_GT(job.size(), 4096u);
    ASSERT_LT(job.size(), 65536u) << "the job does not fit in the port's buffer";
    EXPECT_NE(job.find("(line 299) show"), std::string::npos);
}

}  // namespace
}  // namespace quillset
