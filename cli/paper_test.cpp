#include "cli/paper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "tests/scoped_variable.h"
#include "tests/temp_dir.h"

namespace quillset {
namespace {

using testing::scoped_variable;
using testing::temp_dir;

TEST(known_paper, knows_a4_and_letter_in_either_case_and_nothing_else)
{
    for (const char* name : {"a4", "A4"}) {
        auto paper = known_paper(name);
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
    for (const char* name : {"legal", "a5", "", "a4 ", "letters"})
        EXPECT_FALSE(known_paper(name)) << name;
}

TEST(pwg_paper, reads_the_size_in_a_media_name_and_refuses_a_name_without_one)
{
    struct {
        const char* media;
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
    std::string legal_file = dir.write("legal", "# the office's paper\n  legal\n");
    std::string letter_file = dir.write("letter", "letter\n");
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
        paper_size paper = system_paper();
        std::string shown_case = c.papersize.value_or("(unset)") + " " + c.papersize_file;
        EXPECT_EQ(paper.name, c.name) << shown_case;
        EXPECT_EQ(paper.width, c.width) << shown_case;
        EXPECT_EQ(paper.height, c.height) << shown_case;
    }
}

TEST(system_paper, gives_way_to_the_paper_option_and_to_the_printer_s_own)
{
    temp_dir dir;
    scoped_variable papersize("PAPERSIZE", "legal");
    scoped_variable papersize_file("PAPERCONF", dir.write("letter", "letter\n"));
    const char* named[] = {"quillset", "--paper=a4", "notes.txt"};
    const std::optional<paper_size> a4 = parse_command_line(3, named).paper;
    ASSERT_TRUE(a4);
    EXPECT_EQ(settled_paper(a4, "").name, "A4");
    EXPECT_EQ(settled_paper(a4, "iso_a5_148x210mm").name, "A4");
    const char* unnamed[] = {"quillset", "notes.txt"};
    const std::optional<paper_size> none = parse_command_line(2, unnamed).paper;
    EXPECT_FALSE(none);
    EXPECT_EQ(settled_paper(none, "").name, "legal");
    EXPECT_EQ(settled_paper(none, "iso_a5_148x210mm").name, "iso_a5_148x210mm");
    EXPECT_EQ(settled_paper(none, "no size").name, "legal");
}

}  // namespace
}  // namespace quillset
