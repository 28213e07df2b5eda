// End-to-end runs of the built program, with files standing in for the ports.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/bytes.h"
#include "tests/grey_page.h"
#include "tests/messages.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"

namespace quillset {
namespace {

using testing::read_file;
using testing::run_program;
using testing::same_bytes;
using testing::temp_dir;

using testing::banner_start;
using testing::closing;

// A run in the C locale with all three ports pointed into dir.
struct ports {
    // Each port is the name of a file inside dir. The constructor creates none of them, so a test
    // can take a file's absence as proof that its port was never opened. LC_ALL=C pins the wording
    // that the tests compare byte for byte.
    explicit ports(const temp_dir& dir)
        : env{{"LC_ALL", "C"},
              {"QUILLSET_LPT1", dir.path("lpt1")},
              {"QUILLSET_LPT2", dir.path("lpt2")},
              {"QUILLSET_LPT3", dir.path("lpt3")}}
    {
    }
    // Tests copy this map and change the copy. Assigning through [] replaces a port set by the
    // constructor, while insert leaves an existing key as it was, so the choice between the two
    // decides whether a port can be redirected.
    std::map<std::string, std::string> env;
};

// Follows one job from the command line to the port file. The port argument 2 selects lpt2, the
// size 40 brings the caution in front of the banner, and a fourth argument changes neither the
// exit status nor the output.
TEST(quillset, prints_on_the_chosen_port_with_the_caution_banner_and_thanks)
{
    temp_dir dir;
    std::string notes = dir.write("notes.txt", "Hello\r\n");
    auto result = run_program(QUILLSET_BINARY, {notes, "2", "40", "ignored"}, ports(dir).env);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Order counts here: the caution, the banner, the name as it was given, then the closing
    // message, which ends at "Thanks!" without a line feed.
    EXPECT_TRUE(
        same_bytes(result.out, "Caution\a:  Point size selected is 40 points -- may produce odd "
                               "results!\n\n" +
                                   banner_start + notes + "\n" + closing));
    // The baseline starts at 750 and falls by the point size at the line end: 750 - 40 = 710. The
    // text ends right after that line end, so an empty string is shown at 710 before showpage. The
    // job opens and closes with the byte 04h.
    EXPECT_TRUE(same_bytes(read_file(dir.path("lpt2")),
                           "\x04/Courier findfont 40 scalefont setfont\n\r/x 120 def\n\r/y 750 "
                           "def\n\rx y moveto\n\r(Hello) show\n\r/y 710 def\n\r\n120 710 "
                           "moveto\n\r() show\n\r\nshowpage\n\r\x04"));
    EXPECT_FALSE(std::filesystem::exists(dir.path("lpt1")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("lpt3")));
}

TEST(quillset, reads_standard_input_for_a_dash)
{
    temp_dir dir;
    // The literal is split because b is a hexadecimal digit: written together, the escape would
    // swallow it and no longer be 1Ah. The byte 1Ah is the Ctrl-Z that ends the text, so b must
    // not reach the job.
    std::string notes = dir.write("notes.txt", "a\x1A"
                                               "b");
    auto result = run_program(QUILLSET_BINARY, {"-", "3"}, ports(dir).env, notes);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(same_bytes(result.out, banner_start + "-\n" + closing));
    // Comparing the tail is enough to show that the text stopped at the Ctrl-Z: showpage follows
    // (a) directly, with no b and no further line between them.
    EXPECT_TRUE(read_file(dir.path("lpt3")).ends_with("moveto\n\r(a) show\n\r\nshowpage\n\r\x04"));

    // dir.path("") is the folder itself, given as standard input. A folder can be opened for
    // reading but not read, so the failure comes from the read and carries the system's reason for
    // it.
    auto unreadable = run_program(QUILLSET_BINARY, {"-"}, ports(dir).env, dir.path(""));
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.err, "quillset: cannot read standard input: Is a directory\n");
}

// Bad arguments end with status 2, apart from the status 1 of a job that failed. The version goes
// to standard output and the refusal to standard error, with the usage box after it.
TEST(quillset, takes_the_usage_exit_without_sending_anything)
{
    temp_dir dir;
    std::string notes = dir.write("notes.txt", "Hello\n");
    const std::string port = "quillset: the port must be 1, 2 or 3, not ";
    const std::string size =
        "quillset: the point size must be a whole number from 1 to 32767, not ";
    // An empty refusal stands for a run without a file name, where the box comes with no sentence
    // before it. The numbers sit at the limits: 32768 is one past the largest size, and 65537 is
    // 65536 + 1, which would pass for port 1 if it were cut to 16 bits.
    struct {
        std::vector<std::string> args;
        std::string refusal;
    } cases[] = {
        {{}, ""},
        {{notes, "4", "40"}, port + "'4'"},
        {{notes, "0"}, port + "'0'"},
        {{notes, "-1"}, port + "'-1'"},
        {{notes, "LPT1"}, port + "'LPT1'"},
        {{notes, "65537"}, port + "'65537'"},
        {{notes, "1", "0"}, size + "'0'"},
        {{notes, "1", "abc"}, size + "'abc'"},
        {{notes, "1", ""}, size + "''"},
        {{notes, "1", "-12"}, size + "'-12'"},
        {{notes, "1", "32768"}, size + "'32768'"},
        {{"--foo", notes}, "quillset: unknown option '--foo'"},
        {{"--paper=legal", notes}, "quillset: --paper takes a4 or letter, not 'legal'"},
        {{"--wrap=yes", notes}, "quillset: --wrap takes no value, not 'yes'"},
        {{"--tab"}, "quillset: --tab needs a value: a whole number from 1 to 80"},
        {{"--wrap"}, ""},
        // Nothing is opened: not even a file that is not there.
        {{dir.path("missing.txt"), "9"}, port + "'9'"},
        {{"--tab=0", dir.path("missing.txt")},
         "quillset: --tab takes a whole number from 1 to 80, not '0'"},
    };
    // The refusal doubles as the failure label, since it quotes the offending argument and so
    // tells the cases apart.
    for (const auto& c : cases) {
        auto result = run_program(QUILLSET_BINARY, c.args, ports(dir).env);
        EXPECT_EQ(result.status, 2) << c.refusal;
        EXPECT_EQ(result.out, "\n\nVersion 1.00\n") << c.refusal;
        // With no terminal, the box follows the refusal on standard error.
        EXPECT_TRUE(result.err.starts_with(c.refusal.empty() ? "+===" : c.refusal + "\n+==="))
            << result.err;
        EXPECT_TRUE(result.err.ends_with("+\nTry 'quillset --help' for the options.\n"))
            << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path("lpt1")));
}

// Failures past the argument check give status 1 and a message naming the thing and the system's
// reason. The banner flag records how far the run came: the cases that fail while reading or
// writing show it, those that fail at opening or on a bad setting do not.
TEST(quillset, says_what_failed_on_what_and_why)
{
    temp_dir dir;
    std::string notes = dir.write("notes.txt", "Hello\n");
    std::filesystem::create_directory(dir.path("folder"));
    std::string no_port = dir.path("no/such/folder/lp");
    // The order of the cases matters to the check after the loop, which reads lpt1 once. The
    // /proc/self/mem case is the one that leaves a job there; the later ones print to /dev/full or
    // stop before the banner. A later case that printed on lpt1 would replace the job that the
    // check expects.
    struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string err;
        bool banner;
    } cases[] = {
        {{dir.path("missing.txt"), "3"},
         {},
         "quillset: cannot open '" + dir.path("missing.txt") + "': No such file or directory\n",
         false},
        {{dir.path("folder")},
         {},
         "quillset: cannot open '" + dir.path("folder") + "': Is a directory\n",
         false},
        {{notes, "1", "50"},
         {{"QUILLSET_LPT1", no_port}},
         "quillset: cannot open LPT1 (" + no_port +
             "): No such file or directory\nquillset: set QUILLSET_LPT1 to cups: or cups:QUEUE (a "
             "CUPS queue), a device, a file or socket://HOST[:PORT] to print elsewhere\n",
         false},
        {{"/proc/self/mem"},
         {},
         "quillset: cannot read '/proc/self/mem': Input/output error\n",
         true},
        {{notes},
         {{"QUILLSET_LPT1", "/dev/full"}},
         "quillset: printing on LPT1 (/dev/full) failed: No space left on device\n",
         true},
        {{notes},
         {{"QUILLSET_STALL_LIMIT", "10m"}},
         "quillset: QUILLSET_STALL_LIMIT must be a whole number of seconds from 1 to 86400, not "
         "'10m'\n",
         false},
        {{notes},
         {{"QUILLSET_THREADS", "0"}},
         "quillset: QUILLSET_THREADS must be a whole number from 1 up, not '0'\n",
         false},
    };
    for (const auto& c : cases) {
        // A fresh map for each case keeps one case's settings from leaking into the next. The
        // settings are assigned through [], not inserted, because QUILLSET_LPT1 is already there
        // and has to be replaced.
        auto env = ports(dir).env;
        for (const auto& [name, value] : c.env)
            env[name] = value;
        auto result = run_program(QUILLSET_BINARY, c.args, env);
        EXPECT_EQ(result.status, 1) << c.err;
        // The whole of standard error is compared, so an extra line fails the test as surely as a
        // wrong one.
        EXPECT_EQ(result.err, c.err);
        // A failed job is never thanked for; the banner shows only once the
        // port is open.
        EXPECT_EQ(result.out, c.banner ? banner_start + c.args[0] + "\n" : "") << c.err;
    }
    // The input that failed half way still left the printer a whole job.
    EXPECT_EQ(read_file(dir.path("lpt1")),
              "\x04/Courier findfont 12 scalefont setfont\n\r/x 36 def\n\r/y 750 def\n\rx y "
              "moveto\n\r() show\n\r\nshowpage\n\r\x04");
}

// A big file is converted on threads, a pipe or a small file on one, and
// each makes the same job.
TEST(quillset, makes_the_same_job_on_threads_as_on_one)
{
    temp_dir dir;
    std::string text;
    for (int line = 0; text.size() < (5u << 20); ++line)
        text += "line " + std::to_string(line) + " \xC9\xCD\xBB (\\)\t" +
                (line % 97 == 0 ? "\f" : "\r\n");
    const std::string input = dir.write("big.txt", text);
    std::string jobs[3];
    // The first run leaves the thread count to the program, the second fixes it at one and serves
    // as the reference, and the third fixes it at three.
    const std::map<std::string, std::string> runs[3] = {
        {}, {{"QUILLSET_THREADS", "1"}}, {{"QUILLSET_THREADS", "3"}}};
    for (int i = 0; i < 3; ++i) {
        auto env = ports(dir).env;
        // insert is enough here because QUILLSET_THREADS is not among the keys that ports sets.
        env.insert(runs[i].begin(), runs[i].end());
        auto result = run_program(QUILLSET_BINARY, {input}, env);
        EXPECT_EQ(result.status, 0) << result.err;
        // The three runs write the same port file, so each job has to be read before the next run
        // replaces it.
        jobs[i] = read_file(dir.path("lpt1"));
    }
    auto piped = run_program(QUILLSET_BINARY, {"-"}, ports(dir).env, input);
    EXPECT_EQ(piped.status, 0) << piped.err;
    // Guards the comparisons that follow: three empty jobs would be equal too. A job has to be
    // larger than its text, since the text is in it along with the PostScript around it.
    EXPECT_GT(jobs[1].size(), text.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of PostScript, as
    // EXPECT_EQ would.
    EXPECT_TRUE(jobs[0] == jobs[1] && jobs[2] == jobs[1]);
    EXPECT_TRUE(read_file(dir.path("lpt1")) == jobs[1]);
}

// The job of a run, and what it said on standard error.
struct job_and_words {
    std::string job;
    std::string err;
};

// Runs the program with port 1 on the file lpt1 and reads that file afterwards, so args must leave
// the job on port 1. The status is checked with EXPECT, which records a failure and carries on, so
// the caller gets both values either way.
job_and_words run_on(const temp_dir& dir, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& more = {})
{
    auto env = ports(dir).env;
    // insert does not replace keys that ports has set: more can add a setting such as
    // QUILLSET_THREADS, but cannot move a port or change LC_ALL.
    env.insert(more.begin(), more.end());
    auto result = run_program(QUILLSET_BINARY, args, env);
    EXPECT_EQ(result.status, 0) << result.err;
    return {read_file(dir.path("lpt1")), result.err};
}

// count lines of 40 bytes each, its line feed among them.
std::string lines_of_40(int count)
{
    // The fixed length makes offsets easy to work out: 103 lines are 103 * 40 = 4,120 bytes, so a
    // byte appended to them stands at offset 4,120, counted from 0, which is the number the Ctrl-Z
    // message has to give.
    std::string text;
    for (int line = 0; line < count; ++line)
        text += std::string(39, 'a') + "\n";
    return text;
}

// Each text is printed twice, once with the program choosing the character set and once with the
// set named by --charset. Equal jobs prove the choice, and the messages of the first run prove
// that it speaks up just where it should.
TEST(quillset, reads_each_text_as_what_it_is_and_says_so_where_it_guessed)
{
    temp_dir dir;
    const std::string name = dir.path("notes.txt");
    // Some literals are split after a hexadecimal escape because the next letter is a digit to the
    // compiler: "\xE1" followed by e in one literal would be a single escape. In the banner case,
    // DBh and B2h have the form of a two-byte UTF-8 character, so a look at the first bytes alone
    // would mislead.
    const struct {
        const char* kind;
        std::string text;
        const char* read_as;  // the --charset that makes the same job
        std::string err;
    } cases[] = {
        {"Latin-1",
         "Le caf\xE9 est pr\xEA"
         "t, ch\xE8re \xE9l\xE8ve.\r\n",
         "latin-1",
         "quillset: " + name + " was read as Latin-1; --charset=cp437 reads it as code page 437\n"},
        {"a code page 437 banner whose first two bytes make UTF-8",
         "\xDB\xB2\xB1\xB0 NOTES \xB0\xB1\xB2\xDB\r\n\xDA\xC4\xC4\xBF\r\n\xC0\xC4\xC4\xD9\r\n",
         "cp437", ""},
        {"code page 437 letters, among them one that Latin-1 reads as a letter",
         "Gr\x81\xE1"
         "e aus M\x81nchen, sch\x94ne \x84pfel\n",
         "cp437",
         "quillset: " + name +
             " was read as code page 437; --charset=latin-1 reads it as Latin-1\n"},
        {"UTF-8 that is UTF-8 but for one byte",
         "Caf\xC3\xA9, cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
         "e, r\xE9sum\xC3\xA9, d\xC3\xA9j\xC3\xA0 vu\n",
         "latin-1",
         "quillset: " + name + " was read as Latin-1; --charset=utf-8 reads it as UTF-8\n"},
        {"UTF-8", "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 caf\xC3\xA9\n", "utf-8", ""},
        {"ASCII", "plain\n", "raw", ""},
        {"ASCII, then a Ctrl-Z that ends the file", "plain\n\x1A", "raw", ""},
        {"a Ctrl-Z with text behind it", lines_of_40(103) + "\x1A\r\nleft over", "raw",
         "quillset: the text ends at the Ctrl-Z at byte 4,120; what follows it was not printed\n"},
    };
    // The texts are written in turn to one file name, since the expected messages were built with
    // that name before the loop.
    for (const auto& c : cases) {
        dir.write("notes.txt", c.text);
        const job_and_words chosen = run_on(dir, {"--paper=a4", name, "1", "5"});
        EXPECT_EQ(chosen.err, c.err) << c.kind;
        // Only the job of this second run is used. What it says on standard error is not compared.
        const job_and_words named =
            run_on(dir, {"--paper=a4", std::string("--charset=") + c.read_as, name, "1", "5"});
        EXPECT_TRUE(same_bytes(chosen.job, named.job)) << c.kind;
    }
    // Standard input through a pipe, which is held only for the text's
    // first 64 KB.
    dir.write("notes.txt", "na\xEFve\x1A tail");
    // With sh -c, the first argument after the script is $0 and the next $1: here the text's name
    // and the program. The status of a pipeline is that of its last command, so piped.status is
    // quillset's and not cat's.
    auto piped = run_program("/bin/sh", {"-c", "cat \"$0\" | \"$1\" -", name, QUILLSET_BINARY},
                             ports(dir).env);
    EXPECT_EQ(piped.status, 0);
    // In the text the letters n, a, EFh, v and e take offsets 0 to 4, so the Ctrl-Z stands at byte
    // 5. The note on the character set comes before the one on the Ctrl-Z.
    EXPECT_EQ(piped.err, "quillset: standard input was read as Latin-1; --charset=cp437 reads it "
                         "as code page 437\n"
                         "quillset: the text ends at the Ctrl-Z at byte 5; what follows it was not "
                         "printed\n");
}

TEST(quillset, settles_the_reading_of_a_big_text_once_on_threads_as_on_one)
{
    // Latin-1 whose first byte above 7Fh the UTF-8 rule alone would have
    // taken for code page 437, its letters pages later, and a Ctrl-Z at the
    // end with a line behind it.
    temp_dir dir;
    std::string text = "\xC9l\xE8ve: na\xEFve\r\n";
    for (int line = 0; text.size() < (5u << 20); ++line) {
        text += "ligne ";
        text += std::to_string(line);
        text += line % 3000 == 0 ? " \xE0 bient\xF4t" : "";
        text += line % 97 == 0 ? "\f" : "\r\n";
    }
    // The offset with its thousands apart, built from the left: GCC 12 at
    // -O3 warns wrongly of overlapping copies in a string's insert.
    const std::string digits = std::to_string(text.size());
    std::string at;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        // A comma goes in front of a digit when the digits left, this one included, are a multiple
        // of three. For 5242893 that holds at k = 1, with six left, and at k = 4, with three left,
        // giving 5,242,893. The test for k > 0 keeps a number of six digits from starting with a
        // comma.
        if (k > 0 && (digits.size() - k) % 3 == 0)
            at += ',';
        at += digits[k];
    }
    // The size was taken before this append, so it is the offset of the Ctrl-Z itself. The bytes
    // after it make the program report that something was left out.
    text += "\x1Aleft over\n";
    const std::string input = dir.write("big.txt", text);
    // run_on reads lpt1 before it returns, so the second run can write to the same port file
    // without harm to the first run's job.
    const job_and_words one = run_on(dir, {input}, {{"QUILLSET_THREADS", "1"}});
    const job_and_words three = run_on(dir, {input}, {{"QUILLSET_THREADS", "3"}});
    EXPECT_EQ(one.err, "quillset: " + input +
                           " was read as Latin-1; --charset=cp437 reads it as code page 437\n"
                           "quillset: the text ends at the Ctrl-Z at byte " +
                           at + "; what follows it was not printed\n");
    // Equal messages mean that three threads still give each note once, not once for each part of
    // the text, and with the same offset.
    EXPECT_EQ(three.err, one.err);
    EXPECT_TRUE(same_bytes(three.job, one.job));
    // The reading that the program settled on is checked against the named character set as well,
    // so two runs that agree on a wrong reading would fail here.
    EXPECT_TRUE(same_bytes(one.job, run_on(dir, {"--charset=latin-1", input}).job));
}

bool have_ghostscript()
{
    // Looks only at the path built into the tests and runs nothing. A path ending in NOTFOUND is
    // how CMake marks a program that it did not find. Tests that need Ghostscript call this first,
    // because GTEST_SKIP leaves the test at once.
    return !std::string(QUILLSET_GHOSTSCRIPT).empty() &&
           !std::string(QUILLSET_GHOSTSCRIPT).ends_with("NOTFOUND");
}

// The text Ghostscript reads off the pages first to last of a job.
testing::program_result text_of_pages(const std::string& job, int first, int last)
{
    // job is the path of a file here, not its bytes. The output file "-" sends the extracted text
    // to standard output, where it lands in the result's out; -q keeps the start-up lines from
    // mixing with it, and -dBATCH with -dNOPAUSE makes Ghostscript end without waiting for a key.
    return run_program(QUILLSET_GHOSTSCRIPT,
                       {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=txtwrite",
                        "-dFirstPage=" + std::to_string(first),
                        "-dLastPage=" + std::to_string(last), "-sOutputFile=-", job});
}

// The port and the input are one file in all four cases. Only in the first are the two given by
// the same name, so comparing names could not catch the other three. Opening the port for writing
// could already empty the file, so the refusal has to come before that.
TEST(quillset, never_writes_over_the_file_it_prints)
{
    temp_dir dir;
    std::string text;
    for (int i = 1; i <= 100; ++i)
        text += std::to_string(i) + "\n";
    std::string notes = dir.write("notes.txt", text);
    std::filesystem::create_symlink(notes, dir.path("symbolic"));
    std::filesystem::create_hard_link(notes, dir.path("hard"));
    struct {
        const char* name;
        std::string input;  // "-": notes on standard input
        std::string port;
    } cases[] = {
        {"by name", notes, notes},
        {"through a symbolic link", notes, dir.path("symbolic")},
        {"through a hard link", notes, dir.path("hard")},
        {"from standard input", "-", notes},
    };
    for (const auto& c : cases) {
        auto env = ports(dir).env;
        env["QUILLSET_LPT1"] = c.port;
        // The notes are on standard input in all the cases, but only the one whose argument is "-"
        // reads them from there.
        auto result = run_program(QUILLSET_BINARY, {c.input}, env, notes);
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.err,
                  "quillset: LPT1 (" + c.port + ") is the file being printed; nothing was sent\n")
            << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        // Comparing with the text held in memory shows that the file was neither cut short nor
        // written over.
        EXPECT_TRUE(same_bytes(read_file(notes), text)) << c.name;
    }
}

TEST(quillset, never_sends_the_job_into_the_pipe_it_reads)
{
    // The port would be the input's own pipe: quillset would read its job
    // back and wait for an end that never comes. What it leaves in the pipe
    // is read after it.
    temp_dir dir;
    for (const char* port : {"/proc/self/fd/0", "/dev/stdin"}) {
        auto env = ports(dir).env;
        env["QUILLSET_LPT1"] = port;
        // The pipe from printf is standard input for the whole group in braces: quillset runs
        // first, echo reports its status, and cat then prints what is still in the pipe. Since $0
        // is the program, the script needs no further arguments.
        auto result = run_program(
            "/bin/sh",
            {"-c", "printf 'Hello\\r\\n' | { \"$0\" -; echo \"exit $?\"; cat; }", QUILLSET_BINARY},
            env);
        EXPECT_EQ(result.err, std::string("quillset: LPT1 (") + port +
                                  ") is the file being printed; nothing was sent\n");
        // Hello comes out of cat whole and nothing follows it, so quillset neither took the text
        // out of the pipe nor put any of a job in.
        EXPECT_EQ(result.out, "exit 1\nHello\r\n") << port;
    }
}

TEST(quillset, gives_up_on_a_printer_that_takes_nothing_for_the_stall_limit)
{
    temp_dir dir;
    std::string text;
    // The 5,000 lines are 53,890 bytes: 7 for the fixed part of each and 18,890 digits. The
    // PostScript around each line carries the job past the 65,536 bytes that a Linux pipe holds by
    // default, so the program cannot finish unless somebody reads.
    for (int line = 0; line < 5000; ++line)
        text += "line " + std::to_string(line) + "\r\n";
    std::string notes = dir.write("notes.txt", text);
    // A printer that is there but takes nothing, for a job larger than the
    // FIFO holds.
    std::string printer = dir.path("printer");
    ASSERT_EQ(::mkfifo(printer.c_str(), 0600), 0);
    // O_NONBLOCK lets the open return before there is a writer, and the open reader in turn lets
    // the program open the FIFO for writing. Without a reader the printer would count as absent,
    // not as stalled. The descriptor is never read.
    int reader = ::open(printer.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto env = ports(dir).env;
    env["QUILLSET_LPT1"] = printer;
    // One second, the smallest limit that the setting takes, keeps the test short.
    env["QUILLSET_STALL_LIMIT"] = "1";
    auto result = run_program(QUILLSET_BINARY, {notes}, env);
    ::close(reader);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quillset: printing on LPT1 (" + printer +
                              ") failed: the printer has read nothing for 1 s\n");
    // The port did open, so the banner is out, but the closing message must not follow it.
    EXPECT_EQ(result.out, banner_start + notes + "\n");
}

// Both failures must come back as an ordinary exit with status 1 and a message. The first half
// closes the reading end while the program is writing, the second puts a limit on the size of the
// file it writes.
TEST(quillset, reports_a_printer_that_goes_away_and_a_file_past_the_size_limit)
{
    // The kernel's signals for these, SIGPIPE and SIGXFSZ, would end the run
    // without a word.
    temp_dir dir;
    std::string text;
    for (int line = 0; line < 5000; ++line)
        text += "line " + std::to_string(line) + "\r\n";
    std::string notes = dir.write("notes.txt", text);
    auto env = ports(dir).env;

    // A printer that takes the start of a job larger than its pipe holds,
    // then goes away.
    std::string printer = dir.path("printer");
    ASSERT_EQ(::mkfifo(printer.c_str(), 0600), 0);
    // O_CLOEXEC matters here: a copy of this descriptor in the started program would keep the FIFO
    // with a reader after the test closes its own, and the write would wait where it should fail
    // with a broken pipe.
    int reader = ::open(printer.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    env["QUILLSET_LPT1"] = printer;
    // The test has to act as the printer while the program runs, so it starts the program and goes
    // on, and the two output streams go to files that it reads after the end.
    pid_t pid = testing::start_program(QUILLSET_BINARY, {notes}, env, "/dev/null", dir.path("out"),
                                       dir.path("err"));
    ASSERT_GT(pid, 0);
    pollfd readable = {reader, POLLIN, 0};
    // Waits without a time limit until there is something in the FIFO, so that the printer goes
    // away in the middle of a job and not before it began.
    EXPECT_EQ(::poll(&readable, 1, -1), 1);
    char start[100];
    // Takes just the start of the job. Closing right after leaves the FIFO without a reader, and
    // the program's next write fails with EPIPE.
    EXPECT_EQ(::read(reader, start, sizeof start), 100);
    ::close(reader);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WIFEXITED tells an exit from a death by signal: a run ended by SIGPIPE would fail here even
    // though it also stopped printing.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    EXPECT_EQ(read_file(dir.path("err")),
              "quillset: printing on LPT1 (" + printer + ") failed: Broken pipe\n");

    // A file-size limit of a few kilobytes, far below the job's size.
    env["QUILLSET_LPT1"] = dir.path("lpt1");
    // exec replaces the shell with quillset, so the limit set by ulimit applies to it and the
    // status is its own.
    auto limited = run_program(
        "/bin/sh", {"-c", "ulimit -f 8 && exec \"$0\" \"$1\"", QUILLSET_BINARY, notes}, env);
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err,
              "quillset: printing on LPT1 (" + dir.path("lpt1") + ") failed: File too large\n");
}

TEST(quillset, sends_a_job_that_ghostscript_runs_without_error)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    temp_dir dir;
    // Bytes that would break a job sent raw: a backslash before the closing
    // parenthesis, octal-looking text, an end-of-job byte, a language switch.
    std::string notes = dir.write(
        "tricky.txt",
        "ends in a backslash \\\r\nC:\\123 (unbalanced (\r\nstop\x04 here \x1B%-12345X@PJL\r\n"
        "\tindented\fnext page\r\n");
    auto result = run_program(QUILLSET_BINARY, {notes}, ports(dir).env);
    ASSERT_EQ(result.status, 0) << result.err;
    // The form feed in the text starts a second page, so both pages are read to find "next page".
    auto text = text_of_pages(dir.path("lpt1"), 1, 2);
    EXPECT_EQ(text.status, 0) << text.out << text.err;
    EXPECT_EQ(text.err, "");
    for (const char* line :
         {"ends in a backslash \\", "C:\\123 (unbalanced (", "indented", "next page"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << " not in:\n" << text.out;
    // Ghostscript reports a PostScript error in its ordinary output too, so a clean status alone
    // would not show one.
    EXPECT_EQ(text.out.find("Error"), std::string::npos) << text.out;
}

// The dark pixels of a box of a page (rows and columns from the top left)
// that Ghostscript renders at 72 dots an inch, a pixel a point.
struct page_box {
    // All four edges belong to the box: the loops in ink_in run up to and including right and
    // bottom. An A4 page of 595 by 842 points therefore ends at 594 and 841.
    int left, top, right, bottom;
};
// Renders one page into a PGM image and counts its dark pixels. It gives -1 when Ghostscript fails
// or the image is shorter than its header says, so that neither a check for ink nor a check for a
// blank area passes on a failed rendering.
int ink_in(const std::string& job, int page, page_box box)
{
    temp_dir dir;
    const std::string image = dir.path("page.pgm");
    auto drawn = run_program(QUILLSET_GHOSTSCRIPT,
                             {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pgmraw", "-r72",
                              "-dFirstPage=" + std::to_string(page),
                              "-dLastPage=" + std::to_string(page), "-sOutputFile=" + image, job});
    if (drawn.status != 0)
        return -1;
    // "P5", width, height and the largest value, each after white space or
    // a comment line, then one byte of white space and the pixels.
    const std::string pgm = read_file(image);
    // Starts behind the two bytes of "P5". The loop reads three numbers; the third, the largest
    // grey value, is not used later but has to be read to find where the pixels begin.
    std::size_t at = 2;
    int numbers[3] = {};
    for (int& number : numbers) {
        // White space is passed one byte at a time. A # moves to the end of its line, and that
        // line feed is then passed as white space.
        while (at < pgm.size() &&
               (std::isspace(static_cast<unsigned char>(pgm[at])) || pgm[at] == '#'))
            at = pgm[at] == '#' ? pgm.find('\n', at) : at + 1;
        for (; at < pgm.size() && std::isdigit(static_cast<unsigned char>(pgm[at])); ++at)
            number = number * 10 + (pgm[at] - '0');
    }
    const int width = numbers[0], height = numbers[1];
    // Exactly one byte of white space separates the header from the pixels. Skipping more would be
    // wrong, because a pixel may itself have the value of a blank or a line feed.
    const std::size_t pixels = at + 1;
    if (pgm.size() < pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return -1;
    int ink = 0;
    // A box that reaches past the page is cut at its edges. The cast to unsigned char is needed
    // where char is signed: light pixels of 128 and more would turn negative and count as dark.
    for (int row = box.top; row <= box.bottom && row < height; ++row)
        for (int x = box.left; x <= box.right && x < width; ++x)
            ink += static_cast<unsigned char>(
                       pgm[pixels + static_cast<std::size_t>(row * width + x)]) < 128;
    return ink;
}

// A UTF-8 text with Cyrillic, CJK and an emoji is drawn from the system's
// fonts: Ghostscript runs the job without error, and a folded run of CJK
// carries on in its font onto the next page; the characters no font has are
// told of by the first of them.
TEST(quillset, prints_cyrillic_cjk_and_emoji_from_the_system_fonts)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    for (const char* file : {"/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf",
                             "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})
        if (!std::filesystem::exists(file))
            GTEST_SKIP() << file << " is not installed";
    temp_dir dir;
    std::string text;
    for (int line = 1; line <= 59; ++line)
        text += "line " + std::to_string(line) + "\r\n";
    // 40 CJK characters take 80 columns: the last 3 fold onto page 2.
    for (int c = 0; c < 40; ++c)
        text += "\xE4\xB8\xAD";
    // These are U+10FFFD and U+EFFFD. The message names the one that comes first in the text, not
    // the one with the lowest number.
    text += "\xF4\x8F\xBF\xBD \xF3\xAF\xBF\xBD\r\n";
    // A Cyrillic word, an emoji, an e with a combining accent, and a and b with a zero width
    // joiner between them. None of these may be counted as missing, since the message speaks of 2
    // characters. The literal is split because b would continue the escape before it.
    text += "\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C \xF0\x9F\x98\x80 e\xCC\x81 a\xE2\x80\x8D"
            "b\r\n";
    const std::string notes = dir.write("notes.txt", text);
    auto result = run_program(QUILLSET_BINARY, {"--wrap", notes}, ports(dir).env);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "quillset: 2 characters have no glyph in any font here (the first: "
                          "U+10FFFD); they print as ?\n");
    const std::string job = dir.path("lpt1");
    auto pages = text_of_pages(job, 1, 2);
    EXPECT_EQ(pages.status, 0) << pages.out << pages.err;
    EXPECT_EQ(pages.err, "");
    EXPECT_NE(pages.out.find("line 59"), std::string::npos) << pages.out;
    EXPECT_EQ(pages.out.find("Error"), std::string::npos) << pages.out;
    // Page 2's first baseline is 92 points from the top: the 3 folded CJK
    // characters stand above it in its first 6 columns (36 to 79 points),
    // "? ?" after them; the next line 12 points lower, and nothing below.
    EXPECT_GT(ink_in(job, 2, {36, 80, 79, 93}), 100);
    // The second line of page 2 has its baseline at 92 + 12 = 104 points from the top, inside this
    // band. The area from 108 down must then be blank, which shows that the text ended there.
    EXPECT_GT(ink_in(job, 2, {36, 94, 594, 106}), 100);
    EXPECT_EQ(ink_in(job, 2, {0, 108, 594, 841}), 0);
}

// The characters that the printer's own Courier and Symbol draw, whole or
// composed, come from them alone: the program loads neither fontconfig nor
// FreeType for them (the dynamic loader's log names what it opened), and
// the job stays printable ASCII between its end-of-job bytes, which
// Ghostscript runs with the operators of level 2 undefined. A Cyrillic
// letter, which only the system's fonts have, loads them.
TEST(quillset, prints_the_printer_s_own_glyphs_without_loading_the_system_s_fonts)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    // Ł ﬁ č ő ą Ż Ľ β ∑ ≠ ά ⇔
    const std::string printer_chars = "\xC5\x81 \xEF\xAC\x81 \xC4\x8D \xC5\x91 \xC4\x85 "
                                      "\xC5\xBB \xC4\xBD \xCE\xB2 \xE2\x88\x91 \xE2\x89\xA0 "
                                      "\xCE\xAC \xE2\x87\x94\r\n";
    // The second text is the first with one Cyrillic letter added, so a difference in what gets
    // loaded can come from that letter alone.
    const struct {
        std::string text;
        bool loads_fonts;
    } cases[] = {
        {printer_chars, false},
        {printer_chars + "\xD0\x96\r\n", true},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        auto env = ports(dir).env;
        // With this setting the loader of glibc writes a line on standard error for the libraries
        // it handles, so standard error is searched for names here and not compared as a whole.
        env["LD_DEBUG"] = "files";
        auto result = run_program(QUILLSET_BINARY, {dir.write("notes.txt", c.text)}, env);
        ASSERT_EQ(result.status, 0) << result.err;
        // One comparison covers both directions: the names must be there when the fonts are needed
        // and must not be there when they are not.
        for (const char* library : {"libfontconfig.so", "libfreetype.so"})
            EXPECT_EQ(result.err.find(library) != std::string::npos, c.loads_fonts) << library;
        const std::string job = read_file(dir.path("lpt1"));
        // Stops the test on a job too short to have a first byte, a last byte and something
        // between; front and back need a string that is not empty.
        ASSERT_GT(job.size(), 2u);
        EXPECT_EQ(job.front(), '\x04');
        EXPECT_EQ(job.back(), '\x04');
        for (std::size_t at = 1; at + 1 < job.size(); ++at)
            ASSERT_TRUE(job[at] == '\n' || job[at] == '\r' || (job[at] >= 0x20 && job[at] < 0x7F))
                << "byte " << int(static_cast<unsigned char>(job[at])) << " at " << at;
        // The prologue runs first, given with -c, and -f then returns to reading files, so the job
        // meets an interpreter that the prologue has already changed. The nullpage device draws
        // nothing: the check is that the job runs through in silence.
        auto drawn = run_program(QUILLSET_GHOSTSCRIPT,
                                 {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=nullpage",
                                  "-c", testing::level_1_prologue, "-f", dir.path("lpt1")});
        EXPECT_EQ(drawn.status, 0) << drawn.out << drawn.err;
        EXPECT_EQ(drawn.out + drawn.err, "");
    }
}

TEST(quillset, never_sets_text_after_many_blank_lines_back_onto_a_used_page)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    // The baseline wraps round 16 bits every 5,461 line feeds at 12 points.
    for (int line_feeds : {5470, 11000}) {
        temp_dir dir;
        // At 12 points, 5,470 line feeds go down 65,640 points, just past 65,536, and 11,000 go
        // down 132,000, past twice that. The two counts cover one wrap of the baseline and two.
        std::string notes =
            dir.write("notes.txt", "above\n" + std::string(line_feeds, '\n') + "below");
        auto result = run_program(QUILLSET_BINARY, {notes}, ports(dir).env);
        ASSERT_EQ(result.status, 0) << result.err;
        // Pages are read one at a time, because the question is which page each word is on.
        // "below" has to be on the second and missing from the first.
        auto first = text_of_pages(dir.path("lpt1"), 1, 1);
        auto second = text_of_pages(dir.path("lpt1"), 2, 2);
        EXPECT_NE(first.out.find("above"), std::string::npos) << line_feeds;
        EXPECT_EQ(first.out.find("below"), std::string::npos) << line_feeds << ":\n" << first.out;
        EXPECT_NE(second.out.find("below"), std::string::npos) << line_feeds << ":\n" << second.out;
    }
}

// At 12 points 75 columns fit on A4 paper and 77 on Letter.
TEST(quillset, warns_of_lines_that_run_past_the_paper_edge_and_prints_them_all_the_same)
{
    // The limits follow from the margin of 36 points, the 18 points kept free on the right and
    // Courier's 7.2 points a column at size 12: (595 - 54) / 7.2 gives 75 columns on A4, and (612
    // - 54) / 7.2 gives 77 on Letter.
    temp_dir dir;
    const std::string a4_past =
        "quillset: 1 line runs past the right edge of A4 paper at 12 points";
    std::string long_lines;
    for (int line = 0; line < 20; ++line)
        long_lines += std::string(line < 12 ? 100 + 2 * line : 60, 'a') + "\r\n";
    long_lines += std::string(132, 'b') + "\r\n";  // the 12th past the edge, the widest
    // In the first tab case a tab is 5 em and a blank: 60 points are 8.33 columns, so 66 + 8.33 +
    // 1 + 1 = 76.33, counted as 77. With --tab=8, column 72 is a stop itself, so the tab moves on
    // to 80 and b makes 81. The cases at exactly 75 and 77 columns must stay silent.
    struct {
        std::vector<std::string> options;
        std::string text;
        std::string err;
    } cases[] = {
        {{"--paper=a4"}, std::string(75, 'a') + "\r\n", ""},
        {{"--paper=a4"},
         std::string(76, 'a') + "\r\n",
         a4_past + " (the widest has 76 columns; 75 fit): print at 11 points, or with --fit, "
                   "--landscape or --wrap\n"},
        {{"--paper=letter"}, std::string(77, 'a'), ""},
        {{"--paper=Letter"},
         std::string(78, 'a'),
         "quillset: 1 line runs past the right edge of Letter paper at 12 points (the widest has "
         "78 columns; 77 fit): print at 11 points, or with --fit, --landscape or --wrap\n"},
        {{"--paper=a4"},
         std::string(66, 'a') + "\tb",  // 5 em and a blank
         a4_past + " (the widest has 77 columns; 75 fit): print at 11 points, or with --fit, "
                   "--landscape or --wrap\n"},
        {{"--paper=a4"},
         long_lines,
         "quillset: 13 lines run past the right edge of A4 paper at 12 points (the widest has "
         "132 columns; 75 fit): print at 7 points, or with --fit or --wrap\n"},
        {{"--paper=a4", "--wrap"}, long_lines, ""},
        {{"--paper=a4"},
         std::string(1000, 'a'),  // fits at no legible size: folding alone is named
         a4_past + " (the widest has 1000 columns; 75 fit): print with --wrap\n"},
        {{"--paper=a4", "--tab=8"},
         std::string(72, 'a') + "\tb",
         a4_past + " (the widest has 81 columns; 75 fit): print at 11 points, or with --fit, "
                   "--landscape or --wrap\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back(dir.write("notes.txt", c.text));
        auto result = run_program(QUILLSET_BINARY, args, ports(dir).env);
        // Lines past the edge are a warning, not a failure: the status stays 0 and the run ends
        // with its thanks.
        EXPECT_EQ(result.status, 0) << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_TRUE(result.out.ends_with(closing)) << c.err;
    }
    // At 7 points the widest fits.
    auto result =
        run_program(QUILLSET_BINARY, {"--paper=a4", dir.write("notes.txt", long_lines), "1", "7"},
                    ports(dir).env);
    EXPECT_EQ(result.err, "");
    // --fit reads the file twice, which standard input cannot be.
    result = run_program(QUILLSET_BINARY, {"--paper=a4", "-"}, ports(dir).env,
                         dir.write("notes.txt", std::string(76, 'a') + "\r\n"));
    EXPECT_EQ(result.err, a4_past + " (the widest has 76 columns; 75 fit): print at 11 points, "
                                    "or with --landscape or --wrap\n");
}

// Ghostscript's bounding box of the marks on a job's pages, in points.
struct marks_box {
    double left = 0, bottom = 0, right = 0, top = 0;
};

// The bbox device prints its result on standard error, so that is where the text is searched. Only
// the first box found is read, that of the first page with one. A missing box is recorded as a
// failure and leaves the four values at zero.
marks_box box_of_marks(const std::string& job)
{
    auto result = run_program(QUILLSET_GHOSTSCRIPT,
                              {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=bbox", job});
    marks_box box;
    auto at = result.err.find("%%HiResBoundingBox: ");
    EXPECT_NE(at, std::string::npos) << result.err;
    // The marker is 20 characters long, blank included, so the scan starts at the first of the
    // four numbers.
    if (at != std::string::npos)
        std::sscanf(result.err.c_str() + at + 20, "%lf %lf %lf %lf", &box.left, &box.bottom,
                    &box.right, &box.top);
    return box;
}

TEST(quillset, folds_a_long_line_with_wrap_within_the_printable_width_of_the_paper)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    temp_dir dir;
    std::string line;
    // The text is made of parts with changing numbers and letters, so a lost, doubled or swapped
    // piece would show after joining. It contains parentheses and backslashes, which need care
    // inside a PostScript string, and no blanks. It is then cut to exactly 200 characters.
    for (int i = 0; line.size() < 200; ++i)
        line += std::to_string(i) + "(x)\\" + static_cast<char>('a' + i % 26);
    line.resize(200);
    for (const auto& [paper, width] : {std::pair{"a4", 595}, {"letter", 612}}) {
        auto result =
            run_program(QUILLSET_BINARY,
                        {"--wrap", "--paper=" + std::string(paper), dir.write("long.txt", line)},
                        ports(dir).env);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // From the margin, 36 points, to 18 points short of the edge.
        marks_box box = box_of_marks(dir.path("lpt1"));
        // On A4 the marks must end at 595 - 18 = 577 or before, and past 577 - 7.2 = 569.8. A full
        // line of 75 columns ends at 36 + 75 * 7.2 = 576, so folding one column too early or too
        // late would be noticed.
        EXPECT_GE(box.left, 36) << paper;
        EXPECT_LE(box.right, width - 18) << paper;
        EXPECT_GT(box.right, width - 18 - 7.2) << paper << ": the lines are full";
        // The folded lines, joined, are the line.
        auto text = text_of_pages(dir.path("lpt1"), 1, 1);
        std::string joined;
        std::size_t lines = 0;
        // Takes the output line by line; min covers a last line without a line feed. Leading
        // blanks and carriage returns are Ghostscript's, not the text's, and can go because the
        // text has neither. A line of blanks alone becomes empty and is not counted.
        for (std::size_t at = 0; at < text.out.size();) {
            std::size_t end = std::min(text.out.find('\n', at), text.out.size());
            std::string shown = text.out.substr(at, end - at);
            shown.erase(0, shown.find_first_not_of(' '));
            shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
            joined += shown;
            lines += !shown.empty();
            at = end + 1;
        }
        EXPECT_EQ(joined, line) << paper << ":\n" << text.out;
        // 200 characters fold into 75 + 75 + 50 on A4 and 77 + 77 + 46 on Letter, three lines on
        // both.
        EXPECT_EQ(lines, 3u) << text.out;
    }
}

// The first x of each piece of text Ghostscript finds on the first page, in
// order, with the piece: from its txtwrite device's spans.
std::vector<std::pair<double, std::string>> placed_text(const std::string& job)
{
    // With TextFormat 0 the device writes a span element for a piece of text, with its box and one
    // element for each character, in place of plain text.
    auto result =
        run_program(QUILLSET_GHOSTSCRIPT,
                    {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=txtwrite", "-dTextFormat=0",
                     "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=-", job});
    std::vector<std::pair<double, std::string>> pieces;
    // The marker is 12 characters long, so the number read behind it is the left edge of the box;
    // atof stops at the blank after it.
    for (auto at = result.out.find("<span bbox=\""); at != std::string::npos;
         at = result.out.find("<span bbox=\"", at + 1)) {
        pieces.emplace_back(std::atof(result.out.c_str() + at + 12), "");
        const auto end = result.out.find("</span>", at);
        // Collects the characters between this span and its end. The offset 4 steps over the
        // blank, the c, the equals sign and the quote. One byte is taken from each, so this suits
        // texts of plain one-byte characters.
        for (auto c = result.out.find(" c=\"", at); c < end; c = result.out.find(" c=\"", c + 1))
            pieces.back().second += result.out[c + 4];
    }
    return pieces;
}

TEST(quillset, lines_up_a_tab_indented_listing_on_the_tab_stops)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    temp_dir dir;
    // Each field is a piece of text of its own, at its column.
    const std::string listing = "name\tsize\tdate\r\n"
                                "\tindented\tmore\r\n"
                                "\t\ttwice\r\n"
                                "abcdefgh\tnine\r\n"
                                "abcdefg\teight\tsixteen\r\n";
    // The number is the column a field must start in, with stops every 8. "abcdefgh" ends at
    // column 8, already a stop, so its tab goes on to 16, while "abcdefg" ends at 7 and its tab
    // goes to 8. "indented" runs from 8 to 16, so "more" starts at 24.
    const std::pair<int, std::string> expected[] = {
        {0, "name"},    {8, "size"},   {16, "date"},    {8, "indented"},
        {24, "more"},   {16, "twice"}, {0, "abcdefgh"}, {16, "nine"},
        {0, "abcdefg"}, {8, "eight"},  {16, "sixteen"},
    };
    auto result = run_program(QUILLSET_BINARY, {"--tab=8", dir.write("listing.txt", listing)},
                              ports(dir).env);
    ASSERT_EQ(result.status, 0) << result.err;
    auto pieces = placed_text(dir.path("lpt1"));
    // The count is asserted first, since the loop uses one index for both lists. A field broken in
    // two or run together with its neighbour fails here.
    ASSERT_EQ(pieces.size(), std::size(expected));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].second, expected[i].second);
        // 36 points of margin, then 7.2 points a column; Ghostscript rounds.
        EXPECT_NEAR(pieces[i].first, 36 + 7.2 * expected[i].first, 1) << expected[i].second;
    }
}

// An endless papersize file grew the run to gigabytes until libpaper
// crashed, and a FIFO held it for ever; each is now passed over for A4.
TEST(quillset, passes_over_a_papersize_file_that_is_not_a_regular_file_and_prints_on_a4)
{
    temp_dir dir;
    // 77 columns fit on Letter and not on A4, so the warning about the edge is itself the proof
    // that A4 was used.
    std::string notes = dir.write("notes.txt", std::string(77, 'a') + "\r\n");
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string past_a4 =
        "quillset: 1 line runs past the right edge of A4 paper at 12 points (the widest has 77 "
        "columns; 75 fit): print at 11 points, or with --fit, --landscape or --wrap\n";
    for (const std::string& file : {std::string("/dev/zero"), fifo}) {
        auto env = ports(dir).env;
        env["PAPERSIZE"] = "";
        env["PAPERCONF"] = file;
        // Without this the second round could find the job of the first and pass on it.
        std::filesystem::remove(dir.path("lpt1"));
        auto result = run_program(QUILLSET_BINARY, {notes}, env);
        EXPECT_EQ(result.status, 0) << file;
        // The notice about the paper comes before the warning about the line, and both are
        // warnings: the run ends with status 0 and its thanks.
        EXPECT_EQ(result.err, "quillset: PAPERCONF names " + file +
                                  ", which is not a regular file; A4 is used\n" + past_a4);
        EXPECT_TRUE(same_bytes(result.out, banner_start + notes + "\n" + closing)) << file;
        EXPECT_TRUE(read_file(dir.path("lpt1")).ends_with("showpage\n\r\x04")) << file;
    }
    // Where --paper names the paper, the system's is never looked for.
    auto env = ports(dir).env;
    env["PAPERCONF"] = "/dev/zero";
    auto named = run_program(QUILLSET_BINARY, {"--paper=letter", notes}, env);
    EXPECT_EQ(named.status, 0);
    // Silence shows two things: the file that PAPERCONF names was not complained of, and the 77
    // columns were measured against Letter.
    EXPECT_EQ(named.err, "");
}

TEST(quillset, keeps_its_messages_out_of_the_job_when_standard_streams_are_closed)
{
    temp_dir dir;
    std::string notes = dir.write("notes.txt", "Hello\n");
    auto env = ports(dir).env;
    // A run with its streams open gives the job that the runs with closed ones must match.
    auto open_run = run_program(QUILLSET_BINARY, {notes}, env);
    ASSERT_EQ(open_run.status, 0) << open_run.err;
    const std::string job = read_file(dir.path("lpt1"));
    // The shell closes a descriptor, then quillset opens the input and the port.
    const char* redirections[] = {"exec \"$0\" - <\"$1\" >&-", "exec \"$0\" \"$1\" 2>&-",
                                  "exec \"$0\" \"$1\" <&- >&- 2>&-"};
    // A newly opened file gets the lowest free descriptor. With 1 or 2 closed, the input or the
    // port could be given that number, and a banner or message written to it would end up inside
    // the job or the text.
    for (const char* redirection : redirections) {
        std::filesystem::remove(dir.path("lpt1"));
        auto result = run_program("/bin/sh", {"-c", redirection, QUILLSET_BINARY, notes}, env);
        // Messages that have nowhere to go do not make the run a failure; the job is what counts.
        EXPECT_EQ(result.status, 0) << redirection;
        EXPECT_TRUE(same_bytes(read_file(dir.path("lpt1")), job)) << redirection;
    }
}

// As "quillset --help > /dev/full": an answer that is lost is a failure,
// told of on standard error.
TEST(quillset, says_so_when_standard_output_cannot_take_the_help_or_the_version)
{
    const std::string full = ": No space left on device\n";
    struct {
        const char* option;
        std::string err;
    } cases[] = {
        {"--help", "quillset: cannot write the help on standard output" + full},
        {"-h", "quillset: cannot write the help on standard output" + full},
        {"--version", "quillset: cannot write the version on standard output" + full},
    };
    for (const auto& c : cases) {
        auto result = run_program(
            "/bin/sh", {"-c", "exec \"$0\" \"$1\" >/dev/full", QUILLSET_BINARY, c.option},
            {{"LC_ALL", "C"}});
        EXPECT_EQ(result.status, 1) << c.option;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "") << c.option;
    }
}

TEST(quillset, takes_a_value_with_a_printer_s_scheme_for_a_printer_never_for_a_file)
{
    temp_dir dir;
    dir.write("notes.txt", "Hello\n");
    auto env = ports(dir).env;
    // Changes into the folder first, so that a value wrongly taken for a file name would leave its
    // file there to be found. The program's path has to hold after the change of folder. env is
    // captured by reference and keeps the last target, which the next call replaces.
    auto run_in_dir = [&dir, &env](const std::string& target) {
        env["QUILLSET_LPT1"] = target;
        return run_program(
            "/bin/sh", {"-c", "cd \"$1\" && exec \"$0\" notes.txt", QUILLSET_BINARY, dir.path("")},
            env);
    };
    // The values start with a scheme but are not whole addresses, having one slash or none.
    // Capitals make no difference to the scheme, while the message repeats the value as written
    // and gives the form in small letters.
    struct {
        std::string target;
        std::string form;
    } cases[] = {
        {"ipp:/x", "ipp://HOST[:PORT]/PATH"},
        {"IPPS:printer", "ipps://HOST[:PORT]/PATH"},
        {"socket:printer", "socket://HOST[:PORT]"},
        {"Socket:/x", "socket://HOST[:PORT]"},
    };
    for (const auto& c : cases) {
        auto result = run_in_dir(c.target);
        EXPECT_EQ(result.status, 1) << c.target;
        EXPECT_EQ(result.err, "quillset: cannot open LPT1 (" + c.target +
                                  "): not a printer address of the form " + c.form +
                                  "\nquillset: to write a file of that name, set QUILLSET_LPT1 "
                                  "to ./" +
                                  c.target + "\n");
        EXPECT_EQ(result.out, "") << c.target;
    }
    // Names such as socket:printer are valid file names, so a run that fell back to writing a file
    // would have left one here beside the notes.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path("")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"notes.txt"});
    // Written as a path, any name is a file.
    auto file = run_in_dir("./socket:printer");
    // The same name with ./ in front is a path and no longer starts with a scheme. It follows the
    // advice that the message gives, and shows that the advice works.
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_TRUE(read_file(dir.path("socket:printer")).ends_with("showpage\n\r\x04"));
}

TEST(quillset, refuses_a_closed_standard_input_without_sending_anything)
{
    temp_dir dir;
    // With descriptor 0 closed, the next file opened would be given that number, and a port opened
    // first could then be read as if it were the input. The second line closes standard output as
    // well and chooses port 3, hence the two files checked at the end.
    for (const char* redirection : {"exec \"$0\" - <&-", "exec \"$0\" - 3 <&- >&-"}) {
        auto result = run_program("/bin/sh", {"-c", redirection, QUILLSET_BINARY}, ports(dir).env);
        EXPECT_EQ(result.status, 1) << redirection;
        EXPECT_EQ(result.err, "quillset: cannot read standard input: it is closed\n")
            << redirection;
        EXPECT_EQ(result.out, "") << redirection;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path("lpt1")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("lpt3")));
}

TEST(quillset, never_lets_a_name_drive_the_terminal)
{
    temp_dir dir;
    // The name holds escape sequences that would clear a screen and set a window title, and a
    // bell. All are bytes that a file name may contain.
    std::string name = dir.write("\x1b[2J\x1b]0;owned\a.txt", "Hello\n");
    // What must be shown in its place: the escape byte as octal \033 and the bell as \a, each with
    // a real backslash. The printable part of a sequence stays as it is, being harmless without
    // its escape byte.
    std::string shown = dir.path("\\033[2J\\033]0;owned\\a.txt");
    auto env = ports(dir).env;
    auto printed = run_program(QUILLSET_BINARY, {name}, env);
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_NE(printed.out.find("Processing file:  " + shown + "\n"), std::string::npos);

    // Adding the delete byte gives a name that does not exist, so the same rule is tested in an
    // error message, where the byte appears as \177.
    auto missing = run_program(QUILLSET_BINARY, {name + "\x7f"}, env);
    EXPECT_EQ(missing.err,
              "quillset: cannot open '" + shown + "\\177': No such file or directory\n");

    // Now the odd bytes are in the port's name. The line feed must be shown as \n too, or one
    // message could be made to look like two lines.
    env["QUILLSET_LPT1"] = dir.path("no\nsuch\x1b[31m/lp");
    auto bad_port = run_program(QUILLSET_BINARY, {name}, env);
    EXPECT_TRUE(bad_port.err.starts_with("quillset: cannot open LPT1 (" +
                                         dir.path("no\\nsuch\\033[31m/lp") +
                                         "): No such file or directory\n"))
        << bad_port.err;
    // Searches both streams of all three runs, not just the lines compared above, for an escape, a
    // bell or a delete byte.
    for (const auto& result : {printed, missing, bad_port})
        EXPECT_EQ((result.out + result.err).find_first_of("\x1b\a\x7f"), std::string::npos);

    // U+009B, CSI, is a control character too: in UTF-8 it is C2 9B.
    std::string csi = dir.write("\xC2\x9BK.txt", "Hello\n");
    env = ports(dir).env;
    // In a UTF-8 locale the two bytes C2h and 9Bh are one character, so a check for control bytes
    // below 20h would pass them. They are shown as two octal escapes, one for each byte.
    env["LC_ALL"] = "C.UTF-8";
    auto c1 = run_program(QUILLSET_BINARY, {csi}, env);
    EXPECT_EQ(c1.status, 0) << c1.err;
    EXPECT_NE(c1.out.find("Processing file:  " + dir.path("\\302\\233K.txt") + "\n"),
              std::string::npos)
        << c1.out;
}

TEST(quillset, gives_reasons_in_the_user_s_language_and_numbers_in_the_c_locale_s_form)
{
    // A locale whose decimal separator is a comma and whose words are German,
    // made in the test's folder.
    temp_dir dir;
    // The locale is compiled into the temporary folder, so the system's own set of locales does
    // not matter. LOCPATH then makes the C library look in that folder.
    auto made =
        run_program("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", dir.path("de_DE.UTF-8")});
    if (made.status != 0)
        GTEST_SKIP() << "localedef cannot make de_DE.UTF-8 (install locales): " << made.err;
    std::string notes = dir.write("notes.txt", "Hello\n");
    auto env = ports(dir).env;
    env["LOCPATH"] = dir.path("");
    env["LC_ALL"] = "de_DE.UTF-8";
    // With a comma for decimals this would read 1,00 if the number were formatted by the locale.
    // The closing message checked below holds numbers with a point as well.
    EXPECT_EQ(run_program(QUILLSET_BINARY, {"--version"}, env).out, "Quillset version 1.00\n");
    auto printed = run_program(QUILLSET_BINARY, {notes, "1", "40"}, env);
    EXPECT_NE(printed.out.find("Caution\a:  Point size selected is 40 points"), std::string::npos);
    EXPECT_TRUE(printed.out.ends_with(closing)) << printed.out;

    // The C library's German words come with the locales package.
    if (!std::filesystem::exists("/usr/share/locale/de/LC_MESSAGES/libc.mo"))
        GTEST_SKIP() << "the C library's German messages are missing (install libc-l10n)";
    auto missing = run_program(QUILLSET_BINARY, {dir.path("missing.txt")}, env);
    EXPECT_EQ(missing.status, 1);
    // Only the system's reason is translated; the sentence around it stays in English.
    EXPECT_EQ(missing.err, "quillset: cannot open '" + dir.path("missing.txt") +
                               "': Datei oder Verzeichnis nicht gefunden\n");
}

}  // namespace
}  // namespace quillset

namespace quillset {
namespace {

// The first page of a job as Ghostscript draws it, in grey levels.
std::string pixels_of_first_page(const std::string& job)
{
    // The image comes back as the bytes of standard output, and the status is dropped. Callers
    // comparing two images therefore have to make sure that there is an image, as two failed runs
    // could look alike.
    return run_program(QUILLSET_GHOSTSCRIPT,
                       {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pgmraw", "-r100",
                        "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=-", job})
        .out;
}

TEST(quillset, prints_the_same_characters_alike_from_every_character_set)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    // A form drawn with box characters, shades, accented letters and Greek
    // and mathematical signs: the same text in code page 437 and in UTF-8,
    // and its letters in Latin-1 as well.
    struct {
        const char* charset;
        std::string text;
    } forms[] = {
        {"cp437", "\xC9\xCD\xCB\xCD\xBB\r\n\xBA\x82\xBA\xE3\xBA\r\n\xCC\xCD\xCE\xCD\xB9\r\n"
                  "\xBA\x81\xBA\xEC\xBA\r\n\xC8\xCD\xCA\xCD\xBC\r\n\xB0\xB1\xB2\xDB\r\n"},
        {"auto", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\xA6\xE2\x95\x90\xE2\x95\x97\n"
                 "\xE2\x95\x91\xC3\xA9\xE2\x95\x91\xCF\x80\xE2\x95\x91\n"
                 "\xE2\x95\xA0\xE2\x95\x90\xE2\x95\xAC\xE2\x95\x90\xE2\x95\xA3\n"
                 "\xE2\x95\x91\xC3\xBC\xE2\x95\x91\xE2\x88\x9E\xE2\x95\x91\n"
                 "\xE2\x95\x9A\xE2\x95\x90\xE2\x95\xA9\xE2\x95\x90\xE2\x95\x9D\n"
                 "\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x96\x88\n"},
    };
    temp_dir dir;
    std::string drawn[2];
    for (int at = 0; at < 2; ++at) {
        std::string notes = dir.write("form.txt", forms[at].text);
        auto result =
            run_program(QUILLSET_BINARY, {std::string("--charset=") + forms[at].charset, notes},
                        ports(dir).env);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        drawn[at] = pixels_of_first_page(dir.path("lpt1"));
        // Guards the comparison after the loop: two empty or broken images would be equal as well.
        ASSERT_GT(drawn[at].size(), 1000u);
    }
    EXPECT_TRUE(drawn[0] == drawn[1]) << "the code page 437 and the UTF-8 form differ";

    // Latin-1's letters in Latin-1 and in UTF-8 (which shows them from the
    // code page 437 font where it has them, and from the Latin-1 font else),
    // and the Latin-1 bytes read as UTF-8, where they are part of no
    // character: each prints as itself in Windows-1252, and they are counted.
    std::string letters[3];
    // The first and third texts have the same bytes and differ only in the character set named.
    // The stray ones are E9h, EFh, BEh, D8h, FCh, F1h and DFh, seven in all, and none is followed
    // by the byte that would complete a character. From A0h up, Windows-1252 agrees with Latin-1,
    // so the pictures can match.
    const std::string texts[3] = {"caf\xE9 na\xEFve \xBE \xD8 \xFC \xF1 \xDF\n",
                                  "caf\xC3\xA9 na\xC3\xAFve \xC2\xBE \xC3\x98 \xC3\xBC \xC3\xB1 "
                                  "\xC3\x9F\n",
                                  "caf\xE9 na\xEFve \xBE \xD8 \xFC \xF1 \xDF\n"};
    const char* charsets[3] = {"--charset=latin-1", "--charset=utf-8", "--charset=utf-8"};
    for (int at = 0; at < 3; ++at) {
        std::string notes = dir.write("letters.txt", texts[at]);
        auto result = run_program(QUILLSET_BINARY, {charsets[at], notes}, ports(dir).env);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, at < 2 ? ""
                                     : "quillset: 7 bytes of " + notes +
                                           " are not UTF-8; they print as Windows-1252 "
                                           "characters\n");
        letters[at] = pixels_of_first_page(dir.path("lpt1"));
    }
    EXPECT_TRUE(letters[0] == letters[1]) << "the Latin-1 and the UTF-8 letters differ";
    EXPECT_TRUE(letters[0] == letters[2]) << "the Latin-1 letters and the stray bytes differ";
}

// The control codes of a code page 437 text show the DOS screen's signs
// from its first line, before any byte above 7Fh: where the run settles auto
// from the file's start and from standard input, as --charset=cp437 does,
// drawn as UTF-8's ☺ ☻ ♥ ♦ ♣ ♠ ♫ ☼ ⌂ are; read raw they are Courier's
// blanks.
TEST(quillset, prints_the_signs_of_the_control_codes_of_a_code_page_437_text)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    temp_dir dir;
    // Nine control codes on the first line, then a box whose bytes above 7Fh are the first
    // evidence of code page 437. The first line must be read by what comes after it.
    const std::string dos = dir.write(
        "dos.txt", "\x01\x02\x03\x04\x05\x06\x0E\x0F\x7F\r\n\xC9\xCD\xBB\r\n\xC8\xCD\xBC\r\n");
    // The nine characters stand in the order of the nine codes, 01h for the first face and 7Fh for
    // the house, so the two pages can be compared pixel by pixel.
    const std::string utf8 =
        dir.write("utf8.txt", "\u263A\u263B\u2665\u2666\u2663\u2660\u266B\u263C\u2302\n"
                              "\u2554\u2550\u2557\n\u255A\u2550\u255D\n");
    const std::string read_as_cp437 = run_on(dir, {"--paper=a4", "--charset=cp437", dos}).job;
    EXPECT_TRUE(same_bytes(run_on(dir, {"--paper=a4", dos}).job, read_as_cp437));
    // Here $0 is the text and $1 the program. The shell opens the file as standard input, and the
    // program sees only a dash.
    auto piped = run_program(
        "/bin/sh", {"-c", "\"$1\" --paper=a4 - < \"$0\"", dos, QUILLSET_BINARY}, ports(dir).env);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(same_bytes(read_file(dir.path("lpt1")), read_as_cp437));

    // Prints the text once more with the set named, so that the picture and the count of ink come
    // from that job and not from the one the run on standard input left on the port.
    run_on(dir, {"--paper=a4", "--charset=cp437", dos});
    const std::string signs = pixels_of_first_page(dir.path("lpt1"));
    // Nine columns of 7.2 points reach from 36 to 100.8, and the first baseline is 92 points from
    // the top, so the box holds the line of signs and nothing of the second line. The same box
    // must have no ink when the text is read raw.
    const int sign_ink = ink_in(dir.path("lpt1"), 1, {36, 80, 102, 95});
    run_on(dir, {"--paper=a4", "--charset=utf-8", utf8});
    EXPECT_TRUE(signs == pixels_of_first_page(dir.path("lpt1")))
        << "the signs differ from UTF-8's characters";
    EXPECT_GT(sign_ink, 60);
    run_on(dir, {"--paper=a4", "--charset=raw", dos});
    EXPECT_EQ(ink_in(dir.path("lpt1"), 1, {36, 80, 102, 95}), 0);
}

TEST(quillset, leaves_standard_output_empty_when_quiet_and_still_tells_of_trouble)
{
    temp_dir dir;
    std::string notes = dir.write("notes.txt", "Hello\r\n");
    std::string wide = dir.write("wide.txt", std::string(90, 'a') + "\r\n");
    // The run without options gives the job that the quiet run must match at the end.
    auto plain = run_program(QUILLSET_BINARY, {notes}, ports(dir).env);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string job = read_file(dir.path("lpt1"));
    // With -q the caution moves to standard error, where the first test of these finds it on
    // standard output. The empty output is then checked for success and failure alike.
    struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int status;
        std::string err;
    } cases[] = {
        {{"-q", notes}, {}, 0, ""},
        {{"--quiet", "--wrap", notes}, {}, 0, ""},
        // The caution and the lines past the edge are warnings: they stay.
        {{"-q", notes, "1", "40"},
         {},
         0,
         "Caution\a:  Point size selected is 40 points -- may produce odd results!\n\n"},
        {{"-q", "--paper=a4", wide},
         {},
         0,
         "quillset: 1 line runs past the right edge of A4 paper at 12 points (the widest has 90 "
         "columns; 75 fit): print at 10 points, or with --fit, --landscape or --wrap\n"},
        {{"-q", notes},
         {{"QUILLSET_LPT1", "/dev/full"}},
         1,
         "quillset: printing on LPT1 (/dev/full) failed: No space left on device\n"},
    };
    for (const auto& c : cases) {
        auto env = ports(dir).env;
        // Assigned, not inserted, so that /dev/full replaces the file that ports has set for port
        // 1.
        for (const auto& [name, value] : c.env)
            env[name] = value;
        auto result = run_program(QUILLSET_BINARY, c.args, env);
        EXPECT_EQ(result.status, c.status) << c.err;
        EXPECT_EQ(result.out, "") << c.err;
        EXPECT_EQ(result.err, c.err);
    }
    // Quiet or not, the same job.
    auto quiet = run_program(QUILLSET_BINARY, {"-q", notes}, ports(dir).env);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(same_bytes(read_file(dir.path("lpt1")), job));
}

TEST(quillset, prints_where_p_says_in_place_of_the_port_and_names_it_so)
{
    temp_dir dir;
    std::string notes = dir.write("notes.txt", "Hello\r\n");
    // A job sent the usual way serves as the reference. Its file is removed so that the check
    // after the loop can tell whether a run with -P touched the port.
    auto plain = run_program(QUILLSET_BINARY, {notes}, ports(dir).env);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string job = read_file(dir.path("lpt1"));
    std::filesystem::remove(dir.path("lpt1"));
    const std::string there = dir.path("there.ps");
    // The four ways to write the option: short with the value apart or attached, long with an
    // equals sign or a blank. The second also names port 2, which has to give way to -P.
    for (const auto& args : {std::vector<std::string>{"-P", there, notes},
                             std::vector<std::string>{"-P" + there, notes, "2"},
                             std::vector<std::string>{"--printer=" + there, notes},
                             std::vector<std::string>{"--printer", there, notes}}) {
        // Removing the file makes each spelling prove that it wrote the job itself.
        std::filesystem::remove(there);
        auto result = run_program(QUILLSET_BINARY, args, ports(dir).env);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(same_bytes(read_file(there), job)) << args[0];
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path("lpt1")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("lpt2")));

    // Messages name the printer as -P gave it.
    const std::string no_port = dir.path("no/such/lp");
    // Set beside the messages for a port, these name neither LPT1 nor QUILLSET_LPT1, and the
    // advice speaks of -P, the thing that the user would have to change.
    struct {
        std::vector<std::string> args;
        std::string err;
    } failures[] = {
        {{"-P", no_port, notes},
         "quillset: cannot open " + no_port +
             ": No such file or directory\nquillset: give -P a CUPS queue's name, a device, a "
             "file or socket://HOST[:PORT] to print elsewhere\n"},
        {{"-P", "/dev/full", notes},
         "quillset: printing on /dev/full failed: No space left on device\n"},
        {{"-P", "ipp:/x", notes},
         "quillset: cannot open ipp:/x: not a printer address of the form "
         "ipp://HOST[:PORT]/PATH\nquillset: to write a file of that name, give -P ./ipp:/x\n"},
    };
    for (const auto& c : failures) {
        auto result = run_program(QUILLSET_BINARY, c.args, ports(dir).env);
        EXPECT_EQ(result.status, 1) << c.err;
        EXPECT_EQ(result.err, c.err);
    }
    auto empty = run_program(QUILLSET_BINARY, {"-P", "", notes}, ports(dir).env);
    // An empty value is a mistake in the arguments, so it ends with status 2, unlike the printers
    // above that could not be opened or written and ended with 1.
    EXPECT_EQ(empty.status, 2);
    EXPECT_TRUE(empty.err.starts_with("quillset: -P takes a CUPS queue's name, a device, a file "
                                      "or a printer's address, not ''\n"))
        << empty.err;
}

TEST(quillset, writes_the_job_that_o_names_or_on_standard_output_with_every_message_on_error)
{
    temp_dir dir;
    std::string notes = dir.write("notes.txt", "Hello (there)\r\n\tand\fmore\r\n");
    // Size 40 is chosen so that there is a caution as well as a banner. All of that text must move
    // to standard error when the job takes standard output.
    auto plain = run_program(QUILLSET_BINARY, {notes, "1", "40"}, ports(dir).env);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string job = read_file(dir.path("lpt1"));
    std::filesystem::remove(dir.path("lpt1"));

    auto out = run_program(QUILLSET_BINARY, {"-o", "-", notes, "1", "40"}, ports(dir).env);
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_TRUE(same_bytes(out.out, job));
    // The messages are the same bytes as in the plain run, only on the other stream, so a job
    // piped onwards stays free of them.
    EXPECT_TRUE(same_bytes(out.err, plain.out));
    auto quiet = run_program(QUILLSET_BINARY, {"-q", "--output=-", "-"}, ports(dir).env, notes);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(quiet.out.starts_with("\x04/Courier findfont 12 scalefont")) << quiet.out;

    // A file is created, or truncated, as the shell's > would.
    const std::string file = dir.write("job.ps", std::string(100000, 'x'));
    for (const auto& args :
         {std::vector<std::string>{"-o", file, notes, "1", "40"},
          std::vector<std::string>{"-o" + file, notes, "3", "40"},
          std::vector<std::string>{"--output", dir.path("new.ps"), notes, "1", "40"}}) {
        auto result = run_program(QUILLSET_BINARY, args, ports(dir).env);
        EXPECT_EQ(result.status, 0) << result.err;
        // When the job goes to a named file, standard output is free and the messages go back to
        // it.
        EXPECT_EQ(result.out, plain.out);
        EXPECT_EQ(result.err, "");
    }
    // Read after the loop, the file holds the job of the second run, which also named port 3;
    // matching the reference shows that the port argument changes nothing in the job.
    EXPECT_TRUE(same_bytes(read_file(file), job));
    EXPECT_TRUE(same_bytes(read_file(dir.path("new.ps")), job));
    for (const char* port : {"lpt1", "lpt2", "lpt3"})
        EXPECT_FALSE(std::filesystem::exists(dir.path(port))) << port;

    const std::string no_folder = dir.path("no/such/job.ps");
    auto missing = run_program(QUILLSET_BINARY, {"-o", no_folder, notes}, ports(dir).env);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "quillset: cannot open " + no_folder + ": No such file or directory\n");
    EXPECT_EQ(missing.out, "");
    auto full = run_program(QUILLSET_BINARY, {"-o", "/dev/full", notes}, ports(dir).env);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "quillset: printing on /dev/full failed: No space left on device\n");

    // Standard output appended to the text would read its own job back.
    auto into_itself =
        run_program("/bin/sh", {"-c", "exec \"$0\" -o - \"$1\" >> \"$1\"", QUILLSET_BINARY, notes},
                    ports(dir).env);
    // The shell opens the text for appending, which does not empty it, and passes it on as
    // standard output. The refusal therefore has to find the text still whole, which the next
    // check confirms.
    EXPECT_EQ(into_itself.status, 1);
    EXPECT_EQ(into_itself.err,
              "quillset: standard output is the file being printed; nothing was sent\n");
    EXPECT_EQ(read_file(notes), "Hello (there)\r\n\tand\fmore\r\n");

    auto both = run_program(QUILLSET_BINARY, {"-P", "office", "-o", "-", notes}, ports(dir).env);
    // Two destinations at once are a mistake in the arguments, so the status is that of the usage
    // exit and no printer is looked for.
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(
        both.err.starts_with("quillset: -P and -o both say where the job goes: give one of them\n"))
        << both.err;
}

// The pages of a PDF, as Ghostscript counts them: one bounding box a page.
int pages_of_pdf(const std::string& pdf)
{
    auto result = run_program(QUILLSET_GHOSTSCRIPT,
                              {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=bbox", pdf});
    int pages = 0;
    // Moving on by one after each match keeps the search from finding the same place again. The
    // lines for the high-resolution box do not match, as HiRes stands between their percent signs
    // and the word. A failed run gives -1, which no expected count equals.
    for (std::size_t at = 0; (at = result.err.find("%%BoundingBox:", at)) != std::string::npos;
         ++at)
        ++pages;
    return result.status == 0 ? pages : -1;
}

// The names in dir.
std::vector<std::string> names_in(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // The order in which a folder is listed is not fixed, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(quillset, makes_a_pdf_of_the_job_for_an_output_that_ends_in_pdf)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    temp_dir dir;
    std::string text;
    for (int line = 1; line <= 130; ++line)
        text += "line " + std::to_string(line) + " (of three pages)\r\n";
    std::string notes = dir.write("notes.txt", text);
    std::filesystem::create_directory(dir.path("out"));
    const std::string pdf = dir.path("out/notes.pdf");
    auto made = run_program(QUILLSET_BINARY, {"-o", pdf, notes}, ports(dir).env);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(made.out, banner_start + notes + "\n" + closing);
    EXPECT_TRUE(read_file(pdf).starts_with("%PDF-"));
    EXPECT_EQ(pages_of_pdf(pdf), 3);
    // The PDF goes into a folder of its own, so that a working file left beside it would show up
    // here.
    EXPECT_EQ(names_in(dir.path("out")), std::vector<std::string>{"notes.pdf"});
    auto words = run_program(QUILLSET_GHOSTSCRIPT,
                             {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=txtwrite",
                              "-dFirstPage=3", "-dLastPage=3", "-sOutputFile=-", pdf});
    EXPECT_NE(words.out.find("line 130 (of three pages)"), std::string::npos) << words.out;

    // Standard input, into a PDF whose name is in capitals and holds a %.
    const std::string odd = dir.path("out/50% of it.PDF");
    // A percent sign in Ghostscript's output name can stand for a page number, so the name has to
    // reach it in a form that is taken literally. The form feed makes two pages, both of which
    // must be in the one file.
    auto piped = run_program(QUILLSET_BINARY, {"-q", "--output=" + odd, "-"}, ports(dir).env,
                             dir.write("short.txt", "Hello\f(again)\r\n"));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(pages_of_pdf(odd), 2);
    // Its pages are the paper's: pdfwrite writes each page's box as it is.
    const std::string letter = dir.path("out/letter.pdf");
    auto on_letter =
        run_program(QUILLSET_BINARY, {"-q", "--paper=letter", "-o", letter, notes}, ports(dir).env);
    EXPECT_EQ(on_letter.status, 0) << on_letter.err;
    // 612 by 792 points is Letter. The search for A4's box as well rules out a mix of page sizes
    // in the file.
    EXPECT_NE(read_file(letter).find("/MediaBox [0 0 612 792]"), std::string::npos);
    EXPECT_EQ(read_file(letter).find("/MediaBox [0 0 595 842]"), std::string::npos);
    for (const char* port : {"lpt1", "lpt2", "lpt3"})
        EXPECT_FALSE(std::filesystem::exists(dir.path(port))) << port;
}

TEST(quillset, leaves_no_half_pdf_where_ghostscript_is_missing_or_fails)
{
    temp_dir dir;
    std::string notes = dir.write("notes.txt", "Hello\r\n");
    std::filesystem::create_directory(dir.path("out"));
    std::filesystem::create_directory(dir.path("empty"));
    // A Ghostscript that writes half a PDF and fails.
    std::filesystem::create_directory(dir.path("failing"));
    dir.write("failing/gs", "#!/bin/sh\nfor a; do case $a in -sOutputFile=*) "
                            "out=${a#-sOutputFile=};; esac; done\n"
                            "echo '%PDF-1.7 half' >\"$out\"; "
                            "echo 'Error: /ioerror' >&2; exit 3\n");
    std::filesystem::permissions(dir.path("failing/gs"), std::filesystem::perms::owner_all);
    const std::string pdf = dir.path("out/notes.pdf");
    // The folder given as PATH decides which Ghostscript is found: none in the empty one, the
    // failing script in the other. The script's own complaint comes before quillset's message,
    // which gives the exit status.
    struct {
        std::string path;
        std::string err;
    } cases[] = {
        {dir.path("empty"),
         "quillset: cannot make " + pdf +
             ": Ghostscript (gs) is not installed; install it with: sudo apt-get install "
             "ghostscript\n"},
        {dir.path("failing"), "Error: /ioerror\nquillset: cannot make " + pdf +
                                  ": Ghostscript (gs) failed with exit status 3\n"},
    };
    for (const auto& c : cases) {
        // Each failure is tried with no PDF in place and with an earlier one. In the first case
        // none may appear, in the second the old contents must stay, so a new PDF may replace the
        // old one only once it is complete.
        for (const std::string& before : {std::string(), std::string("an earlier PDF")}) {
            if (before.empty())
                std::filesystem::remove(pdf);
            else
                dir.write("out/notes.pdf", before);
            auto env = ports(dir).env;
            env["PATH"] = c.path;
            auto result = run_program(QUILLSET_BINARY, {"-o", pdf, notes}, env);
            EXPECT_EQ(result.status, 1) << c.err;
            EXPECT_EQ(result.err, c.err);
            if (before.empty())
                EXPECT_TRUE(names_in(dir.path("out")).empty()) << c.err;
            else
                EXPECT_EQ(read_file(pdf), before) << c.err;
            // One name or none, and no more: a partial file must not stay behind under another
            // name either.
            EXPECT_EQ(names_in(dir.path("out")).size(), before.empty() ? 0u : 1u) << c.err;
        }
    }
    // Nor over the text itself.
    std::string text_pdf = dir.write("text.pdf", "Hello\r\n");
    // The name ends in pdf though the contents are plain text, so input and output are the same
    // file on the path that makes a PDF.
    auto itself = run_program(QUILLSET_BINARY, {"-o", text_pdf, text_pdf}, ports(dir).env);
    EXPECT_EQ(itself.status, 1);
    EXPECT_EQ(itself.err,
              "quillset: " + text_pdf + " is the file being printed; nothing was sent\n");
    EXPECT_EQ(read_file(text_pdf), "Hello\r\n");
}

TEST(quillset, sends_nothing_for_a_text_with_nothing_in_it_and_leaves_the_port_alone)
{
    temp_dir dir;
    const std::string earlier = "an earlier job";
    // Empty means that nothing would be printed, not that the file has no bytes: carriage returns
    // alone count as empty, a blank or a line end does not. The 70,000 carriage returns are more
    // than 64 KB, so a first block without text must not settle the matter.
    struct {
        const char* name;
        std::string text;
        bool empty;
    } cases[] = {
        {"no byte", "", true},
        {"a Ctrl-Z first",
         "\x1A"
         "Hello\r\n",
         true},
        {"carriage returns, then a Ctrl-Z", "\r\r\x1A\n", true},
        {"carriage returns alone", std::string(70000, '\r'), true},
        {"a line end", "\r\n", false},
        {"a blank", " ", false},
    };
    for (const auto& c : cases) {
        std::string notes = dir.write("notes.txt", c.text);
        // Each text goes in by name and on standard input, as the name shown differs and so may
        // the way of finding out that it is empty.
        struct {
            std::vector<std::string> args;
            std::string input;  // standard input
            std::string shown;  // the text's name, as messages show it
        } runs[] = {
            {{notes}, "/dev/null", notes},
            {{"-"}, notes, "standard input"},
        };
        for (const auto& r : runs) {
            // An earlier job is put back before each run, because a text that does print replaces
            // it.
            dir.write("lpt1", earlier);
            auto result = run_program(QUILLSET_BINARY, r.args, ports(dir).env, r.input);
            EXPECT_EQ(result.status, 0) << c.name << result.err;
            if (c.empty) {
                EXPECT_EQ(result.err, "quillset: " + r.shown + " is empty; nothing was printed\n")
                    << c.name;
                EXPECT_EQ(result.out, "") << c.name;
                // The earlier job must be whole: opening the port for writing would already have
                // emptied the file, so the text has to be judged before the port is opened.
                EXPECT_EQ(read_file(dir.path("lpt1")), earlier) << c.name;
            } else {
                EXPECT_EQ(result.err, "") << c.name;
                EXPECT_TRUE(read_file(dir.path("lpt1")).ends_with("showpage\n\r\x04")) << c.name;
            }
        }
    }
    // From a pipe that ends at once, into outputs that are then never made.
    std::string empty = dir.write("empty.txt", "");
    auto piped = run_program(
        "/bin/sh",
        {"-c", "printf '' | \"$0\" -q -o \"$1\" -", QUILLSET_BINARY, dir.path("never.pdf")},
        ports(dir).env);
    EXPECT_EQ(piped.status, 0) << piped.err;
    // The note appears in spite of -q, and the status is still 0: an empty text is no failure.
    EXPECT_EQ(piped.err, "quillset: standard input is empty; nothing was printed\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path("never.pdf")));
    auto out = run_program(QUILLSET_BINARY, {"-o", "-", empty}, ports(dir).env);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, "");
    auto to_file =
        run_program(QUILLSET_BINARY, {"-o", dir.path("never.ps"), empty}, ports(dir).env);
    EXPECT_EQ(to_file.status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path("never.ps")));
}

// What Ghostscript makes of a job on paper default_paper, which the job may
// change: the text of its pages, then the page device's size, its copies,
// and the count of what the job left on the stack. Run as a level 1 printer,
// with setpagedevice taken out of the interpreter first.
testing::program_result page_device_after(const temp_dir& dir, const std::string& job,
                                          const std::string& default_paper, bool level_1)
{
    // The files run in the order of the command line in one interpreter: the change to level 1,
    // the job, then the questions. The last file therefore sees what the job left behind, and
    // default_paper is the size in force unless the job changes it.
    std::vector<std::string> args = {"-q",
                                     "-dNOPAUSE",
                                     "-dBATCH",
                                     "-sDEVICE=txtwrite",
                                     "-sOutputFile=-",
                                     "-sPAPERSIZE=" + default_paper};
    if (level_1) {
        // .forceundef is there only while binding is delayed.
        args.insert(args.end(),
                    {"-dNOSAFER", "-dDELAYBIND",
                     dir.write("level1.ps", "systemdict /setpagedevice .forceundef\n")});
    } else {
        args.push_back("-dSAFER");
    }
    args.push_back(job);
    // count comes first, before anything else is pushed, and prints 0 when the job left the stack
    // empty. The page device is then asked for its size and copies. If it has no NumCopies, the
    // two operands are dropped and null is printed.
    args.push_back(dir.write("after.ps", "count (stack ) print ==\n"
                                         "currentpagedevice dup /PageSize get (size ) print ==\n"
                                         "/NumCopies 2 copy known { get } { pop pop null } ifelse "
                                         "(copies ) print ==\n"));
    return run_program(QUILLSET_GHOSTSCRIPT, args);
}

TEST(quillset, asks_a_level_2_printer_for_the_paper_copies_and_sides_and_a_level_1_one_nothing)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    temp_dir dir;
    const std::string notes = dir.write("notes.txt", "Hello\r\nworld\r\n");
    // The request for paper and copies comes right behind this line and before the first
    // coordinate, the place that the head of each job is compared for.
    const std::string font_line = "/Courier findfont 12 scalefont setfont\n\r";
    // where looks the operator up and the request runs only if it is found. mark, stopped and
    // cleartomark catch an error and clear what it leaves. The dictionary has room for what is
    // asked: paper 1, copies 1, and sides 2, or 1 for --sides=one, which sets no Tumble. The last
    // case names no paper, so the default size remains.
    struct {
        std::vector<std::string> options;
        std::string default_paper;  // Ghostscript's, which the job must change
        std::string request;        // the line the job opens with after the font line
        std::string size;           // the size the page device then has
        std::string copies;
    } cases[] = {
        {{"--paper=a4", "--copies=2", "--sides=long"},
         "letter",
         "/setpagedevice where { pop mark { 4 dict dup /PageSize [595 842] put dup /NumCopies 2 "
         "put dup /Duplex true put dup /Tumble false put setpagedevice } stopped cleartomark } "
         "if\n\r",
         "[595 842]",
         "2"},
        {{"--paper=Letter", "--sides=short"},
         "a4",
         "/setpagedevice where { pop mark { 3 dict dup /PageSize [612 792] put dup /Duplex true "
         "put dup /Tumble true put setpagedevice } stopped cleartomark } if\n\r",
         "[612 792]",
         "null"},
        {{"-#", "3", "--sides=one"},
         "a4",
         "/setpagedevice where { pop mark { 2 dict dup /NumCopies 3 put dup /Duplex false put "
         "setpagedevice } stopped cleartomark } if\n\r",
         "[595.0 842.0]",
         "3"},
    };
    for (const auto& c : cases) {
        const std::string shown = c.options[0] + " " + c.options[1];
        // On a file port, and on the file -o names.
        struct {
            std::vector<std::string> where;
            std::string job;
        } ways[] = {
            {{}, dir.path("lpt1")},
            {{"-o", dir.path("job.ps")}, dir.path("job.ps")},
        };
        for (const auto& way : ways) {
            // The three parts are joined in the order options, destination, text. The options come
            // from the case unchanged, so the file port and -o must produce the same opening.
            std::vector<std::string> args = c.options;
            args.insert(args.end(), way.where.begin(), way.where.end());
            args.push_back(notes);
            auto result = run_program(QUILLSET_BINARY, args, ports(dir).env);
            ASSERT_EQ(result.status, 0) << shown << result.err;
            const std::string job = read_file(way.job);
            // Compares just the opening of the job, up to the first coordinate, which fixes the
            // place of the request as well as its wording.
            const std::string head = "\x04" + font_line + c.request + "/x 36 def\n\r";
            EXPECT_EQ(job.substr(0, head.size()), head) << shown;
            // A level 1 printer reads every byte of it: printable ASCII, and
            // no "<<", which it could not even scan.
            EXPECT_TRUE(std::ranges::all_of(c.request.substr(0, c.request.size() - 2), [](char b) {
                // The last two bytes of the request, its line feed and carriage return, were cut
                // off before this check, since neither lies in the range from blank to tilde.
                return b >= ' ' && b <= '~';
            })) << shown;
            EXPECT_EQ(c.request.find("<<"), std::string::npos);

            auto level_2 = page_device_after(dir, way.job, c.default_paper, false);
            EXPECT_EQ(level_2.status, 0) << shown << level_2.out << level_2.err;
            EXPECT_EQ(level_2.err, "") << shown;
            EXPECT_NE(level_2.out.find("Hello"), std::string::npos) << shown << level_2.out;
            // The size proves that the request took effect, because it differs from the default
            // paper in the cases that name one. A stack of 0 proves that the job cleaned up after
            // itself.
            EXPECT_NE(level_2.out.find("stack 0\nsize " + c.size + "\ncopies " + c.copies + "\n"),
                      std::string::npos)
                << shown << level_2.out;

            auto level_1 = page_device_after(dir, way.job, c.default_paper, true);
            EXPECT_EQ(level_1.status, 0) << shown << level_1.out << level_1.err;
            EXPECT_EQ(level_1.err, "") << shown;
            EXPECT_EQ(level_1.out.find("Error"), std::string::npos) << shown << level_1.out;
            EXPECT_NE(level_1.out.find("Hello"), std::string::npos) << shown << level_1.out;
            // Without setpagedevice the request must do nothing at all: the size is still that of
            // the paper Ghostscript started with, the stack is empty and the text is printed all
            // the same.
            const std::string untouched =
                c.default_paper == "a4" ? "[595.0 842.0]" : "[612.0 792.0]";
            EXPECT_NE(level_1.out.find("stack 0\nsize " + untouched + "\n"), std::string::npos)
                << shown << level_1.out;
        }
    }
}

}  // namespace
}  // namespace quillset
