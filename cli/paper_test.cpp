/*
 * Checks how a paper is found from a plain name, a printer's media name, the environment or the
 * papersize file, and which of these sources wins. The checks climb from the two name lookups,
 * through system_paper's order of sources and the files it passes over, to settled_paper, which
 * puts --paper and the printer's own name before the system's. system_paper reads PAPERSIZE and
 * PAPERCONF from the process's environment, so its tests set both themselves and write their
 * papersize files in a temporary folder. Errors that are hard to bring about with real files come
 * from a changed system_calls.
 */
#include "cli/paper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "tests/changed_calls.h"
#include "tests/scoped_variable.h"
#include "tests/temp_dir.h"

namespace quillset {
namespace {

using testing::changed_calls;
using testing::scoped_variable;
using testing::temp_dir;

TEST(known_paper, knows_a4_and_letter_in_either_case_and_nothing_else)
{
    for (const char* name : {"a4", "A4"}) {
        auto paper = known_paper(name);
        // Stops the test here when nothing came back, since the lines below look inside the
        // optional.
        ASSERT_TRUE(paper) << name;
        EXPECT_EQ(paper->name, "A4");
        EXPECT_EQ(paper->width, 595);
        EXPECT_EQ(paper->height, 842);
    }
    for (const char* name : {"letter", "Letter", "LETTER"}) {
        auto paper = known_paper(name);
        ASSERT_TRUE(paper) << name;
        EXPECT_EQ(paper->name, "Letter");
        EXPECT_EQ(paper->width, 612);
        EXPECT_EQ(paper->height, 792);
    }
    // The whole name has to match: a trailing blank or one letter more is refused, and legal and
    // a5 are refused even though system_paper finds them through libpaper.
    for (const char* name : {"legal", "a5", "", "a4 ", "letters"})
        EXPECT_FALSE(known_paper(name)) << name;
}

TEST(pwg_paper, reads_the_size_in_a_media_name_and_refuses_a_name_without_one)
{
    struct {
        const char* media;
        // nullopt marks a name that must be refused. Sizes are rounded to the nearest point at 72
        // to the inch: 148 mm is 148 / 25.4 * 72 = 419.5, so 420, and 100 mm is 283.46, so 283. At
        // the upper limit, 1200 in would be 86400 points.
        std::optional<paper_size> paper;
    } cases[] = {
        {"iso_a4_210x297mm", paper_size{"A4", 595, 842}},
        {"na_letter_8.5x11in", paper_size{"Letter", 612, 792}},
        {"iso_a5_148x210mm", paper_size{"iso_a5_148x210mm", 420, 595}},
        {"na_legal_8.5x14in", paper_size{"na_legal_8.5x14in", 612, 1008}},
        {"om_small-photo_100x150mm", paper_size{"om_small-photo_100x150mm", 283, 425}},
        {"custom_card_3.25x5.5in", paper_size{"custom_card_3.25x5.5in", 234, 396}},
        {"", std::nullopt},
        {"a4", std::nullopt},
        {"iso_a4", std::nullopt},
        {"iso_a4_210x297", std::nullopt},
        {"iso_a4_210x297cm", std::nullopt},
        {"iso_a4_210mm", std::nullopt},
        {"iso_a4_x297mm", std::nullopt},
        {"iso_a4_210x-297mm", std::nullopt},
        {"iso_a4_.5x297mm", std::nullopt},
        {"iso_a4_210x2.9.7mm", std::nullopt},
        {"iso_a4_210x297x1mm", std::nullopt},
        {"iso_a4_0x297mm", std::nullopt},
        {"roll_max_36x1200in", std::nullopt},  // longer than 32767 points
    };
    for (const auto& c : cases) {
        auto paper = pwg_paper(c.media);
        // Fatal on a mismatch, so that below this line both optionals are filled or both are
        // empty, and testing paper alone is enough before either is read.
        ASSERT_EQ(paper.has_value(), c.paper.has_value()) << c.media;
        if (!paper)
            continue;
        EXPECT_EQ(paper->name, c.paper->name) << c.media;
        EXPECT_EQ(paper->width, c.paper->width) << c.media;
        EXPECT_EQ(paper->height, c.paper->height) << c.media;
    }
}

TEST(system_paper, follows_papersize_then_the_papersize_file_then_takes_a4)
{
    temp_dir dir;
    // The name stands behind a comment line and two blanks, so finding legal here also shows that
    // both are skipped.
    std::string legal_file = dir.write("legal", "# the office's paper\n  legal\n");
    std::string letter_file = dir.write("letter", "letter\n");
    // Written in capitals but expected back as a5: the name in the result does not simply repeat
    // the file's spelling, just as Legal in PAPERSIZE comes back as legal.
    std::string a5_file = dir.write("a5", "A5\n");
    struct {
        std::optional<std::string> papersize;
        std::string papersize_file;
        std::string name;
        int width;
        int height;
    } cases[] = {
        {"letter", legal_file, "Letter", 612, 792},
        {"A4", letter_file, "A4", 595, 842},
        {std::nullopt, legal_file, "legal", 612, 1008},
        {std::nullopt, letter_file, "Letter", 612, 792},
        {std::nullopt, a5_file, "a5", 420, 595},
        {"Legal", letter_file, "legal", 612, 1008},
        // Nothing libpaper knows, and no papersize file at all: A4, not
        // libpaper's own fallback.
        {"no-such-paper", letter_file, "A4", 595, 842},
        {std::nullopt, dir.path("missing"), "A4", 595, 842},
    };
    for (const auto& c : cases) {
        scoped_variable papersize("PAPERSIZE", c.papersize);
        scoped_variable papersize_file("PAPERCONF", c.papersize_file);
        paper_size paper = system_paper().paper;
        // An unset PAPERSIZE has no text of its own, so the failure message spells it out to tell
        // it from a set one.
        std::string shown_case = c.papersize.value_or("(unset)") + " " + c.papersize_file;
        EXPECT_EQ(paper.name, c.name) << shown_case;
        EXPECT_EQ(paper.width, c.width) << shown_case;
        EXPECT_EQ(paper.height, c.height) << shown_case;
    }
}

TEST(system_paper,
     reads_only_a_regular_papersize_file_of_at_most_64_kb_and_says_what_it_passes_over)
{
    temp_dir dir;
    const std::string fifo = dir.path("fifo");
    // No program ever opens this FIFO for writing, so an open that waits for a writer, or a read
    // that waits for text, would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path("folder"));
    const std::string unreadable = dir.write("unreadable", "letter\n");
    ::chmod(unreadable.c_str(), 0);
    // "letter\n" is 7 bytes, so with this padding a file is exactly 65536 bytes, the largest still
    // read; the one more newline in "big" makes it 65537, the smallest passed over.
    const std::string padding(64 * 1024 - 7, '\n');
    const std::string not_regular = ", which is not a regular file; A4 is used";
    struct {
        std::string file;  // PAPERCONF
        std::string name;
        std::string notice;   // after "PAPERCONF names FILE"; empty: none
        bool as_root = true;  // false: root reads it all the same
    } cases[] = {
        // Endless, and a file that no program writes: neither may hold the run.
        {"/dev/zero", "A4", not_regular},
        {fifo, "A4", not_regular},
        {dir.path("folder"), "A4", not_regular},
        {dir.write("big", "letter\n" + padding + "\n"), "A4", ", which is over 64 KB; A4 is used"},
        {dir.write("full", "letter\n" + padding), "Letter", ""},
        {dir.write("empty", ""), "A4", ""},
        {dir.write("comments", "# letter\n  \t\n#\n"), "A4", ""},
        {dir.write("good", "\n# the office's\n\tletter  a5\n"), "Letter", ""},
        {dir.write("zeros", std::string("a4\0\0", 4)), "A4", ""},
        {dir.write("unknown", "no-such-paper\n"), "A4", ""},
        {dir.path("missing"), "A4", ""},
        {unreadable, "A4", ", which cannot be read: Permission denied; A4 is used", false},
    };
    // Has to be unset for the whole loop: a PAPERSIZE from the user's environment would win, and
    // no file in the table would be read.
    scoped_variable papersize("PAPERSIZE", std::nullopt);
    for (const auto& c : cases) {
        // Permission bits do not stop root from reading a file, so the case with mode 0 would find
        // letter and give no notice.
        if (!c.as_root && ::geteuid() == 0)
            continue;
        scoped_variable papersize_file("PAPERCONF", c.file);
        paper_choice choice = system_paper();
        EXPECT_EQ(choice.paper.name, c.name) << c.file;
        // The table holds only the end of each notice; the start, with the file's path, is put on
        // here, and a case without a notice expects an empty string.
        EXPECT_EQ(choice.notice, c.notice.empty() ? "" : "PAPERCONF names " + c.file + c.notice);
    }

    // PAPERSIZE comes first: the file is not even looked at.
    scoped_variable letter("PAPERSIZE", "letter");
    // An endless device makes the order visible: had it been consulted, the notice below would not
    // be empty.
    scoped_variable endless("PAPERCONF", "/dev/zero");
    paper_choice choice = system_paper();
    EXPECT_EQ(choice.paper.name, "Letter");
    EXPECT_EQ(choice.notice, "");
}

// The file the fake calls open in place of the one asked for, and the path
// that was asked for.
std::string opened_instead;
// The fake open captures nothing, so these two variables are its only link to the running case;
// both have to be set before system_paper is called.
std::string asked_to_open;

TEST(system_paper, names_the_file_it_passes_over_and_why)
{
    temp_dir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string letter = dir.write("letter", "letter\n");
    const auto open_instead = [](system_calls& calls) {
        // The caller's flags go through unchanged, so the FIFO is opened just as system_paper
        // asks. A read-only open without O_NONBLOCK would wait here for a writer.
        calls.open = [](const char* path, int flags, mode_t mode) {
            asked_to_open = path;
            return ::open(opened_instead.c_str(), flags, mode);
        };
    };
    const auto refuse = [](system_calls& calls) {
        // Fails for every user, root included, which a file's permission bits cannot do.
        calls.open = [](const char*, int, mode_t) {
            errno = EACCES;
            return -1;
        };
    };
    const auto fail_reads = [](system_calls& calls) {
        // Only read is replaced: the file really opens and is a regular one, so the failure comes
        // after those checks and its reason is the one that EIO stands for.
        calls.read = [](int, void*, std::size_t) -> ssize_t {
            errno = EIO;
            return -1;
        };
    };
    struct {
        std::optional<std::string> variable;  // PAPERCONF
        std::string instead;                  // the file opened in place of the one asked for
        system_calls calls;
        std::string asked;  // the file asked for; empty: not checked
        std::string name;
        // The whole notice this time, as its start depends on whether PAPERCONF or the default
        // named the file. A control character in the path is shown escaped: the byte 0x1b comes
        // out as \033.
        std::string notice;
    } cases[] = {
        {std::nullopt, fifo, changed_calls(open_instead), "/etc/papersize", "A4",
         "/etc/papersize is not a regular file; A4 is used"},
        // A bare name is no path: it was always passed over for /etc/papersize.
        {"papersize", letter, changed_calls(open_instead), "/etc/papersize", "Letter", ""},
        {"", letter, changed_calls(open_instead), "/etc/papersize", "Letter", ""},
        {"./papersize", letter, changed_calls(open_instead), "./papersize", "Letter", ""},
        {"/etc/office\x1b[2J", fifo, changed_calls(open_instead), "", "A4",
         "PAPERCONF names /etc/office\\033[2J, which is not a regular file; A4 is used"},
        {std::nullopt, "", changed_calls(refuse), "", "A4",
         "/etc/papersize cannot be read: Permission denied; A4 is used"},
        {letter, "", changed_calls(fail_reads), "", "A4",
         "PAPERCONF names " + letter + ", which cannot be read: Input/output error; A4 is used"},
    };
    scoped_variable papersize("PAPERSIZE", std::nullopt);
    for (const auto& c : cases) {
        scoped_variable papersize_file("PAPERCONF", c.variable);
        opened_instead = c.instead;
        // Cleared so that a case in which open is never called cannot pass on the path left by the
        // case before.
        asked_to_open.clear();
        paper_choice choice = system_paper(c.calls);
        EXPECT_EQ(choice.paper.name, c.name) << c.notice;
        EXPECT_EQ(choice.notice, c.notice);
        if (!c.asked.empty()) {
            EXPECT_EQ(asked_to_open, c.asked) << c.notice;
        }
    }
}

TEST(system_paper, gives_way_to_the_paper_option_and_to_the_printer_s_own)
{
    temp_dir dir;
    // Three different papers are in play, legal here, letter in the file and A4 or A5 from
    // outside, so each result tells which source it came from.
    scoped_variable papersize("PAPERSIZE", "legal");
    scoped_variable papersize_file("PAPERCONF", dir.write("letter", "letter\n"));
    const char* named[] = {"quillset", "--paper=a4", "notes.txt"};
    // Taken from a real command line, so the test also covers the way from --paper=a4 to the
    // optional that settled_paper is given.
    const std::optional<paper_size> a4 = parse_command_line(3, named).paper;
    ASSERT_TRUE(a4);
    EXPECT_EQ(settled_paper(a4, "").paper.name, "A4");
    EXPECT_EQ(settled_paper(a4, "iso_a5_148x210mm").paper.name, "A4");
    const char* unnamed[] = {"quillset", "notes.txt"};
    const std::optional<paper_size> none = parse_command_line(2, unnamed).paper;
    // Without --paper the optional stays empty; a default filled in by the parser would hide both
    // the printer's paper and the system's.
    EXPECT_FALSE(none);
    EXPECT_EQ(settled_paper(none, "").paper.name, "legal");
    EXPECT_EQ(settled_paper(none, "iso_a5_148x210mm").paper.name, "iso_a5_148x210mm");
    // A media name that pwg_paper cannot read counts as none at all, and the choice falls through
    // to PAPERSIZE.
    EXPECT_EQ(settled_paper(none, "no size").paper.name, "legal");
}

}  // namespace
}  // namespace quillset
