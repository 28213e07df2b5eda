// End-to-end runs of the built program on CUPS queues and IPP printers: a
// private scheduler and printers on loopback, started for each test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <map>
#include <string>
#include <vector>

#include "tests/bytes.h"
#include "tests/cups_fixture.h"
#include "tests/run_program.h"

namespace quillset {
namespace {

using testing::cups_world;
using ::testing::MatchesRegex;
using testing::program_result;
using testing::raw_printer;
using testing::read_file;
using testing::refusing_printer;
using testing::run_program;
using testing::same_bytes;

// A text long enough to pass through the port's buffer several times.
std::string long_text()
{
    std::string text;
    for (int line = 0; line < 4000; ++line)
        text += "line " + std::to_string(line) + " (of the job) \\ \t tab\r\n";
    return text;
}

struct printed {
    program_result run;
    std::string printer_job;  // the same job as LPT2, a file, received it
};

// Prints text on LPT1, which leads to target, and on LPT2, a file, to show
// what a printer port gets; env's variables win over the client's.
printed print_on(const cups_world& world, const std::string& target, const std::string& text,
                 std::map<std::string, std::string> env = {})
{
    std::string notes = world.path("notes.txt");
    std::ofstream(notes, std::ios::binary) << text;
    auto client = world.client_env();
    env.insert(client.begin(), client.end());
    env["QUILLSET_LPT1"] = target;
    env["QUILLSET_LPT2"] = world.path("lpt2.ps");
    printed result{run_program(QUILLSET_BINARY, {notes, "1"}, env), ""};
    run_program(QUILLSET_BINARY, {notes, "2"}, env);
    result.printer_job = read_file(world.path("lpt2.ps"));
    return result;
}

// The job as a spooler takes it: a PostScript document, "%!PS" and a line
// feed in place of the leading end-of-job byte and no trailing one, every
// other byte as on a printer port.
std::string as_document(const std::string& printer_job)
{
    EXPECT_TRUE(printer_job.starts_with('\x04') && printer_job.ends_with('\x04'));
    return "%!PS\n" + printer_job.substr(1, printer_job.size() - 2);
}

// A regular expression that matches text, in which "..." stands for any
// words (a job's number, a TLS library's own message).
std::string pattern(const std::string& text)
{
    std::string matches;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, 3, "...") == 0) {
            matches += ".*";
            at += 3;
            continue;
        }
        if (std::string_view(".[]{}()\\*+?^$|").find(text[at]) != std::string_view::npos)
            matches += '\\';
        matches += text[at++];
    }
    return matches;
}

void expect_taken(const printed& job, const std::string& receipt)
{
    EXPECT_EQ(job.run.status, 0) << job.run.err;
    EXPECT_THAT(job.run.err, MatchesRegex(pattern(receipt + "\n")));
    EXPECT_NE(job.run.out.find("Thanks!"), std::string::npos);
}

TEST(cups, streams_a_postscript_document_to_an_ipp_printer)
{
    cups_world world;
    std::string uri = world.add_printer("laser", "application/postscript");
    std::string secure = "ipps" + uri.substr(3);
    auto plain = print_on(world, uri, long_text());
    expect_taken(plain, "quillset: LPT1 (" + uri + ") took the job as job 1");
    auto over_tls = print_on(world, secure, "Hello\r\n");
    expect_taken(over_tls, "quillset: LPT1 (" + secure + ") took the job as job 2");
    auto kept = world.documents("laser");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(same_bytes(kept[0], as_document(plain.printer_job)));
    EXPECT_TRUE(same_bytes(kept[1], as_document(over_tls.printer_job)));
}

TEST(cups, passes_the_document_byte_for_byte_through_a_raw_queue)
{
    cups_world world;
    world.start_scheduler();
    raw_printer printer;
    world.admin("lpadmin", {"-p", "office", "-E", "-v", printer.uri()});
    auto job = print_on(world, "cups:office", long_text());
    expect_taken(job, "quillset: LPT1 (cups:office) took the job as office-1");
    EXPECT_TRUE(same_bytes(printer.job(), as_document(job.printer_job)));
}

TEST(cups, prints_on_the_queue_that_p_names_in_place_of_the_port)
{
    cups_world world;
    world.start_scheduler();
    raw_printer printer;
    world.admin("lpadmin", {"-p", "office", "-E", "-v", printer.uri()});
    std::string notes = world.path("notes.txt");
    std::ofstream(notes, std::ios::binary) << "Hello\r\n";
    auto env = world.client_env();
    env["QUILLSET_LPT1"] = world.path("lpt1.ps");
    for (const auto& args : {std::vector<std::string>{"-P", "office", notes},
                             std::vector<std::string>{"--printer=cups:office", notes}}) {
        auto job = run_program(QUILLSET_BINARY, args, env);
        EXPECT_EQ(job.status, 0) << job.err;
        EXPECT_THAT(job.err, MatchesRegex(args[0] == "-P"
                                              ? pattern("quillset: office (cups:office) took the "
                                                        "job as office-...\n")
                                              : pattern("quillset: cups:office took the job as "
                                                        "office-...\n")));
    }
    // The port's own file is left alone.
    EXPECT_FALSE(std::filesystem::exists(world.path("lpt1.ps")));
    run_program(QUILLSET_BINARY, {notes}, env);
    EXPECT_TRUE(same_bytes(printer.job(), as_document(read_file(world.path("lpt1.ps")))));

    auto missing = run_program(QUILLSET_BINARY, {"-P", "nowhere", notes}, env);
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.starts_with("quillset: cannot open nowhere (cups:nowhere): "))
        << missing.err;
}

TEST(cups, prints_through_a_driverless_queue_on_a_printer_without_postscript)
{
    if (std::string(QUILLSET_GHOSTSCRIPT).empty() ||
        std::string(QUILLSET_GHOSTSCRIPT).ends_with("NOTFOUND"))
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    cups_world world;
    std::string uri = world.add_printer("photo", "application/pdf,image/pwg-raster");
    world.start_scheduler();
    ASSERT_TRUE(world.add_driverless_queue("office", uri));
    auto job = print_on(world, "cups:office", "Dear printer,\r\n\tno PostScript (here)\r\n");
    expect_taken(job, "quillset: LPT1 (cups:office) took the job as office-1");
    ASSERT_TRUE(cups_world::wait_until_idle(world.queue_uri("office")));
    auto kept = world.documents("photo");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].starts_with("%PDF-"));
    std::ofstream(world.path("kept.pdf"), std::ios::binary) << kept[0];
    auto text = run_program(QUILLSET_GHOSTSCRIPT,
                            {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=txtwrite",
                             "-sOutputFile=-", world.path("kept.pdf")});
    EXPECT_THAT(text.out, ::testing::HasSubstr("Dear printer,"));
    EXPECT_THAT(text.out, ::testing::HasSubstr("no PostScript (here)"));
}

TEST(cups, prints_a_file_whose_name_is_as_long_as_names_go)
{
    // The printer keeps the document in a file named after the job, which a
    // name of 254 octets would not fit.
    cups_world world;
    std::string uri = world.add_printer("laser", "application/postscript");
    std::string notes = world.path(std::string(250, 'n') + ".txt");
    std::ofstream(notes, std::ios::binary) << "Hello\r\n";
    auto env = world.client_env();
    env["QUILLSET_LPT1"] = uri;
    env["QUILLSET_LPT2"] = world.path("lpt2.ps");
    printed job{run_program(QUILLSET_BINARY, {notes}, env), ""};
    run_program(QUILLSET_BINARY, {notes, "2"}, env);
    job.printer_job = read_file(world.path("lpt2.ps"));
    expect_taken(job, "quillset: LPT1 (" + uri + ") took the job as job 1");
    auto kept = world.documents("laser");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(same_bytes(kept[0], as_document(job.printer_job)));
}

TEST(cups, finds_the_default_queue_as_lp_does)
{
    cups_world world;
    world.start_scheduler();
    for (const char* queue : {"first", "second", "third"})
        world.admin("lpadmin", {"-p", queue, "-E", "-v", "file:///dev/null"});
    world.admin("lpadmin", {"-d", "second"});
    std::filesystem::create_directory(world.path("home/.cups"));
    struct {
        std::map<std::string, std::string> env;
        std::string lpoptions;
        std::string queue;
    } cases[] = {
        {{}, "", "second"},
        {{{"LPDEST", "first"}}, "", "first"},
        {{{"PRINTER", "third"}}, "", "third"},
        {{{"LPDEST", "first"}, {"PRINTER", "third"}}, "", "first"},
        {{}, "Default third\n", "third"},
    };
    int job_id = 0;
    for (const auto& c : cases) {
        std::ofstream(world.path("home/.cups/lpoptions")) << c.lpoptions;
        auto job = print_on(world, "cups:", "Hello\r\n", c.env);
        expect_taken(job, "quillset: LPT1 (cups:) took the job as " + c.queue + "-" +
                              std::to_string(++job_id));
    }
    // A FIFO there is never waited for: it is passed over, saying so.
    std::filesystem::remove(world.path("home/.cups/lpoptions"));
    ASSERT_EQ(::mkfifo(world.path("home/.cups/lpoptions").c_str(), 0600), 0);
    expect_taken(print_on(world, "cups:", "Hello\r\n"),
                 "quillset: " + world.path("home/.cups/lpoptions") +
                     " is not a regular file; the default queue it may set is passed "
                     "over\nquillset: LPT1 (cups:) took the job as second-" +
                     std::to_string(++job_id));
}

TEST(cups, leaves_the_job_waiting_in_a_stopped_queue)
{
    cups_world world;
    world.start_scheduler();
    world.admin("lpadmin", {"-p", "office", "-E", "-v", "file:///dev/null"});
    world.admin("cupsdisable", {"-r", "out of paper", "office"});
    auto job = print_on(world, "cups:office", "Hello\r\n");
    expect_taken(job, "quillset: LPT1 (cups:office) took the job as office-1; it waits in "
                      "the queue, which is stopped (out of paper)");
    // The queue lists a job by its file's name, as lp does.
    auto env = world.client_env();
    env["QUILLSET_LPT1"] = "cups:office";
    auto from_input = run_program(QUILLSET_BINARY, {"-"}, env, world.path("notes.txt"));
    EXPECT_EQ(from_input.status, 0) << from_input.err;
    EXPECT_EQ(world.waiting_job_names("office"),
              (std::vector<std::string>{"notes.txt", "standard input"}));
    // The queue's message is shown with its controls escaped, so that it
    // cannot forge a line of its own.
    world.admin("cupsdisable",
                {"-r", "\x1b[31m\nquillset: LPT1 (forged) took the job\x1b]0;owned\a", "office"});
    auto forged = print_on(world, "cups:office", "Hello\r\n");
    EXPECT_EQ(forged.run.status, 0);
    EXPECT_EQ(forged.run.err, "quillset: LPT1 (cups:office) took the job as office-3; it waits in "
                              "the queue, which is stopped (\\033[31m\\nquillset: LPT1 (forged) "
                              "took the job\\033]0;owned\\a)\n");
}

TEST(cups, says_why_a_queue_or_printer_did_not_print)
{
    cups_world world;
    std::string photo = world.add_printer("photo", "application/pdf,image/pwg-raster");
    std::string jammed = world.add_printer("jammed", "application/postscript", "/bin/false");
    std::string slow_print = world.path("slow-print");
    std::ofstream(slow_print) << "#!/bin/sh\nexec sleep 3\n";
    ::chmod(slow_print.c_str(), 0755);
    std::string busy = world.add_printer("busy", "application/postscript", slow_print);
    world.start_scheduler();
    world.admin("lpadmin", {"-p", "closed", "-E", "-v", "file:///dev/null"});
    world.admin("cupsreject", {"-r", "out of toner", "closed"});
    std::ofstream(world.path("broken.ppd")) << "*PPD-Adobe: \"4.3\"\n"
                                               "*FormatVersion: \"4.3\"\n"
                                               "*LanguageVersion: English\n"
                                               "*LanguageEncoding: ISOLatin1\n"
                                               "*PCFileName: \"BROKEN.PPD\"\n"
                                               "*Manufacturer: \"Test\"\n"
                                               "*Product: \"(Broken)\"\n"
                                               "*ModelName: \"Broken filter\"\n"
                                               "*NickName: \"Broken filter\"\n"
                                               "*PSVersion: \"(3010.000) 0\"\n"
                                               "*cupsFilter: \"application/vnd.cups-postscript "
                                               "0 /bin/false\"\n";
    world.admin("lpadmin",
                {"-p", "broken", "-E", "-v", "file:///dev/null", "-P", world.path("broken.ppd")});
    const testing::refusing_port no_scheduler;
    const testing::refusing_port no_printer;
    std::string nowhere = "127.0.0.1:" + std::to_string(no_scheduler.port());
    std::string no_socket = world.path("no-scheduler.sock");
    std::string gone = "ipp://127.0.0.1:" + std::to_string(no_printer.port()) + "/ipp/print";
    raw_printer hangs_up(true);
    std::string no_tls = "ipps://" + hangs_up.uri().substr(9) + "/ipp/print";
    const std::string hint =
        "quillset: set QUILLSET_LPT1 to cups: or cups:QUEUE (a CUPS "
        "queue), a device, a file or socket://HOST[:PORT] to print elsewhere\n";
    const std::string queues =
        "quillset: the CUPS queues at " + world.scheduler() + " are: broken, closed\n";
    struct {
        std::string target;
        std::map<std::string, std::string> env;
        std::string err;  // "..." stands for any words
        bool banner;
    } cases[] = {
        {busy,
         {},
         "quillset: printing on LPT1 (" + busy +
             ") failed: ...\nquillset: print again later, or through a CUPS queue, which waits "
             "for the printer: lpadmin -p NAME -E -v " +
             busy + " -m everywhere, then print on cups:NAME\n",
         true},
        {"cups:office",
         {},
         "quillset: cannot open LPT1 (cups:office): no such CUPS queue\n" + queues,
         false},
        {"cups:",
         {},
         "quillset: cannot open LPT1 (cups:): No default destination\n" + queues,
         false},
        {"cups:office",
         {{"CUPS_SERVER", nowhere}},
         "quillset: cannot open LPT1 (cups:office): cannot reach the CUPS scheduler at " + nowhere +
             ": Connection refused\n" + hint,
         false},
        {"cups:office",
         {{"CUPS_SERVER", no_socket}},
         "quillset: cannot open LPT1 (cups:office): cannot reach the CUPS scheduler at " +
             no_socket + ": No such file or directory\n" + hint,
         false},
        {"cups:" + std::string(40000, 'q'),
         {},
         "quillset: cannot open LPT1 (cups:...): the CUPS queue name is too long (40000 bytes; "
         "at most 127)\n" +
             hint,
         false},
        {"cups:",
         {{"LPDEST", std::string(128, 'q')}},
         "quillset: cannot open LPT1 (cups:): the CUPS queue name that LPDEST sets is too long "
         "(128 bytes; at most 127)\n" +
             hint,
         false},
        {"cups:closed",
         {},
         "quillset: printing on LPT1 (cups:closed) failed: Destination \"closed\" is not "
         "accepting jobs\n",
         true},
        {"cups:broken",
         {},
         "quillset: printing on LPT1 (cups:broken) failed: job broken-1 was stopped (Filter "
         "failed)\n",
         true},
        {photo,
         {},
         "quillset: printing on LPT1 (" + photo +
             ") failed: the printer takes no PostScript (...)\nquillset: a CUPS queue converts "
             "the job for it: lpadmin -p NAME -E -v " +
             photo + " -m everywhere, then print on cups:NAME\n",
         true},
        {jammed,
         {},
         "quillset: printing on LPT1 (" + jammed + ") failed: job 1 was aborted (...)\n",
         true},
        {gone, {}, "quillset: cannot open LPT1 (" + gone + "): Connection refused\n" + hint, false},
        {no_tls,
         {},
         "quillset: cannot open LPT1 (" + no_tls + "): TLS handshake failed: ...\n" + hint,
         false},
    };
    // The busy printer prints another job first, while the table runs.
    std::ofstream(world.path("other.ps")) << "%!PS\nshowpage\n";
    auto other =
        run_program("/usr/bin/ipptool", {"-f", world.path("other.ps"), busy, "print-job.test"});
    ASSERT_EQ(other.status, 0) << other.out << other.err;
    for (const auto& c : cases) {
        auto job = print_on(world, c.target, long_text(), c.env);
        EXPECT_EQ(job.run.status, 1) << c.target;
        EXPECT_THAT(job.run.err, MatchesRegex(pattern(c.err))) << c.target;
        EXPECT_EQ(job.run.out.find("Thanks!"), std::string::npos) << c.target;
        EXPECT_EQ(job.run.out.find("Processing file") != std::string::npos, c.banner) << c.target;
    }
}

TEST(cups, gives_up_on_a_scheduler_that_answers_nothing_and_names_a_server_that_is_none)
{
    // A hung scheduler is waited for as long as the stall limit says, never
    // taken for one without the queue; nor is a server that speaks no IPP.
    cups_world world;
    world.start_scheduler();
    world.admin("lpadmin", {"-p", "office", "-E", "-v", "file:///dev/null"});
    testing::web_server not_found("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n");
    testing::web_server web_page(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\n\r\n<html></html>");
    const std::string hint =
        "quillset: set QUILLSET_LPT1 to cups: or cups:QUEUE (a CUPS "
        "queue), a device, a file or socket://HOST[:PORT] to print elsewhere\n";
    const std::string server_hint = "quillset: set CUPS_SERVER, or ServerName in client.conf, to "
                                    "the CUPS scheduler's HOST[:PORT]\n";
    struct {
        std::string target;
        std::string server;
        std::string err;
    } cases[] = {
        {"cups:office", world.scheduler(),
         "quillset: cannot open LPT1 (cups:office): the CUPS scheduler at " + world.scheduler() +
             " has answered nothing for 2 s\n" + hint},
        {"cups:office", not_found.address(),
         "quillset: cannot open LPT1 (cups:office): " + not_found.address() +
             " is not a CUPS scheduler: it answered 404 Not Found\n" + server_hint},
        {"cups:", not_found.address(),
         "quillset: cannot open LPT1 (cups:): " + not_found.address() +
             " is not a CUPS scheduler: it answered 404 Not Found\n" + server_hint},
        {"cups:office", web_page.address(),
         "quillset: cannot open LPT1 (cups:office): " + web_page.address() +
             " is not a CUPS scheduler: its answer is not IPP\n" + server_hint},
    };
    world.stop_daemon("cupsd");
    for (const auto& c : cases) {
        auto job = print_on(world, c.target, "Hello\r\n",
                            {{"CUPS_SERVER", c.server}, {"QUILLSET_STALL_LIMIT", "2"}});
        EXPECT_EQ(job.run.status, 1) << c.server;
        EXPECT_EQ(job.run.err, c.err) << c.server;
        EXPECT_EQ(job.run.out, "") << c.server;
    }
    // The queue was there all along.
    world.continue_daemon("cupsd");
    expect_taken(print_on(world, "cups:office", "Hello\r\n"),
                 "quillset: LPT1 (cups:office) took the job as office-1");
}

// Prints a short text on LPT1, which leads to target, with none of the
// machine's CUPS settings, in a UTF-8 locale.
program_result print_directly(const std::string& target)
{
    testing::temp_dir dir;
    std::string notes = dir.write("notes.txt", "Hello\r\n");
    return run_program(QUILLSET_BINARY, {notes},
                       {{"QUILLSET_LPT1", target},
                        {"LC_ALL", "C.UTF-8"},
                        {"CUPS_SERVERROOT", dir.path("")},
                        {"HOME", dir.path("")}});
}

TEST(cups, shows_a_printer_s_words_with_their_controls_escaped)
{
    // A printer's words that would colour the terminal, forge a line of
    // quillset's own and set the window's title.
    refusing_printer printer(0x0400, "\x1b[31m\nquillset: LPT1 (forged) took the job as job "
                                     "99\x1b]0;owned\a\xC2\x9BK");
    std::string uri = "ipp://" + printer.address() + "/ipp/print";
    auto run = print_directly(uri);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillset: printing on LPT1 (" + uri +
                           ") failed: \\033[31m\\nquillset: LPT1 (forged) took the job as job "
                           "99\\033]0;owned\\a\\302\\233K\n");
    EXPECT_EQ(run.out.find("Thanks!"), std::string::npos);
}

// An IPP printer that breaks the request off: each message says what it did.
TEST(cups, says_what_an_ipp_printer_that_breaks_the_request_off_did)
{
    struct {
        const char* name;
        testing::print_ending ending;
        std::vector<std::string> reasons;  // any of them: a reset may meet the next write first
    } cases[] = {
        {"resets the connection in mid-job",
         testing::print_ending::resets,
         {"the printer closed the connection (Connection reset by peer)",
          "the printer closed the connection (Broken pipe)"}},
        {"takes the whole job and never answers",
         testing::print_ending::never_answers,
         {"the printer took the whole job but has not answered for 1 s"}},
    };
    for (const auto& c : cases) {
        refusing_printer printer(0, "", c.ending);
        std::string uri = "ipp://" + printer.address() + "/ipp/print";
        testing::temp_dir dir;
        std::string notes = dir.write("notes.txt", c.ending == testing::print_ending::resets
                                                       ? long_text()
                                                       : std::string("Hello\r\n"));
        auto run = run_program(QUILLSET_BINARY, {notes},
                               {{"QUILLSET_LPT1", uri},
                                {"QUILLSET_STALL_LIMIT", "1"},
                                {"LC_ALL", "C"},
                                {"CUPS_SERVERROOT", dir.path("")},
                                {"HOME", dir.path("")}});
        EXPECT_EQ(run.status, 1) << c.name;
        const std::string said = "quillset: printing on LPT1 (" + uri + ") failed: ";
        EXPECT_TRUE(
            std::any_of(c.reasons.begin(), c.reasons.end(),
                        [&](const std::string& reason) { return run.err == said + reason + "\n"; }))
            << c.name << ": " << run.err;
    }
}

// What quillset wrote on the terminal that it ran on, printing notes with
// env's variables; a run that waits for input is cut after 8 s.
std::string on_terminal(const std::string& notes, const std::map<std::string, std::string>& env)
{
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return "";
    if (pid == 0) {
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::execl(QUILLSET_BINARY, QUILLSET_BINARY, notes.c_str(), nullptr);
        ::_exit(127);
    }
    std::string shown;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd output = {master, POLLIN, 0};
        char chunk[512];
        ssize_t got = left.count() > 0 && ::poll(&output, 1, static_cast<int>(left.count())) > 0
                          ? ::read(master, chunk, sizeof chunk)
                          : 0;
        if (got <= 0)
            break;
        shown.append(chunk, static_cast<std::size_t>(got));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(master);
    return shown;
}

// A printer that asks for a password is never answered from the terminal,
// which would wait without end: it is given the address's password once,
// or none, and the run says what to do.
TEST(cups, asks_no_password_on_the_terminal_of_a_printer_that_wants_one)
{
    cups_world world;
    std::string uri = world.add_printer("locked", "application/postscript", "/bin/true", "", true);
    std::string with_password = "ipp://alice:secret@" + uri.substr(6);
    struct {
        std::string target;
        std::string shown;  // the target as messages show it
        std::string reason;
    } cases[] = {
        {uri, uri,
         "the printer asks for a user name and password: put them in the address, "
         "ipp://USER:PASSWORD@HOST/..."},
        {with_password, "ipp://alice:***@" + uri.substr(6),
         "the printer refused the user name and password in the address"},
    };
    std::string notes = world.path("notes.txt");
    std::ofstream(notes) << "Hello\r\n";
    for (const auto& c : cases) {
        auto env = world.client_env();
        env["QUILLSET_LPT1"] = c.target;
        std::string shown = on_terminal(notes, env);
        EXPECT_NE(
            shown.find("quillset: printing on LPT1 (" + c.shown + ") failed: " + c.reason + "\r\n"),
            std::string::npos)
            << shown;
        EXPECT_EQ(shown.find("assword for"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
    }
    EXPECT_TRUE(world.documents("locked").empty());
}

TEST(cups, shows_no_password_of_a_printer_s_address)
{
    refusing_printer printer(0x040A, "Unsupported document-format");
    std::string shown = "ipp://user:***@" + printer.address() + "/ipp/print";
    auto ipp = print_directly("ipp://user:secret@" + printer.address() + "/ipp/print");
    EXPECT_EQ(ipp.status, 1);
    EXPECT_EQ(ipp.err, "quillset: printing on LPT1 (" + shown +
                           ") failed: the printer takes no PostScript (Unsupported "
                           "document-format)\nquillset: a CUPS queue converts the job for it: "
                           "lpadmin -p NAME -E -v " +
                           shown + " -m everywhere, then print on cups:NAME\n");
    auto socket = print_directly("socket://user:secret@127.0.0.1:9");
    EXPECT_EQ(socket.status, 1);
    EXPECT_EQ(socket.err,
              "quillset: cannot open LPT1 (socket://user:***@127.0.0.1:9): not a printer address "
              "of the form socket://HOST[:PORT]\nquillset: set QUILLSET_LPT1 to cups: or "
              "cups:QUEUE (a CUPS queue), a device, a file or socket://HOST[:PORT] to print "
              "elsewhere\n");
    for (const auto& run : {ipp, socket})
        EXPECT_EQ((run.out + run.err).find("secret"), std::string::npos) << run.err;
}

TEST(cups, reads_a_printer_s_scheme_in_any_case)
{
    cups_world world;
    std::string uri = world.add_printer("laser", "application/postscript");
    world.start_scheduler();
    raw_printer queue_device;
    world.admin("lpadmin", {"-p", "office", "-E", "-v", queue_device.uri()});
    std::string upper = "IPP" + uri.substr(3);
    auto direct = print_on(world, upper, "Hello\r\n");
    expect_taken(direct, "quillset: LPT1 (" + upper + ") took the job as job 1");
    auto queued = print_on(world, "CUPS:office", "Hello\r\n");
    expect_taken(queued, "quillset: LPT1 (CUPS:office) took the job as office-1");
    raw_printer socket_printer;
    std::string socket = "Socket" + socket_printer.uri().substr(6);
    auto raw = print_on(world, socket, "Hello\r\n");
    EXPECT_EQ(raw.run.status, 0) << raw.run.err;
    EXPECT_EQ(raw.run.err, "");

    auto kept = world.documents("laser");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(same_bytes(kept[0], as_document(direct.printer_job)));
    EXPECT_TRUE(same_bytes(queue_device.job(), as_document(queued.printer_job)));
    EXPECT_TRUE(same_bytes(socket_printer.job(), raw.printer_job));
}

}  // namespace
}  // namespace quillset

namespace quillset {
namespace {

TEST(cups, lays_the_job_out_for_the_paper_the_queue_names)
{
    // 77 columns fit on Letter at 12 points, 75 on A4: the queue's paper
    // decides whether a line of 77 runs past the edge, and --paper beats it.
    cups_world world;
    world.start_scheduler();
    world.admin("lpadmin", {"-p", "letter", "-E", "-v", "file:///dev/null", "-o",
                            "media-default=na_letter_8.5x11in"});
    world.admin("lpadmin", {"-p", "a4", "-E", "-v", "file:///dev/null", "-o",
                            "media-default=iso_a4_210x297mm"});
    const std::string line = std::string(77, 'x') + "\r\n";
    const std::string past_a4 = "quillset: 1 line runs past the right edge of A4 paper at 12 "
                                "points (the widest has 77 columns; 75 fit): print at 11 points, "
                                "or with --fit, --landscape or --wrap\n";
    std::map<std::string, std::string> letter_by_default = {{"PAPERSIZE", "letter"}};
    auto on_letter = print_on(world, "cups:letter", line, {{"PAPERSIZE", "a4"}});
    EXPECT_EQ(on_letter.run.status, 0) << on_letter.run.err;
    EXPECT_EQ(on_letter.run.err.find("right edge"), std::string::npos) << on_letter.run.err;
    auto on_a4 = print_on(world, "cups:a4", line, letter_by_default);
    EXPECT_EQ(on_a4.run.status, 0) << on_a4.run.err;
    EXPECT_NE(on_a4.run.err.find(past_a4), std::string::npos) << on_a4.run.err;
}

TEST(cups, asks_the_printer_for_the_paper_copies_and_sides_in_the_request_not_the_document)
{
    cups_world world;
    // The printer's command keeps the job attributes it was given, one job a
    // line, as ippeveprinter hands them to it.
    const std::string kept = world.path("attributes");
    const std::string keep = world.path("keep-attributes");
    std::ofstream(keep) << "#!/bin/sh\n"
                           "env | grep -E '^IPP_(MEDIA|COPIES|SIDES)=' | sort | tr '\\n' ' ' >> "
                        << kept << "\necho >> " << kept << "\n";
    ::chmod(keep.c_str(), 0755);
    std::string uri = world.add_printer(
        "duplex", "application/postscript", keep, "", false,
        "ATTR keyword media-supported iso_a4_210x297mm,na_letter_8.5x11in\n"
        "ATTR rangeOfInteger copies-supported 1-999\n"
        "ATTR keyword sides-supported one-sided,two-sided-long-edge,two-sided-short-edge\n");
    world.start_scheduler();
    world.admin("lpadmin", {"-p", "office", "-E", "-v", uri});
    std::string notes = world.path("notes.txt");
    std::ofstream(notes) << "Hello\r\n";
    auto env = world.client_env();
    struct {
        std::vector<std::string> options;
        std::string target;
        std::string attributes;  // as the printer got them, sorted
    } cases[] = {
        {{}, uri, ""},
        {{"--paper=a4", "--copies=2", "--sides=long"},
         uri,
         "IPP_COPIES=2 IPP_MEDIA=iso_a4_210x297mm IPP_SIDES=two-sided-long-edge "},
        {{"--paper=letter", "-#3", "--sides=short"},
         uri,
         "IPP_COPIES=3 IPP_MEDIA=na_letter_8.5x11in IPP_SIDES=two-sided-short-edge "},
        {{"--sides=one"}, uri, "IPP_SIDES=one-sided "},
        // A queue passes them on to its printer.
        {{"--paper=a4", "--copies=2", "--sides=long"},
         "office",
         "IPP_COPIES=2 IPP_MEDIA=iso_a4_210x297mm IPP_SIDES=two-sided-long-edge "},
    };
    std::string expected;
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-q", "-P", c.target, notes});
        auto result = run_program(QUILLSET_BINARY, args, env);
        EXPECT_EQ(result.status, 0) << c.attributes << result.err;
        EXPECT_TRUE(cups_world::wait_until_idle(world.queue_uri("office")));
        EXPECT_TRUE(cups_world::wait_until_idle(uri));
        expected += c.attributes + "\n";
    }
    EXPECT_EQ(read_file(kept), expected);
    // The document is the job without options, whatever was asked.
    auto documents = world.documents("duplex");
    ASSERT_EQ(documents.size(), std::size(cases));
    for (const auto& document : documents) {
        EXPECT_TRUE(same_bytes(document, documents[0]));
        EXPECT_EQ(document.find("setpagedevice"), std::string::npos);
    }
}

}  // namespace
}  // namespace quillset
