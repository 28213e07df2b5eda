#include "printer/port.h"

#include "printer/port_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "printer/memory_channel.h"
#include "tests/bytes.h"
#include "tests/temp_dir.h"

namespace quillset {
namespace {

using testing::read_file;
using testing::same_bytes;
using testing::temp_dir;

// A job large enough to pass through the port's buffer several times.
std::string sample_job()
{
    std::string job;
    for (int i = 0; job.size() < 200000; ++i)
        job += "line " + std::to_string(i) + "\n\r";
    return job;
}

int send_job(port_channel& channel, const std::string& job)
{
    printer_port port(channel);
    send_string(job.substr(0, 10), port);
    for (char c : job.substr(10))
        print_byte(port, static_cast<unsigned char>(c));
    return finish_port(port).error;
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
    EXPECT_EQ(send_job(*opened.channel, job), 0);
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
    EXPECT_EQ(send_job(*opened.channel, sample_job()), ENOSPC);
}

TEST(port, delivers_the_job_whole_through_a_fifo)
{
    temp_dir dir;
    std::string path = dir.path("printer");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_file(path); });
    auto opened = open_channel(file_address(path));
    ASSERT_TRUE(opened.channel) << opened.failure.reason;
    std::string job = sample_job();
    EXPECT_EQ(send_job(*opened.channel, job), 0);
    reader.join();
    EXPECT_TRUE(same_bytes(received, job));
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
    std::size_t limit = sizeof(printer_port::buffer) * 3 / 2;
    int sends = 0;
};

TEST(port, keeps_the_first_failure_and_sends_nothing_after_it)
{
    failing_channel channel;
    std::string job = sample_job();
    EXPECT_EQ(send_job(channel, job), EIO);
    EXPECT_EQ(channel.sends, 2);
    EXPECT_EQ(job.compare(0, channel.job.size(), channel.job), 0);
}

// A listening socket on loopback, standing in for a network printer.
struct loopback_printer {
    loopback_printer()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    int fd;
    std::string target;
};

// Accepts one connection and reads it to its end, pausing after each read
// when slowly is set; answers with a status line, as printers may.
std::string take_job(const loopback_printer& printer, bool slowly)
{
    std::string received;
    int peer = ::accept(printer.fd, nullptr, nullptr);
    char chunk[2048];
    for (ssize_t got; (got = ::read(peer, chunk, sizeof chunk)) > 0;) {
        received.append(chunk, static_cast<std::size_t>(got));
        if (slowly)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::write(peer, "%%[ status: idle ]%%\n", 21);
    ::close(peer);
    return received;
}

TEST(port, sends_the_job_to_a_network_printer_that_takes_it)
{
    loopback_printer printer;
    std::string received;
    std::thread accept_all([&] { received = take_job(printer, false); });
    auto opened = open_channel({"LPT1", printer.target, true});
    ASSERT_TRUE(opened.channel) << opened.failure.reason;
    std::string job = sample_job();
    EXPECT_EQ(send_job(*opened.channel, job), 0);
    accept_all.join();
    EXPECT_TRUE(same_bytes(received, job));
}

TEST(port, reports_a_network_printer_that_resets_half_way)
{
    loopback_printer printer;
    std::thread reset([&] {
        int peer = ::accept(printer.fd, nullptr, nullptr);
        char chunk[1000];
        ::read(peer, chunk, sizeof chunk);
        linger abort = {1, 0};  // close with a reset, not an orderly end
        ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(peer);
    });
    auto opened = open_channel({"LPT1", printer.target, true});
    ASSERT_TRUE(opened.channel) << opened.failure.reason;
    std::string job;
    while (job.size() < 8u << 20)
        job += sample_job();
    int error = send_job(*opened.channel, job);
    reset.join();
    EXPECT_TRUE(error == ECONNRESET || error == EPIPE) << std::strerror(error);
}

TEST(port, waits_for_a_network_printer_that_reads_slowly)
{
    loopback_printer printer;
    std::string received;
    std::thread slow_reader([&] { received = take_job(printer, true); });
    auto opened = open_channel({"LPT1", printer.target, true});
    ASSERT_TRUE(opened.channel) << opened.failure.reason;
    std::string job = sample_job();
    EXPECT_EQ(send_job(*opened.channel, job), 0);
    slow_reader.join();
    EXPECT_TRUE(same_bytes(received, job));
}

TEST(port, reports_a_network_printer_that_closes_without_reading)
{
    loopback_printer printer;
    std::thread close_at_once([&] { ::close(::accept(printer.fd, nullptr, nullptr)); });
    auto opened = open_channel({"LPT1", printer.target, true});
    ASSERT_TRUE(opened.channel) << opened.failure.reason;
    close_at_once.join();
    // Small enough to fit in the sockets' buffers: only the printer's
    // reset can tell that it never arrived.
    int error = send_job(*opened.channel, "\x04/Courier findfont 12 scalefont setfont\n\r");
    EXPECT_TRUE(error == ECONNRESET || error == EPIPE) << std::strerror(error);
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
        {"socket://", "not a printer address of the form socket://HOST[:PORT]"},
        {"socket://no-such-printer.invalid", ""},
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

}  // namespace
}  // namespace quillset
