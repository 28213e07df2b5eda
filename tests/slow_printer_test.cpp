// End-to-end runs of the built program with printers that take their time:
// a FIFO's reader or a network printer that reads a few bytes at a time, one
// that resets the connection once it has the job, and a FIFO that no program
// reads yet. Each printer must get the job once and whole, or the run must
// fail without a byte sent, and the run must say which.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "tests/bytes.h"
#include "tests/messages.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"
#include "tests/unanswering_printer.h"

namespace quillset {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::read_file;
using testing::same_bytes;
using testing::temp_dir;

using testing::banner_start;
using testing::closing;

// A text of lines whose job is about job_size bytes, and that job, as
// quillset writes it into a file.
struct sample {
    sample(const temp_dir& dir, std::size_t job_size)
    {
        std::string text;
        for (int line = 0; text.size() < job_size / 2; ++line)
            text += "line " + std::to_string(line) + " of a job for a slow printer\r\n";
        path = dir.write("notes.txt", text);
        auto made = testing::run_program(QUILLSET_BINARY, {path},
                                         {{"QUILLSET_LPT1", dir.path("job.ps")}, {"LC_ALL", "C"}});
        EXPECT_EQ(made.status, 0) << made.err;
        job = read_file(dir.path("job.ps"));
    }
    std::string path;
    std::string job;
};

// Starts quillset on file with LPT1 leading to port and the stall limit at
// limit_s, and waits for its end.
struct quillset_run {
    quillset_run(const temp_dir& dir, const std::string& file, const std::string& port, int limit_s)
    {
        std::map<std::string, std::string> env = {
            {"LC_ALL", "C"},
            {"QUILLSET_LPT1", port},
            {"QUILLSET_STALL_LIMIT", std::to_string(limit_s)}};
        pid = testing::start_program(QUILLSET_BINARY, {file}, env, "/dev/null", dir.path("out"),
                                     dir.path("err"));
        out_path = dir.path("out");
        err_path = dir.path("err");
    }
    // The exit status, or -1 if it did not exit.
    int wait_for_status()
    {
        int wait_status = 0;
        if (pid < 0 || ::waitpid(pid, &wait_status, 0) != pid || !WIFEXITED(wait_status))
            return -1;
        return WEXITSTATUS(wait_status);
    }
    std::string out() const { return read_file(out_path); }
    std::string err() const { return read_file(err_path); }

    pid_t pid = -1;
    std::string out_path;
    std::string err_path;
};

// Reads fd, which is non-blocking, until its writer closes it: step bytes
// every 100 ms for slow_for, then as fast as it comes.
std::string read_slowly(int fd, std::size_t step, milliseconds slow_for)
{
    std::string received;
    char chunk[65536];
    auto slow_until = steady_clock::now() + slow_for;
    for (;;) {
        bool slow = steady_clock::now() < slow_until;
        pollfd readable = {fd, POLLIN, 0};
        if (::poll(&readable, 1, 10000) != 1)
            break;  // the writer is gone for good: the test fails on what is missing
        ssize_t got = ::read(fd, chunk, slow ? step : sizeof chunk);
        if (got == 0)
            break;
        if (got > 0)
            received.append(chunk, static_cast<std::size_t>(got));
        if (slow)
            std::this_thread::sleep_for(milliseconds(100));
    }
    return received;
}

// A pipe of one page frees room for more only once its reader has taken a
// whole page, 20 s at this pace: every byte the reader takes must count, or
// quillset gives up on a printer that is reading.
TEST(slow_printer, waits_for_a_fifo_reader_that_takes_a_few_bytes_at_a_time)
{
    temp_dir dir;
    sample notes(dir, 8000);
    std::string printer = dir.path("printer");
    ASSERT_EQ(::mkfifo(printer.c_str(), 0600), 0);
    int reader = ::open(printer.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
    quillset_run run(dir, notes.path, printer, 2);
    ASSERT_GT(run.pid, 0);
    std::string received = read_slowly(reader, 20, milliseconds(4000));
    ::close(reader);
    EXPECT_EQ(run.wait_for_status(), 0);
    EXPECT_EQ(run.err(), "");
    EXPECT_EQ(run.out(), banner_start + notes.path + "\n" + closing);
    EXPECT_TRUE(same_bytes(received, notes.job));
}

// A listening socket on loopback with a small receive buffer, standing in
// for a network printer.
struct loopback_printer {
    loopback_printer()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int buffer = 2048;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(fd, 1);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        target = "socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~loopback_printer() { ::close(fd); }
    // The connection quillset makes, non-blocking; -1 if none comes within
    // 10 s.
    int accept_one() const
    {
        pollfd waiting = {fd, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1)
            return -1;
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    }
    int fd;
    std::string target;
};

void reset(int peer)
{
    linger abort = {1, 0};  // close with a reset, not an orderly end
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(peer);
}

// A network printer whose buffer is full acknowledges more only as the
// buffer empties; this one reads 4,000 bytes a second, so that the job
// takes twice the limit.
TEST(slow_printer, waits_for_a_network_printer_that_reads_slowly)
{
    temp_dir dir;
    sample notes(dir, 16000);
    loopback_printer printer;
    std::string received;
    std::thread reader([&] {
        int peer = printer.accept_one();
        received = read_slowly(peer, 400, milliseconds(60000));
        ::close(peer);
    });
    quillset_run run(dir, notes.path, printer.target, 2);
    EXPECT_EQ(run.wait_for_status(), 0);
    reader.join();
    EXPECT_EQ(run.err(), "");
    EXPECT_EQ(run.out(), banner_start + notes.path + "\n" + closing);
    EXPECT_TRUE(same_bytes(received, notes.job));
}

// A printer that acknowledged every byte has the job, whatever it does with
// the connection then: failing the run would have the job printed twice. One
// that resets it before has not, and the run fails.
TEST(slow_printer, prints_once_on_a_network_printer_that_resets_once_it_has_the_job)
{
    temp_dir dir;
    sample notes(dir, 60000);
    struct {
        const char* name;
        std::size_t reads;  // bytes it reads before the reset; 0: the whole job
        int status;
        std::string before_port;  // the message on standard error, around the port
        std::string after_port;
    } cases[] = {
        {"reads the whole job, then resets", 0, 0,
         "quillset: ", " took the whole job, then reset the connection\n"},
        {"resets after 1000 bytes", 1000, 1, "quillset: printing on ",
         " failed: Connection reset by peer\n"},
    };
    for (const auto& c : cases) {
        loopback_printer printer;
        std::string received;
        std::thread take([&] {
            int peer = printer.accept_one();
            char chunk[4096];
            while (c.reads == 0 || received.size() < c.reads) {
                pollfd readable = {peer, POLLIN, 0};
                ssize_t got = ::poll(&readable, 1, 10000) == 1 ? ::read(peer, chunk, 1000) : 0;
                if (got == 0)
                    break;
                if (got > 0)
                    received.append(chunk, static_cast<std::size_t>(got));
            }
            // A printer that read the job answers, which acknowledges the
            // end of it, then resets.
            if (c.reads == 0)
                ::send(peer, "%%[ status: idle ]%%\n", 21, MSG_NOSIGNAL);
            reset(peer);
        });
        quillset_run run(dir, notes.path, printer.target, 10);
        int status = run.wait_for_status();
        take.join();
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(run.err(), c.before_port + "LPT1 (" + printer.target + ")" + c.after_port)
            << c.name;
        if (c.status == 0) {
            EXPECT_EQ(run.out(), banner_start + notes.path + "\n" + closing) << c.name;
            EXPECT_TRUE(same_bytes(received, notes.job)) << c.name;
        } else {
            EXPECT_EQ(run.out(), banner_start + notes.path + "\n") << c.name;
            EXPECT_TRUE(same_bytes(received, notes.job.substr(0, received.size()))) << c.name;
            EXPECT_LT(received.size(), notes.job.size()) << c.name;
        }
    }
}

// quillset opens a FIFO once a program reads it, and gives up at the limit
// on one that nobody reads, before a byte is sent.
TEST(slow_printer, waits_for_a_program_to_read_a_fifo_until_the_limit)
{
    temp_dir dir;
    sample notes(dir, 8000);
    std::string printer = dir.path("printer");
    ASSERT_EQ(::mkfifo(printer.c_str(), 0600), 0);

    auto started = steady_clock::now();
    quillset_run unread(dir, notes.path, printer, 1);
    EXPECT_EQ(unread.wait_for_status(), 1);
    EXPECT_GE(steady_clock::now() - started, milliseconds(1000));
    EXPECT_EQ(unread.err(), "quillset: cannot open LPT1 (" + printer +
                                "): no program opened it for reading in 1 s\n"
                                "quillset: nothing was sent: start the program that reads it, "
                                "then print again\n");
    EXPECT_EQ(unread.out(), "");

    quillset_run run(dir, notes.path, printer, 3);
    ASSERT_GT(run.pid, 0);
    std::this_thread::sleep_for(milliseconds(1500));
    int reader = ::open(printer.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string received = read_slowly(reader, 0, milliseconds(0));
    ::close(reader);
    EXPECT_EQ(run.wait_for_status(), 0);
    EXPECT_EQ(run.err(), "");
    EXPECT_EQ(run.out(), banner_start + notes.path + "\n" + closing);
    EXPECT_TRUE(same_bytes(received, notes.job));
}

// A network printer that answers no connection is given up on at the stall
// limit, however short, not after a time of its own.
TEST(slow_printer, gives_up_at_the_limit_on_a_network_printer_that_answers_no_connection)
{
    temp_dir dir;
    sample notes(dir, 8000);
    testing::unanswering_printer printer;
    quillset_run run(dir, notes.path, printer.target(), 1);
    EXPECT_EQ(run.wait_for_status(), 1);
    EXPECT_EQ(run.err(), "quillset: cannot open LPT1 (" + printer.target() +
                             "): the printer has not answered the connection for 1 s\n"
                             "quillset: set QUILLSET_LPT1 to cups: or cups:QUEUE (a CUPS "
                             "queue), a device, a file or socket://HOST[:PORT] to print "
                             "elsewhere\n");
    EXPECT_EQ(run.out(), "");
}

// A file cut short while its job is on its way to a printer that reads
// slowly: on threads (a file of 4 MB or more) and on one, the job is closed
// where the file changed, and the run says so and fails.
TEST(slow_printer, tells_of_a_file_cut_short_while_its_job_is_read)
{
    for (const char* threads : {"", "1"}) {
        SCOPED_TRACE(std::string("QUILLSET_THREADS=") + threads);
        temp_dir dir;
        std::string text;
        for (int line = 0; text.size() < (std::size_t{9} << 19); ++line)
            text += "line " + std::to_string(line) + " of a text that changes as it prints\r\n";
        const std::string path = dir.write("notes.txt", text);
        const std::string printer = dir.path("printer");
        ASSERT_EQ(::mkfifo(printer.c_str(), 0600), 0);
        const int reader = ::open(printer.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        std::map<std::string, std::string> env = {
            {"LC_ALL", "C"}, {"QUILLSET_LPT1", printer}, {"QUILLSET_THREADS", threads}};
        const pid_t pid = testing::start_program(QUILLSET_BINARY, {path}, env, "/dev/null",
                                                 dir.path("out"), dir.path("err"));
        ASSERT_GT(pid, 0);
        // The FIFO holds the job back: what has come is a small piece of it.
        std::string received;
        char chunk[65536];
        while (received.size() < sizeof chunk) {
            pollfd readable = {reader, POLLIN, 0};
            ASSERT_EQ(::poll(&readable, 1, 10000), 1);
            const ssize_t got = ::read(reader, chunk, sizeof chunk);
            ASSERT_GT(got, 0);
            received.append(chunk, static_cast<std::size_t>(got));
        }
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(text.size() / 2)), 0);
        received += read_slowly(reader, sizeof chunk, milliseconds(0));
        ::close(reader);
        int wait_status = 0;
        ASSERT_EQ(::waitpid(pid, &wait_status, 0), pid);
        EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 1) << wait_status;
        const std::string err = read_file(dir.path("err"));
        const std::string said =
            "quillset: " + path + " changed while it was printed; the job was cut short at page ";
        EXPECT_TRUE(err.starts_with(said) && err.ends_with("\n") && err.size() > said.size() + 1 &&
                    err.find_first_not_of("0123456789", said.size()) == err.size() - 1)
            << err;
        EXPECT_TRUE(received.ends_with("showpage\n\r\x04")) << testing::visible(
            received.substr(received.size() - std::min<std::size_t>(received.size(), 40)));
        EXPECT_LT(received.size(), text.size());
    }
}

}  // namespace
}  // namespace quillset
