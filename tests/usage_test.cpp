// The usage screen as a terminal receives it: the built program runs on a
// pseudo-terminal, and the test reads what the terminal was sent.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/run_program.h"
#include "tests/temp_dir.h"

namespace quillset {
namespace {

using testing::read_file;
using testing::temp_dir;

// Runs the built program on a pseudo-terminal and compares the bytes that terminal received with
// the expected screen. A run yields its exit status and the raw screen; the screen is then cut
// into rows, and the rows that form the box are checked for frame, texts and width. Standard
// output can go to a file instead, which separates what the program writes there from what it
// sends to the terminal. Runs without any terminal serve as the counterpart.
struct terminal_run {
    // Stays -1 when the fork fails or the program is ended by a signal, so it matches no expected
    // exit status.
    int status = -1;
    std::string screen;  // every byte the terminal received
};

// Runs quillset with args on a new pseudo-terminal, in the given locale, with
// standard output sent to stdout_path instead when that is not empty. A raw
// terminal passes each byte as written: it adds no CR before a line feed.
terminal_run run_on_terminal(const std::vector<std::string>& args, const char* locale,
                             const std::string& stdout_path = "", const char* term = "xterm",
                             bool raw = false)
{
    terminal_run run;
    int master;
    // The child gets a new session with the pseudo-terminal as its controlling terminal and as its
    // standard input, output and error.
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return run;
    // The child must never return from this block, or a second copy of the test program would go
    // on running the tests; it ends in execv, or in _exit if that fails.
    if (pid == 0) {
        termios mode;
        // Set before the program starts, so that its first byte already passes through a raw
        // terminal.
        if (raw && ::tcgetattr(STDIN_FILENO, &mode) == 0) {
            ::cfmakeraw(&mode);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
        }
        if (!stdout_path.empty()) {
            // Only standard output moves; standard input and error stay on the terminal, so the
            // program still has one to write to. O_TRUNC lets a test reuse the path for several
            // runs.
            int out = ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
        }
        if (term != nullptr)
            ::setenv("TERM", term, 1);
        else
            ::unsetenv("TERM");
        ::setenv("LC_ALL", locale, 1);
        // execv takes pointers to non-const char but does not change the strings, hence the casts.
        std::vector<char*> argv = {const_cast<char*>(QUILLSET_BINARY)};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(QUILLSET_BINARY, argv.data());
        ::_exit(127);
    }
    char chunk[4096];
    for (;;) {
        // Reading comes before waitpid: a program that fills the terminal's buffer blocks until
        // someone reads, and waiting for its end first could then hang both.
        ssize_t got = ::read(master, chunk, sizeof chunk);
        if (got > 0)
            run.screen.append(chunk, static_cast<std::size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO once the program has ended and closed its side
    }
    int status;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    ::close(master);
    return run;
}

// The rows of the screen below the clearing sequence, without line ends.
std::vector<std::string> rows_of(const std::string& screen, const std::string& after)
{
    // Only the length of after is used, so callers check first that the screen starts with it; a
    // length beyond the screen's end makes substr throw. CRs are dropped wherever they stand:
    // "a\r\nb\r\n" gives the rows "a" and "b".
    std::vector<std::string> rows;
    std::string row;
    for (char c : screen.substr(after.size())) {
        if (c == '\n') {
            rows.push_back(row);
            row.clear();
        } else if (c != '\r') {
            row += c;
        }
    }
    // A last row without a line end still counts, while a final line end adds no empty row.
    if (!row.empty())
        rows.push_back(row);
    return rows;
}

// Counts UTF-8 characters, which is what a terminal shows as columns here.
std::size_t columns(const std::string& row)
{
    std::size_t count = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped: U+2554 is the bytes E2 95 94 and
    // counts as one.
    for (unsigned char c : row)
        count += (c & 0xC0) != 0x80;
    return count;
}

// Moves the cursor to the top left corner, then erases the whole screen.
const char* const clear_xterm = "\x1b[H\x1b[2J";

const std::string help_hint = "Try 'quillset --help' for the options.";

// What the usage exit wrote before its last line, which points to --help:
// screen without that line, which it must end with (with CR LF where a
// terminal adds the CR).
std::string without_hint(const std::string& screen)
{
    for (const std::string& end : {help_hint + "\r\n", help_hint + "\n"}) {
        if (screen.ends_with(end))
            return screen.substr(0, screen.size() - end.size());
    }
    ADD_FAILURE() << "no line that points to --help at the end of:\n" << screen;
    return screen;
}

// The texts that the box's rows start with, from the first row under the top.
const std::vector<std::string> row_texts = {
    " Quillset -- THE command-line PostScript textfile print utility.",
    "",
    "",
    " Syntax:   Quillset <filename> <LPT port num> <pointsize>",
    "",
    " If you specify a point size, you must also specify the LPT port number.",
    " System defaults to LPT1, so to use a serial PS device you should use the",
    " DOS MODE command to redirect output to COM ports.  Point size must be",
    " an integer.  Have fun.  Be sure and read QUILLSET.DOC in this ZIP file.",
    "",
    " If you find this utility useful, please send $8.00 in US currency to:",
    "",
    std::string(24, ' ') + "Quillset Registrations",
    std::string(24, ' ') + "Brindlewave",
    std::string(24, ' ') + "1 Placeholder Lane",
    std::string(24, ' ') + "Sampletown, ST 00000",
    std::string(61, ' ') + "...thanks!    ",
};

void expect_box(const std::vector<std::string>& box, const std::string& top,
                const std::string& side, const std::string& bottom)
{
    // The top border, 17 rows of text and the bottom border. A failed ASSERT leaves this function
    // at once, which protects the indexing below, but the calling test goes on.
    ASSERT_EQ(box.size(), 19u);
    EXPECT_TRUE(box[0].starts_with(top)) << box[0];
    EXPECT_TRUE(box[18].starts_with(bottom)) << box[18];
    for (std::size_t row = 0; row < 19; ++row) {
        // The last text fills its row exactly: 61 spaces and 14 characters between two side
        // characters make 77.
        EXPECT_EQ(columns(box[row]), 77u) << "row " << row << ": " << box[row];
        if (row == 0 || row == 18)
            continue;
        // Row 1 holds the first text, so the index is one less. Text and side are checked at both
        // ends, and the width above fixes the length of what lies between.
        EXPECT_TRUE(box[row].starts_with(side + row_texts[row - 1])) << box[row];
        EXPECT_TRUE(box[row].ends_with(side)) << box[row];
    }
}

TEST(usage, clears_the_terminal_and_frames_the_syntax_below_the_version_line)
{
    auto run = run_on_terminal({}, "C.UTF-8");
    EXPECT_EQ(run.status, 2);
    ASSERT_TRUE(run.screen.starts_with(clear_xterm)) << run.screen;
    auto rows = rows_of(without_hint(run.screen), clear_xterm);
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "Version 1.00");
    expect_box({rows.begin() + 3, rows.end()}, "\u2554\u2550\u2550", "\u2551",
               "\u255A\u2550\u2550");
}

TEST(usage, writes_only_the_version_line_to_redirected_output_and_the_box_on_the_terminal)
{
    temp_dir dir;
    std::string notes = dir.write("notes.txt", "Hello\n");
    struct {
        std::vector<std::string> args;
        std::string refusal;
    } cases[] = {
        {{notes, "4", "10"}, "quillset: the port must be 1, 2 or 3, not '4'"},
        {{"--tab=0", notes}, "quillset: --tab takes a whole number from 1 to 80, not '0'"},
    };
    for (const auto& c : cases) {
        auto run = run_on_terminal(c.args, "C", dir.path("out"));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(read_file(dir.path("out")), "\n\nVersion 1.00\n");
        ASSERT_TRUE(run.screen.starts_with(clear_xterm)) << run.screen;
        auto rows = rows_of(without_hint(run.screen), clear_xterm);
        // What was refused is named under the clearing, where it stays in sight.
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0], c.refusal);
        rows.erase(rows.begin());
        // In the C locale the frame is drawn in ASCII.
        expect_box(rows, "+===", "|", "+===");
    }
}

TEST(usage, help_is_plain_text_on_standard_output_with_every_option_and_variable)
{
    temp_dir dir;
    // As "quillset --help | cat" from a terminal: the terminal is there to be
    // cleared, and must receive nothing.
    auto run = run_on_terminal({"--help"}, "C.UTF-8", dir.path("out"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, "");
    std::string help = read_file(dir.path("out"));
    for (const char* text : {"quillset [OPTION]... FILE [PORT [POINTSIZE]]",
                             "--charset=",
                             "auto",
                             "cp437",
                             "utf-8",
                             "utf8",
                             "latin-1",
                             "latin1",
                             "raw",
                             "either",
                             "--paper=",
                             "a4",
                             "letter",
                             "--copies=N, -# N",
                             "1 to 999",
                             "--sides=SIDES",
                             "--wrap",
                             "--fold-marks",
                             "--fit",
                             "--columns=N",
                             "--tab=N",
                             "1 to 80",
                             "-r, --landscape",
                             "-G, --header[=TEXT]",
                             "-C, --line-numbers",
                             "-q, --quiet",
                             "-P, --printer=NAME",
                             "CUPS queue",
                             "-o, --output=FILE",
                             ".pdf",
                             "Ghostscript",
                             "- is standard output",
                             "-Poffice",
                             "prints nothing",
                             "-h, --help",
                             "--version",
                             "-- --x",
                             "A FILE of -",
                             "QUILLSET_LPT1",
                             "QUILLSET_LPT2",
                             "QUILLSET_LPT3",
                             "/dev/lp0",
                             "/dev/lp1",
                             "/dev/lp2",
                             "/dev/usb/lp0",
                             "job.ps",
                             "socket://",
                             "cups:",
                             "ipp://",
                             "QUILLSET_STALL_LIMIT",
                             "PAPERSIZE",
                             "man quillset"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
    for (const char* text : {"\x1b", "\r", "Version 1.00", "Syntax:", "+===", "\u2550"})
        EXPECT_EQ(help.find(text), std::string::npos) << text;
    std::size_t start = 0;
    for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LT(end - start, 80u) << help.substr(start, end - start);
    EXPECT_EQ(start, help.size()) << "the help ends without a line end";

    // With no terminal at all, the same text and nothing else.
    auto result = testing::run_program(QUILLSET_BINARY, {"-h"}, {{"LC_ALL", "C"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, help);
    EXPECT_EQ(result.err, "");
}

TEST(usage, draws_the_screen_uncleared_on_a_terminal_that_cannot_clear)
{
    for (const char* term : {"dumb", "no-such-terminal", static_cast<const char*>(nullptr)}) {
        auto run = run_on_terminal({}, "C", "", term);
        EXPECT_EQ(run.status, 2);
        auto rows = rows_of(without_hint(run.screen), "");
        ASSERT_EQ(rows.size(), 22u) << (term ? term : "TERM unset") << ":\n" << run.screen;
        EXPECT_EQ(rows[0], "");  // no clearing sequence in front
        EXPECT_EQ(rows[2], "Version 1.00");
        expect_box({rows.begin() + 3, rows.end()}, "+===", "|", "+===");
    }
}

TEST(usage, ends_each_row_of_the_box_in_cr_lf_itself_on_a_raw_terminal)
{
    auto run = run_on_terminal({}, "C", "", "xterm", true);
    EXPECT_EQ(run.status, 2);
    auto top = run.screen.find("+===");
    ASSERT_NE(top, std::string::npos) << run.screen;
    // The box's own rows; the line after it goes to standard error as it is.
    std::string box = without_hint(run.screen).substr(top);
    expect_box(rows_of(box, ""), "+===", "|", "+===");
    std::size_t line_feeds = 0;
    for (std::size_t at = 0; (at = box.find('\n', at)) != std::string::npos; ++at) {
        ++line_feeds;
        EXPECT_EQ(box[at - 1], '\r') << "row " << line_feeds << " ends in a bare line feed";
    }
    EXPECT_EQ(line_feeds, 19u);
    EXPECT_TRUE(box.ends_with("\r\n"));
}

TEST(usage, writes_the_box_on_standard_error_without_a_terminal)
{
    auto result = testing::run_program(QUILLSET_BINARY, {}, {{"LC_ALL", "C"}});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "\n\nVersion 1.00\n");
    EXPECT_EQ(result.err.find('\r'), std::string::npos);
    expect_box(rows_of(without_hint(result.err), ""), "+===", "|", "+===");
    EXPECT_TRUE(result.err.ends_with("\n" + help_hint + "\n")) << result.err;
}

TEST(usage, ends_the_thanks_with_a_line_end_on_a_terminal_only)
{
    temp_dir dir;
    std::string notes = dir.write("notes.txt", "Hello\n");
    ::setenv("QUILLSET_LPT1", dir.path("lpt1").c_str(), 1);
    // run_on_terminal takes no variables, but its child inherits the test's own environment, so
    // the port is set there around both runs and removed afterwards to keep it from later tests.
    // The job goes into the temporary folder.
    auto on_terminal = run_on_terminal({notes}, "C");
    auto into_file = run_on_terminal({notes}, "C", dir.path("out"));
    ::unsetenv("QUILLSET_LPT1");
    EXPECT_EQ(on_terminal.status, 0);
    // The terminal turns the line end into CR LF.
    EXPECT_TRUE(on_terminal.screen.ends_with("\tSampletown, ST 00000\r\n\r\nThanks!\r\n"))
        << on_terminal.screen;
    EXPECT_TRUE(read_file(dir.path("out")).ends_with("\tSampletown, ST 00000\n\nThanks!"));
}

}  // namespace
}  // namespace quillset
