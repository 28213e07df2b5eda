// The CUPS channel on a real IPP printer, with libcups calls failing on
// purpose: a connection that breaks is a failure, a job once accepted is
// printed even when its state cannot be had.
#include "printer/cups/cups_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "printer/port.h"
#include "tests/cups_fixture.h"

namespace quillset {
namespace {

using testing::cups_world;

// What the fake calls do: the connection breaks after so many bytes of the
// job, or before the answer; or the job's state gets no answer.
struct cups_faults {
    std::size_t break_after = SIZE_MAX;
    bool break_before_answer = false;
    bool no_state = false;
    std::size_t written = 0;
};

cups_faults faults;

http_status_t fake_write(http_t* http, const char* data, std::size_t size)
{
    faults.written += size;
    if (faults.written > faults.break_after)
        httpShutdown(http);
    return real_cups_calls().write_request_data(http, data, size);
}

ipp_t* fake_get_response(http_t* http, const char* resource)
{
    if (!faults.break_before_answer)
        return real_cups_calls().get_response(http, resource);
    // An answer that came already is lost with the connection.
    httpShutdown(http);
    ippDelete(real_cups_calls().get_response(http, resource));
    return nullptr;
}

ipp_t* fake_do_request(http_t* http, ipp_t* request, const char* resource)
{
    if (!faults.no_state)
        return real_cups_calls().do_request(http, request, resource);
    ippDelete(request);
    return nullptr;
}

const cups_calls fake_calls = {real_cups_calls().send_request, fake_write, fake_get_response,
                               fake_do_request};

TEST(cups_channel, fails_on_a_broken_connection_and_counts_an_accepted_job)
{
    cups_world world;
    std::string uri = world.add_printer("laser", "application/postscript");
    std::string job = "%!PS\n";
    while (job.size() < 300000)
        job += "(a line of the job) show\n\r";
    struct {
        const char* name;
        cups_faults faults;
        bool fails;
        std::string receipt;  // a regular expression
    } cases[] = {
        {"connection broken half way", {.break_after = 100000}, true, ""},
        {"connection broken before the answer", {.break_before_answer = true}, true, ""},
        {"state of the job not to be had", {.no_state = true}, false, "took the job as job [0-9]+"},
        {"all well", {}, false, "took the job as job [0-9]+"},
    };
    for (const auto& c : cases) {
        // The printer takes one job at a time, and answers "busy" meanwhile.
        ASSERT_TRUE(cups_world::wait_until_idle(uri)) << c.name;
        faults = c.faults;
        auto opened =
            open_cups_channel(uri, "notes.txt", {}, false, {}, fake_calls, real_system_calls());
        ASSERT_TRUE(opened.channel) << c.name << ": " << opened.failure.reason;
        printer_port port(*opened.channel);
        send_string(job, port);
        channel_failure failure = finish_port(port);
        EXPECT_EQ(failure.failed(), c.fails) << c.name << ": " << failure.reason;
        EXPECT_EQ(failure.reason.empty(), !c.fails) << c.name;
        EXPECT_THAT(opened.channel->receipt(), ::testing::MatchesRegex(c.receipt)) << c.name;
    }
    faults = {};
}

int fails_with_enetunreach(int, const sockaddr*, socklen_t)
{
    errno = ENETUNREACH;
    return -1;
}

int fails_with_etimedout(int, const sockaddr*, socklen_t)
{
    errno = ETIMEDOUT;
    return -1;
}

TEST(cups_channel, names_why_a_connection_failed_at_once)
{
    // libcups says "Host is down" for any of these; the program's own look
    // at the address, through sys, names the cause, or leaves libcups's
    // words where it finds none.
    const testing::refusing_port no_printer;
    std::string uri = "ipp://127.0.0.1:" + std::to_string(no_printer.port()) + "/ipp/print";
    struct {
        int (*connect)(int, const sockaddr*, socklen_t);
        std::string reason;
    } cases[] = {
        {::connect, "Connection refused"},
        {fails_with_enetunreach, "Network is unreachable"},
        {fails_with_etimedout, "Host is down"},
    };
    for (const auto& c : cases) {
        system_calls sys = real_system_calls();
        sys.connect = c.connect;
        auto opened = open_cups_channel(uri, "notes.txt", {}, false, {}, real_cups_calls(), sys);
        EXPECT_FALSE(opened.channel);
        EXPECT_EQ(opened.failure.reason, c.reason);
    }
}

void count_notice(void* notices, int) { ++*static_cast<int*>(notices); }

TEST(cups_channel, tells_of_a_printer_that_takes_nothing_and_gives_up_at_the_limit)
{
    // A listener whose connections are never accepted: the system takes what
    // fits in its buffers, then nothing more.
    int port = 0;
    int listener = testing::loopback_listener(port);
    int notices = 0;
    stall_settings stall;
    stall.notice_interval = std::chrono::milliseconds(400);
    stall.limit = std::chrono::milliseconds(1000);
    stall.hook = {count_notice, &notices};
    auto opened =
        open_cups_channel("ipp://127.0.0.1:" + std::to_string(port) + "/ipp/print", "notes.txt", {},
                          false, stall, real_cups_calls(), real_system_calls());
    ASSERT_TRUE(opened.channel) << opened.failure.reason;
    printer_port port_buffer(*opened.channel);
    std::string block(1 << 20, 'x');
    for (int i = 0; i < 64 && !port_buffer.failure.failed(); ++i)
        send_string(block, port_buffer);
    channel_failure failure = finish_port(port_buffer);
    EXPECT_EQ(failure.reason, "the printer has taken nothing for 1 s");
    EXPECT_GE(notices, 1);
    ::close(listener);
}

// Points libcups at a scheduler for one scope, as CUPS_SERVER would.
class scoped_server {
public:
    explicit scoped_server(const std::string& server) { cupsSetServer(server.c_str()); }
    ~scoped_server() { cupsSetServer(nullptr); }
    scoped_server(const scoped_server&) = delete;
    scoped_server& operator=(const scoped_server&) = delete;
};

TEST(cups_channel, tells_of_a_queue_s_or_printer_s_lookup_that_gets_no_answer_and_gives_up)
{
    // A scheduler that hangs, and a printer whose connections are never
    // accepted, asked for a queue and for a printer's paper.
    cups_world world;
    world.start_scheduler();
    world.admin("lpadmin", {"-p", "office", "-E", "-v", "file:///dev/null"});
    world.stop_daemon("cupsd");
    scoped_server server(world.scheduler());
    int port = 0;
    int listener = testing::loopback_listener(port);
    std::string printer = "127.0.0.1:" + std::to_string(port);
    struct {
        std::string target;
        std::string reason;
    } cases[] = {
        {"cups:office",
         "the CUPS scheduler at " + world.scheduler() + " has answered nothing for 2 s"},
        {"ipp://" + printer + "/ipp/print",
         "the printer at " + printer + " has answered nothing for 2 s"},
    };
    for (const auto& c : cases) {
        int notices = 0;
        stall_settings stall;
        // libcups waits a second for a go-ahead that never comes before it
        // reads the answer, and so before the watch can look.
        stall.notice_interval = std::chrono::milliseconds(500);
        stall.limit = std::chrono::milliseconds(2000);
        stall.hook = {count_notice, &notices};
        auto opened = open_cups_channel(c.target, "notes.txt", {}, true, stall, real_cups_calls(),
                                        real_system_calls());
        EXPECT_FALSE(opened.channel) << c.target;
        EXPECT_EQ(opened.failure.reason, c.reason);
        EXPECT_EQ(opened.failure.error, ETIMEDOUT) << c.target;
        EXPECT_GE(notices, 1) << c.target;
    }
    ::close(listener);
    world.continue_daemon("cupsd");
}

TEST(cups_channel, gives_the_default_paper_of_a_queue_or_printer_where_asked)
{
    cups_world world;
    std::string letter =
        world.add_printer("letter", "application/postscript", "/bin/true", "na_letter_8.5x11in");
    std::string a4 =
        world.add_printer("a4", "application/postscript", "/bin/true", "iso_a4_210x297mm");
    world.start_scheduler();
    world.admin("lpadmin", {"-p", "plain", "-E", "-v", "file:///dev/null"});
    world.admin("lpadmin", {"-p", "legal", "-E", "-v", "file:///dev/null", "-o",
                            "media-default=na_legal_8.5x14in"});
    world.admin("lpadmin", {"-d", "legal"});
    scoped_server server(world.scheduler());
    struct {
        std::string target;
        bool wants_paper;
        std::string paper;
    } cases[] = {
        {letter, true, "na_letter_8.5x11in"},
        {a4, true, "iso_a4_210x297mm"},
        {a4, false, ""},
        {"cups:legal", true, "na_legal_8.5x14in"},
        {"cups:", true, "na_legal_8.5x14in"},
        {"cups:legal", false, ""},
        {"cups:plain", true, ""},
    };
    for (const auto& c : cases) {
        // A printer takes one job at a time, and answers "busy" meanwhile.
        if (c.target.starts_with("ipp:")) {
            ASSERT_TRUE(cups_world::wait_until_idle(c.target)) << c.target;
        }
        auto opened = open_cups_channel(c.target, "notes.txt", {}, c.wants_paper, {},
                                        real_cups_calls(), real_system_calls());
        ASSERT_TRUE(opened.channel) << c.target << ": " << opened.failure.reason;
        EXPECT_EQ(opened.paper, c.paper) << c.target << (c.wants_paper ? "" : " (not asked)");
        printer_port port(*opened.channel);
        send_string("%!PS\nshowpage\n", port);
        channel_failure failure = finish_port(port);
        EXPECT_FALSE(failure.failed()) << c.target << ": " << failure.reason;
    }
}

}  // namespace
}  // namespace quillset
