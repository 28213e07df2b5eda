#include "printer/port.h"

#include "printer/port_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/major.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/bytes.h"
#include "tests/changed_calls.h"
#include "tests/memory_channel.h"
#include "tests/temp_dir.h"
#include "tests/unanswering_printer.h"

namespace quillset {
namespace {

using testing::read_file;
using testing::same_bytes;
using testing::temp_dir;

// A job of at least size bytes; by default large enough to pass through the
// port's buffer several times.
std::string sample_job(std::size_t size = 200000)
{
    std::string job;
    for (int i = 0; job.size() < size; ++i)
        job += "line " + std::to_string(i) + "\n\r";
    return job;
}

channel_failure send_job(port_channel& channel, const std::string& job)
{
    printer_port port(channel);
    send_string(job.substr(0, 10), port);
    for (char c : job.substr(10))
        print_byte(port, static_cast<unsigned char>(c));
    return finish_port(port);
}

port_address file_address(const std::string& path) { return {"LPT1", path, true}; }

TEST(port, leads_each_port_to_its_variable_or_its_default_device)
{
    ::unsetenv("QUILLSET_LPT1");
    ::setenv("QUILLSET_LPT2", "", 1);
    ::setenv("QUILLSET_LPT3", "socket://printer", 1);
    auto lpt1 = address_of_port(0);
    auto lpt2 = address_of_port(1);
    auto lpt3 = address_of_port(2);
    EXPECT_EQ(lpt1.name + " " + lpt1.target, "LPT1 /dev/lp0");
    EXPECT_EQ(lpt2.name + " " + lpt2.target, "LPT2 /dev/lp1");
    EXPECT_EQ(lpt3.name + " " + lpt3.target, "LPT3 socket://printer");
    EXPECT_FALSE(lpt1.configured);
    EXPECT_TRUE(lpt3.configured);
    ::unsetenv("QUILLSET_LPT2");
    ::unsetenv("QUILLSET_LPT3");
}

TEST(port, writes_a_regular_file_whole_and_truncates_it_first)
{
    temp_dir dir;
    std::string path = dir.write("lpt1.ps", std::string(500000, 'x'));
    auto opened = open_channel(file_address(path));
    ASSERT_TRUE(opened.channel) << opened.failure.reason;
    std::string job = sample_job();
    EXPECT_EQ(send_job(*opened.channel, job).reason, "");
    EXPECT_TRUE(same_bytes(read_file(path), job));
}

TEST(port, never_creates_a_missing_default_device)
{
    temp_dir dir;
    auto opened = open_channel({"LPT1", dir.path("lp0"), false});
    EXPECT_FALSE(opened.channel);
    EXPECT_EQ(opened.failure.error, ENOENT);
    EXPECT_EQ(opened.failure.reason, "No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(dir.path("lp0")));
}

TEST(port, reports_a_full_device_when_the_job_ends)
{
    auto opened = open_channel(file_address("/dev/full"));
    ASSERT_TRUE(opened.channel) << opened.failure.reason;
    EXPECT_EQ(send_job(*opened.channel, sample_job()).error, ENOSPC);
}

// The port opens on a pipe's writing end, which fstat makes out to be the
// kind of file at hand; the flags of the open are kept.
int pipe_writer = -1;
mode_t pretended_mode = 0;
dev_t pretended_device = 0;
int open_flags = 0;

int open_pipe_writer(const char*, int flags, mode_t)
{
    open_flags = flags;
    return pipe_writer;
}

int pretend_kind(int fd, struct stat* status)
{
    int result = ::fstat(fd, status);
    status->st_mode = pretended_mode | 0600;
    status->st_rdev = pretended_device;
    return result;
}

const system_calls& pretended_files()
{
    static const system_calls calls = testing::changed_calls([](system_calls& changed) {
        changed.open = open_pipe_writer;
        changed.fstat = pretend_kind;
    });
    return calls;
}

// A printer out of paper makes a parallel port's driver fail a write that
// does not block at once; on the other devices and FIFOs the port waits
// without blocking, and so can tell of a printer that takes nothing. No open
// blocks: a FIFO would wait there for its reader, a terminal for its line.
TEST(port, waits_without_blocking_on_every_device_but_a_parallel_port)
{
    struct {
        const char* name;
        mode_t mode;
        dev_t device;
        bool blocking;
    } cases[] = {
        {"a parallel port", S_IFCHR, makedev(LP_MAJOR, 0), true},
        {"a USB printer", S_IFCHR, makedev(USB_CHAR_MAJOR, 0), false},
        {"a terminal", S_IFCHR, makedev(136, 3), false},
        {"a FIFO", S_IFIFO, 0, false},
        {"a regular file", S_IFREG, 0, true},
    };
    for (const auto& c : cases) {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        pipe_writer = ends[1];
        pretended_mode = c.mode;
        pretended_device = c.device;
        open_flags = 0;
        auto opened = open_channel({"LPT1", "/dev/printer", false}, pretended_files());
        ASSERT_TRUE(opened.channel) << c.name << ": " << opened.failure.reason;
        EXPECT_NE(open_flags & O_NONBLOCK, 0) << c.name;
        EXPECT_EQ((::fcntl(ends[1], F_GETFL) & O_NONBLOCK) == 0, c.blocking) << c.name;
        opened.channel.reset();
        ::close(ends[0]);
    }
}

// Records the notices a channel gives while its printer takes nothing.
void record_notice(void* context, const std::string& words)
{
    static_cast<std::vector<std::string>*>(context)->push_back(words);
}

channel_settings waiting(int notice_ms, int limit_ms, std::vector<std::string>& notices)
{
    return {{},
            {std::chrono::milliseconds(notice_ms),
             std::chrono::milliseconds(limit_ms),
             {nullptr, &notices, record_notice}}};
}

TEST(port, delivers_the_job_whole_through_a_fifo_whose_reader_pauses)
{
    temp_dir dir;
    std::string path = dir.path("printer");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        std::ifstream in(path, std::ios::binary);
        received.resize(4096);
        in.read(received.data(), 4096);
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        received.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    std::vector<std::string> notices;
    auto opened =
        open_channel(file_address(path), real_system_calls(), waiting(600, 3000, notices));
    ASSERT_TRUE(opened.channel) << opened.failure.reason;
    std::string job = sample_job();
    EXPECT_EQ(send_job(*opened.channel, job).reason, "");
    reader.join();
    EXPECT_TRUE(same_bytes(received, job));
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0], "it has read nothing for 1 s");
}

// A FIFO that no program reads yet is opened once one does, however long
// before the limit that takes; the wait is told of, and given up on at the
// limit without a byte sent.
TEST(port, waits_for_a_program_to_read_a_fifo)
{
    struct {
        const char* name;
        int reader_after_ms;  // -1: no reader comes
        std::string reason;
    } cases[] = {
        {"a reader after 700 ms", 700, ""},
        {"no reader", -1, "no program opened it for reading in 1 s"},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        std::string path = dir.path("printer");
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        std::string received;
        std::thread reader([&] {
            if (c.reader_after_ms < 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(c.reader_after_ms));
            std::ifstream in(path, std::ios::binary);
            received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        });
        std::vector<std::string> notices;
        auto opened =
            open_channel(file_address(path), real_system_calls(), waiting(300, 1000, notices));
        EXPECT_EQ(opened.failure.reason, c.reason) << c.name;
        ASSERT_FALSE(notices.empty()) << c.name;
        EXPECT_EQ(notices[0], "no program reads it yet") << c.name;
        std::string job = sample_job();
        if (opened.channel) {
            EXPECT_EQ(send_job(*opened.channel, job).reason, "") << c.name;
        } else {
            EXPECT_EQ(opened.failure.error, ETIMEDOUT) << c.name;
            EXPECT_EQ(opened.failure.hint,
                      "nothing was sent: start the program that reads it, then print again");
        }
        reader.join();
        EXPECT_TRUE(same_bytes(received, opened.channel ? job : "")) << c.name;
    }
}

TEST(port, sends_a_string_longer_than_its_buffer_whole)
{
    std::string text;
    for (int i = 0; text.size() < 200000; ++i)
        text += static_cast<char>(i * 7 % 251);
    memory_channel channel;
    printer_port port(channel);
    send_string("(", port);
    send_string(text, port);
    send_string(") show", port);
    EXPECT_EQ(finish_port(port).reason, "");
    EXPECT_TRUE(same_bytes(channel.job, "(" + text + ") show"));
}

TEST(port, reserves_room_only_up_to_the_end_of_its_buffer_and_sends_what_was_committed)
{
    memory_channel channel;
    printer_port port(channel);
    const std::string head(port_buffer_bytes - 5, 'h');
    send_string(head, port);
    EXPECT_EQ(reserve(port, 6), nullptr);
    unsigned char* room = reserve(port, 5);
    ASSERT_NE(room, nullptr);
    std::memcpy(room, "abcde", 5);
    commit(port, room + 3);  // only "abc" counts
    send_string("xyz", port);
    EXPECT_EQ(finish_port(port).reason, "");
    EXPECT_TRUE(same_bytes(channel.job, head + "abcxyz"));
}

// A channel that fails once it has taken a given number of bytes, to show
// that the port keeps the first failure and stops sending.
class failing_channel : public memory_channel {
public:
    channel_failure send(const unsigned char* data, std::size_t size) override
    {
        ++sends;
        if (job.size() + size > limit)
            return system_failure(EIO);
        return memory_channel::send(data, size);
    }
    std::size_t limit = port_buffer_bytes * 3 / 2;
    int sends = 0;
};

TEST(port, keeps_the_first_failure_and_sends_nothing_after_it)
{
    failing_channel channel;
    std::string job = sample_job();
    EXPECT_EQ(send_job(channel, job).error, EIO);
    EXPECT_EQ(channel.sends, 2);
    EXPECT_EQ(job.compare(0, channel.job.size(), channel.job), 0);
}

// Small socket buffers on both ends, so that a printer's pace shows within a
// job of a few tens of kilobytes instead of megabytes.
constexpr int socket_buffer = 4096;

int connect_with_small_buffer(int fd, const sockaddr* address, socklen_t length)
{
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &socket_buffer, sizeof socket_buffer);
    return ::connect(fd, address, length);
}

const system_calls& small_buffers()
{
    static const system_calls calls = testing::changed_calls(
        [](system_calls& changed) { changed.connect = connect_with_small_buffer; });
    return calls;
}

// A listening socket on loopback, standing in for a network printer.
struct loopback_printer {
    loopback_printer()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &socket_buffer, sizeof socket_buffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 1);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        target = "socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~loopback_printer()
    {
        if (fd >= 0)
            ::close(fd);
    }
    opened_channel open(const channel_settings& settings = {},
                        const system_calls& sys = small_buffers()) const
    {
        return open_channel({"LPT1", target, true}, sys, settings);
    }
    int fd;
    std::string target;
};

// How a printer reads its job: as fast as it can, or a few bytes every
// 100 ms; it may pause once, or stop for good, after some bytes.
struct reading {
    std::size_t per_tick = 0;  // 0: as fast as it can
    std::size_t pause_after = std::numeric_limits<std::size_t>::max();
    std::chrono::milliseconds pause{0};
    bool stops = false;       // after pause_after, it reads nothing until gone
    bool keeps_open = false;  // after the job, it keeps the connection until gone
};

// Accepts one connection and reads it to its end as how says; answers with a
// status line, as printers may, and closes. Tells in reset whether the
// connection ended in a reset instead of an orderly close.
std::string take_job(const loopback_printer& printer, const reading& how,
                     const std::atomic<bool>& gone, bool* reset = nullptr)
{
    std::string received;
    int peer = ::accept(printer.fd, nullptr, nullptr);
    char chunk[2048];
    std::size_t want = how.per_tick == 0 ? sizeof chunk : std::min(how.per_tick, sizeof chunk);
    ssize_t got;
    for (; (got = ::read(peer, chunk, want)) > 0;) {
        std::size_t before = received.size();
        received.append(chunk, static_cast<std::size_t>(got));
        if (before < how.pause_after && received.size() >= how.pause_after) {
            while (how.stops && !gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(how.pause);
        }
        if (how.per_tick != 0 && received.size() / how.per_tick != before / how.per_tick)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (reset != nullptr)
        *reset = got < 0 && errno == ECONNRESET;
    ::send(peer, "%%[ status: idle ]%%\n", 21, MSG_NOSIGNAL);  // the connection may be reset
    while (how.keeps_open && !gone)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(peer);
    return received;
}

// Sends job to a printer that reads it as how says; returns the failure,
// and what the printer got in received.
channel_failure print_on(const reading& how, const std::string& job,
                         const channel_settings& settings, std::string& received,
                         const system_calls& sys = small_buffers())
{
    loopback_printer printer;
    std::atomic<bool> gone = false;
    std::thread reader([&] { received = take_job(printer, how, gone); });
    auto opened = printer.open(settings, sys);
    channel_failure error = opened.channel ? send_job(*opened.channel, job) : opened.failure;
    gone = true;
    reader.join();
    return error;
}

// Sends a job to a printer that reads it as how says, with a notice due
// after 400 ms and the limit at 800 ms: the printer must get it all, and
// the user no notice.
void expect_taken_at_its_pace(const char* name, const reading& how, const system_calls& sys)
{
    std::string job = sample_job(60000);
    std::vector<std::string> notices;
    std::string received;
    EXPECT_EQ(print_on(how, job, waiting(400, 800, notices), received, sys).reason, "") << name;
    EXPECT_TRUE(same_bytes(received, job)) << name;
    EXPECT_TRUE(notices.empty()) << name;
}

// A printer that takes the job at its own pace gets all of it, however long
// that takes: the limit counts from its last progress, not from the start or
// the end of the job.
TEST(port, sends_the_job_to_a_network_printer_at_its_own_pace)
{
    expect_taken_at_its_pace("takes it at once", {}, small_buffers());
    expect_taken_at_its_pace("reads 40 KB/s, the job taking longer than the limit", {4000},
                             small_buffers());
}

// The system's own buffers take the whole job at once: then only the
// acknowledgements show that the printer takes it.
TEST(port, waits_as_long_as_a_network_printer_acknowledges_a_job_that_is_all_sent)
{
    expect_taken_at_its_pace("reads 40 KB/s", {4000}, real_system_calls());
}

TEST(port, tells_of_a_network_printer_that_takes_nothing_and_gives_up_at_the_limit)
{
    std::string job = sample_job(60000);
    struct {
        const char* name;
        reading how;
        int limit_ms;
        std::string reason;
    } cases[] = {
        {"pauses half way", {0, 30000, std::chrono::milliseconds(1000)}, 3000, ""},
        {"stops half way",
         {0, 30000, {}, true},
         1000,
         "the printer has acknowledged nothing for 1 s"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> notices;
        std::string received;
        channel_failure failure = print_on(c.how, job, waiting(300, c.limit_ms, notices), received);
        EXPECT_EQ(failure.reason, c.reason) << c.name;
        EXPECT_EQ(failure.error, c.reason.empty() ? 0 : ETIMEDOUT) << c.name;
        EXPECT_FALSE(notices.empty()) << c.name;
        if (c.reason.empty()) {
            EXPECT_TRUE(same_bytes(received, job)) << c.name;
        }
    }
}

// Once the user is told that the job failed, the printer must not print it
// after all from the bytes still on their way: the connection is reset,
// whether the job was given up on while it was sent or once it all was.
TEST(port, drops_a_job_it_gave_up_on)
{
    struct {
        const char* name;
        const system_calls& sys;
    } cases[] = {
        {"while it is sent", small_buffers()},
        {"while the system's buffers hold it all", real_system_calls()},
    };
    for (const auto& c : cases) {
        loopback_printer printer;
        std::atomic<bool> gone = false;
        std::string received;
        bool reset = false;
        std::thread reader([&] { received = take_job(printer, {0, 1, {}, true}, gone, &reset); });
        std::vector<std::string> notices;
        auto opened = printer.open(waiting(10000, 500, notices), c.sys);
        ASSERT_TRUE(opened.channel) << c.name << ": " << opened.failure.reason;
        std::string job = sample_job(60000);
        EXPECT_EQ(send_job(*opened.channel, job).error, ETIMEDOUT) << c.name;
        gone = true;
        reader.join();
        EXPECT_TRUE(reset) << c.name;
        EXPECT_LT(received.size(), job.size()) << c.name;
    }
}

// A run cut short shortens the limit of a wait already under way.
TEST(port, gives_up_on_a_stalled_printer_once_the_limit_is_cut)
{
    loopback_printer printer;
    std::atomic<bool> gone = false;
    std::thread reader([&] { take_job(printer, {0, 1, {}, true}, gone); });
    std::vector<std::string> notices;
    auto opened = printer.open(waiting(10000, 600000, notices));
    ASSERT_TRUE(opened.channel) << opened.failure.reason;
    std::thread cut([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cut_stall_limit(1);
    });
    printer_port port(*opened.channel);
    send_string(sample_job(60000), port);
    channel_failure failure = finish_port(port);
    cut.join();
    restore_stall_limit();
    gone = true;
    reader.join();
    EXPECT_EQ(failure.reason, "the printer has acknowledged nothing for 1 s");
}

// A printer that has every byte and keeps the connection open has the job.
TEST(port, is_done_with_a_network_printer_that_has_the_job_and_stays_silent)
{
    std::string job = sample_job(60000);
    std::vector<std::string> notices;
    std::string received;
    reading keeps_open;
    keeps_open.keeps_open = true;
    EXPECT_EQ(print_on(keeps_open, job, waiting(10000, 600000, notices), received).reason, "");
    EXPECT_TRUE(same_bytes(received, job));
}

// Printers that drop the job: before any of it, while it is being sent, or
// once it has all been sent, when only the wait after the job can tell. Each
// resets the connection before it has acknowledged every byte; one that
// resets it once it has, has the job. A printer whose buffers take a whole
// job cannot be told from one that printed it, so each job here is larger
// than the printer's buffers.
TEST(port, reports_a_network_printer_that_drops_the_job)
{
    // A printer that closes before the job reaches it makes the writes after
    // its reset fail with EPIPE, whose signal run() ignores, as here.
    std::signal(SIGPIPE, SIG_IGN);
    auto reset = [](int peer) {
        linger abort = {1, 0};  // close with a reset, not an orderly end
        ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(peer);
    };
    std::string received;
    struct {
        const char* name;
        std::string job;
        std::function<void(int)> printer;
        const system_calls& sys;
        bool printed;
    } cases[] = {
        {"closes without reading", sample_job(), ::close, small_buffers(), false},
        {"resets half way", sample_job(),
         [&](int peer) {
             char chunk[1000];
             ::read(peer, chunk, sizeof chunk);
             reset(peer);
         },
         small_buffers(), false},
        {"reads 100 bytes and resets 200 ms later, the job all sent", sample_job(60000),
         [&](int peer) {
             char chunk[100];
             ::read(peer, chunk, sizeof chunk);
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             reset(peer);
         },
         real_system_calls(), false},
        {"reads the whole job, answers and resets", sample_job(60000),
         [&](int peer) {
             char chunk[4096];
             for (ssize_t got; (got = ::read(peer, chunk, sizeof chunk)) > 0;)
                 received.append(chunk, static_cast<std::size_t>(got));
             // The answer acknowledges the end of the job, which the system
             // would otherwise acknowledge a moment later, after the reset.
             ::send(peer, "%%[ status: idle ]%%\n", 21, MSG_NOSIGNAL);
             reset(peer);
         },
         small_buffers(), true},
    };
    for (const auto& c : cases) {
        received.clear();
        loopback_printer printer;
        std::thread drop([&] { c.printer(::accept(printer.fd, nullptr, nullptr)); });
        auto opened = printer.open({}, c.sys);
        ASSERT_TRUE(opened.channel) << opened.failure.reason;
        int error = send_job(*opened.channel, c.job).error;
        drop.join();
        if (c.printed) {
            EXPECT_EQ(error, 0) << c.name << ": " << std::strerror(error);
            EXPECT_EQ(opened.channel->receipt(), "took the whole job, then reset the connection");
            EXPECT_TRUE(same_bytes(received, c.job)) << c.name;
        } else {
            EXPECT_TRUE(error == ECONNRESET || error == EPIPE)
                << c.name << ": " << std::strerror(error);
            EXPECT_EQ(opened.channel->receipt(), "") << c.name;
        }
    }
}

// A printer that resets the connection right after the job's last byte, as
// soon as it has acknowledged every byte and before the job's end reaches
// it, has the job: failing it would have it printed twice.
TEST(port, holds_a_reset_right_after_the_last_byte_as_printed)
{
    loopback_printer printer;
    std::string job = sample_job(60000);
    std::string received;
    std::thread take([&] {
        int peer = ::accept(printer.fd, nullptr, nullptr);
        char chunk[4096];
        for (ssize_t got = 1; got > 0 && received.size() < job.size();)
            if ((got = ::read(peer, chunk, sizeof chunk)) > 0)
                received.append(chunk, static_cast<std::size_t>(got));
        // The answer acknowledges the last byte, which the reset does not.
        ::send(peer, "%%[ status: idle ]%%\n", 21, MSG_NOSIGNAL);
        linger abort = {1, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(peer);
    });
    auto opened = printer.open({}, real_system_calls());
    ASSERT_TRUE(opened.channel) << opened.failure.reason;
    channel_failure sent =
        opened.channel->send(reinterpret_cast<const unsigned char*>(job.data()), job.size());
    take.join();
    // The reset has come in before the job is ended on this side.
    channel_failure ended = opened.channel->finish();
    EXPECT_EQ(sent.reason, "");
    EXPECT_EQ(ended.reason, "");
    EXPECT_EQ(opened.channel->receipt(), "took the whole job, then reset the connection");
    EXPECT_TRUE(same_bytes(received, job));
}

TEST(port, refuses_unreachable_and_malformed_network_printers)
{
    std::string closed_port;
    {
        loopback_printer gone;
        closed_port = gone.target;
    }
    struct {
        std::string target;
        std::string reason;
    } cases[] = {
        {closed_port, "Connection refused"},
        {"socket://127.0.0.1:0", "not a printer address of the form socket://HOST[:PORT]"},
        {"socket://127.0.0.1:99999", "not a printer address of the form socket://HOST[:PORT]"},
        {"socket://::1:9100", "not a printer address of the form socket://HOST[:PORT]"},
        {"socket://[::1", "not a printer address of the form socket://HOST[:PORT]"},
        {"socket://[::1]9100", "not a printer address of the form socket://HOST[:PORT]"},
        {"socket://", "not a printer address of the form socket://HOST[:PORT]"},
        {"socket://no-such-printer.invalid", ""},
        // A printer's scheme in any case, but not well formed: never a file.
        {"socket:host", "not a printer address of the form socket://HOST[:PORT]"},
        {"Socket:/x", "not a printer address of the form socket://HOST[:PORT]"},
        {"ipp:/x", "not a printer address of the form ipp://HOST[:PORT]/PATH"},
        {"IPPS:printer", "not a printer address of the form ipps://HOST[:PORT]/PATH"},
    };
    for (const auto& c : cases) {
        auto opened = open_channel({"LPT1", c.target, true});
        EXPECT_FALSE(opened.channel) << c.target;
        EXPECT_FALSE(opened.failure.reason.empty()) << c.target;
        if (!c.reason.empty()) {
            EXPECT_EQ(opened.failure.reason, c.reason) << c.target;
        }
    }
}

TEST(port, reads_a_printer_s_scheme_in_any_case)
{
    struct {
        std::string target;
        bool spooled;
    } cases[] = {
        {"cups:office", true},        {"CUPS:", true},  {"ipp://printer/ipp", true},
        {"IPPS://printer/ipp", true}, {"Ipp:/x", true}, {"socket://printer", false},
        {"./cups:notes", false},      {"cups", false},  {"/dev/lp0", false},
        {"http://printer/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spooled({"LPT1", c.target, true}), c.spooled) << c.target;
}

TEST(port, shows_no_password_of_a_printer_s_address)
{
    struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"ipp://user:secret@printer/ipp/print", "ipp://user:***@printer/ipp/print"},
        {"IPPS://user:p@ss@printer:631/ipp", "IPPS://user:***@printer:631/ipp"},
        {"socket://user:secret@[::1]:9100", "socket://user:***@[::1]:9100"},
        {"lpadmin -p NAME -E -v ipp://u:pw@h/ipp -m everywhere, or ipps://v:w@k",
         "lpadmin -p NAME -E -v ipp://u:***@h/ipp -m everywhere, or ipps://v:***@k"},
        // Nothing to hide: no password, no user, no address.
        {"ipp://user@printer/ipp", "ipp://user@printer/ipp"},
        {"ipp://user:@printer/ipp", "ipp://user:@printer/ipp"},
        {"ipp://printer:631/ipp?a=b:c@d", "ipp://printer:631/ipp?a=b:c@d"},
        {"/tmp/a:b@c", "/tmp/a:b@c"},
        {"://a:b@c", "://a:b@c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(without_passwords(c.text), c.shown) << c.text;
}

// The port of the address the last connect was made to; that connect is
// refused, so nothing is sent anywhere.
int connected_port = 0;

int note_port_and_refuse(int, const sockaddr* address, socklen_t)
{
    connected_port = address->sa_family == AF_INET6
                         ? ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port)
                         : ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    errno = ECONNREFUSED;
    return -1;
}

TEST(port, connects_to_port_9100_unless_the_address_names_another)
{
    static const system_calls refusing = testing::changed_calls(
        [](system_calls& changed) { changed.connect = note_port_and_refuse; });
    struct {
        const char* target;
        int port;
    } cases[] = {
        {"socket://127.0.0.1", 9100},
        {"socket://127.0.0.1:631", 631},
        {"socket://[::1]", 9100},
        {"socket://[::1]:9101", 9101},
    };
    for (const auto& c : cases) {
        connected_port = 0;
        auto opened = open_channel({"LPT1", c.target, true}, refusing);
        EXPECT_EQ(opened.failure.reason, "Connection refused") << c.target;
        EXPECT_EQ(connected_port, c.port) << c.target;
    }
}

// Faults that the fake calls play once the whole job has been sent: the
// shutdown fails, getsockopt tells of an error pending on the socket, and
// TCP_INFO counts fewer bytes acknowledged than the printer did.
struct end_of_job_faults {
    int shutdown_error = 0;
    int pending_error = 0;
    std::uint64_t unacknowledged = 0;
    bool sent = false;  // the job is all sent: shutdown was called
};

end_of_job_faults end_faults;

int shutdown_failing_once(int fd, int how)
{
    end_faults.sent = true;
    if (end_faults.shutdown_error == 0)
        return ::shutdown(fd, how);
    errno = std::exchange(end_faults.shutdown_error, 0);
    return -1;
}

int pending_error_once(int fd, int level, int name, void* value, socklen_t* length)
{
    if (end_faults.sent && level == IPPROTO_TCP && name == TCP_INFO) {
        int result = ::getsockopt(fd, level, name, value, length);
        static_cast<tcp_info*>(value)->tcpi_bytes_acked -= end_faults.unacknowledged;
        return result;
    }
    if (!end_faults.sent || level != SOL_SOCKET || name != SO_ERROR ||
        end_faults.pending_error == 0)
        return ::getsockopt(fd, level, name, value, length);
    int pending = std::exchange(end_faults.pending_error, 0);
    std::memcpy(value, &pending, sizeof pending);
    *length = sizeof pending;
    return 0;
}

// A printer that takes every byte and keeps the connection open has the
// job (see above), unless the socket tells of an error meanwhile, such as
// an unreachable host or a reset before it acknowledged every byte.
TEST(port, fails_a_network_job_on_an_error_that_the_socket_tells_of_at_its_end)
{
    static const system_calls failing_at_end = testing::changed_calls(
        [](system_calls& changed) {
            changed.shutdown = shutdown_failing_once;
            changed.getsockopt = pending_error_once;
        },
        small_buffers());
    struct {
        const char* name;
        end_of_job_faults faults;
        int error;
    } cases[] = {
        {"an error while the printer acknowledges the job", {0, EHOSTUNREACH}, EHOSTUNREACH},
        {"a reset before every byte was acknowledged that fails the shutdown",
         {ENOTCONN, ECONNRESET, 1},
         ECONNRESET},
        {"a shutdown that fails alone", {ENOTCONN, 0}, ENOTCONN},
    };
    for (const auto& c : cases) {
        end_faults = c.faults;
        std::vector<std::string> notices;
        std::string received;
        reading keeps_open;
        keeps_open.keeps_open = true;
        channel_failure failure =
            print_on(keeps_open, sample_job(20000), waiting(10000, 600000, notices), received,
                     failing_at_end);
        EXPECT_EQ(failure.error, c.error) << c.name << ": " << failure.reason;
        EXPECT_EQ(failure.reason, std::strerror(c.error)) << c.name;
    }
    end_faults = {};
}

// How the waits for a connection end: -1, as the system says; 0, in a
// time-out, every time; otherwise failing once with that errno.
int connect_wait_fault = -1;

// A connect that is still under way when it returns, as across a network.
int connect_under_way(int fd, const sockaddr* address, socklen_t length)
{
    if (::connect(fd, address, length) < 0)
        return -1;
    errno = EINPROGRESS;
    return -1;
}

int poll_failing(pollfd* fds, nfds_t count, int timeout_ms)
{
    if (connect_wait_fault == 0) {
        ::poll(nullptr, 0, timeout_ms);
        return 0;
    }
    int fault = std::exchange(connect_wait_fault, -1);
    if (fault < 0)
        return ::poll(fds, count, timeout_ms);
    errno = fault;
    return -1;
}

// A connection that is not answered is waited for as the stall limit says,
// with notices; a signal during the wait does not end it.
TEST(port, gives_up_on_a_printer_that_does_not_answer_in_time_but_not_on_a_signal)
{
    static const system_calls slow_connect = testing::changed_calls([](system_calls& changed) {
        changed.connect = connect_under_way;
        changed.poll = poll_failing;
    });
    struct {
        const char* name;
        int fault;
        std::string reason;  // empty: the channel opens
    } cases[] = {
        {"no answer in time", 0, "the printer has not answered the connection for 1 s"},
        {"a signal during the wait", EINTR, ""},
    };
    for (const auto& c : cases) {
        loopback_printer printer;
        connect_wait_fault = c.fault;
        std::vector<std::string> notices;
        auto opened = printer.open(waiting(400, 1000, notices), slow_connect);
        connect_wait_fault = -1;
        EXPECT_EQ(opened.failure.reason, c.reason) << c.name;
        EXPECT_EQ(opened.failure.error, c.reason.empty() ? 0 : ETIMEDOUT) << c.name;
        EXPECT_EQ(opened.channel != nullptr, c.reason.empty()) << c.name;
        EXPECT_EQ(notices.empty(), c.reason.empty()) << c.name;
    }
}

TEST(port, tells_of_a_network_printer_that_answers_no_connection_and_gives_up_at_the_limit)
{
    testing::unanswering_printer silent;
    std::vector<std::string> notices;
    auto opened = open_channel({"LPT1", silent.target(), true}, real_system_calls(),
                               waiting(1000, 2000, notices));
    EXPECT_FALSE(opened.channel);
    EXPECT_EQ(opened.failure.error, ETIMEDOUT);
    EXPECT_EQ(opened.failure.reason, "the printer has not answered the connection for 2 s");
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0], "it has not answered the connection for 1 s");
}

}  // namespace
}  // namespace quillset
