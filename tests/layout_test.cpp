// End-to-end runs of the page layouts (turned pages, headers, line numbers),
// read back through Ghostscript where it is installed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/bytes.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"

namespace quillset {
namespace {

using testing::read_file;
using testing::run_program;
using testing::same_bytes;
using testing::temp_dir;

std::map<std::string, std::string> ports(const temp_dir& dir)
{
    return {{"LC_ALL", "C"}, {"QUILLSET_LPT1", dir.path("lpt1")}};
}

bool have_ghostscript()
{
    return !std::string(QUILLSET_GHOSTSCRIPT).empty() &&
           !std::string(QUILLSET_GHOSTSCRIPT).ends_with("NOTFOUND");
}

// Ghostscript's bounding box of the marks on each page of a job, in the
// upright paper's points.
struct marks_box {
    double left = 0, bottom = 0, right = 0, top = 0;
};

std::vector<marks_box> boxes_of_pages(const std::string& job)
{
    auto result = run_program(QUILLSET_GHOSTSCRIPT,
                              {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=bbox", job});
    std::vector<marks_box> boxes;
    for (auto at = result.err.find("%%HiResBoundingBox: "); at != std::string::npos;
         at = result.err.find("%%HiResBoundingBox: ", at + 1)) {
        marks_box& box = boxes.emplace_back();
        std::sscanf(result.err.c_str() + at + 20, "%lf %lf %lf %lf", &box.left, &box.bottom,
                    &box.right, &box.top);
    }
    return boxes;
}

// Each piece of text Ghostscript finds on page, with where it starts
// (x, and y from the page's top), from its txtwrite device's spans.
struct placed {
    double x = 0, y = 0;
    std::string text;
};

// A character as txtwrite writes it in an attribute: itself, or an XML
// entity (by its code, in hexadecimal, for one beyond ASCII); in UTF-8.
std::string character_of(const std::string& value)
{
    static const std::map<std::string, std::string> named = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    if (auto found = named.find(value); found != named.end())
        return found->second;
    if (!value.starts_with("&#x"))
        return value;
    const auto code = std::stoul(value.substr(3), nullptr, 16);
    std::string text;
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
    return text;
}

std::vector<placed> placed_text(const std::string& job, int page = 1)
{
    auto result = run_program(QUILLSET_GHOSTSCRIPT,
                              {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=txtwrite",
                               "-dTextFormat=0", "-dFirstPage=" + std::to_string(page),
                               "-dLastPage=" + std::to_string(page), "-sOutputFile=-", job});
    std::vector<placed> pieces;
    for (auto at = result.out.find("<span bbox=\""); at != std::string::npos;
         at = result.out.find("<span bbox=\"", at + 1)) {
        placed& piece = pieces.emplace_back();
        std::sscanf(result.out.c_str() + at + 12, "%lf %lf", &piece.x, &piece.y);
        const auto end = result.out.find("</span>", at);
        for (auto c = result.out.find(" c=\"", at); c < end; c = result.out.find(" c=\"", c + 1))
            piece.text +=
                character_of(result.out.substr(c + 4, result.out.find('"', c + 4) - (c + 4)));
    }
    return pieces;
}

// count e-acutes, in UTF-8.
std::string repeat_utf_8(int count)
{
    std::string text;
    for (int at = 0; at < count; ++at)
        text += "\xC3\xA9";
    return text;
}

std::string lines_of(int count, std::size_t width, char letter = 'a')
{
    std::string text;
    for (int line = 0; line < count; ++line)
        text += std::string(width, letter) + "\r\n";
    return text;
}

struct run_result {
    int status = 0;
    std::string job;
    std::string err;
};

run_result run_on(const temp_dir& dir, std::vector<std::string> args,
                  const std::map<std::string, std::string>& more = {})
{
    auto env = ports(dir);
    for (const auto& [name, value] : more)
        env[name] = value;
    auto result = run_program(QUILLSET_BINARY, args, env);
    return {result.status, read_file(dir.path("lpt1")), result.err};
}

TEST(layout, turns_the_page_and_lays_the_lines_along_the_paper_s_length)
{
    temp_dir dir;
    // 109 columns fit on A4 turned, at 12 points: 842 less 36 and 18, over
    // 7.2 points a column; the warning counts them so.
    auto wide = run_on(dir, {"-q", "--landscape", dir.write("wide.txt", lines_of(1, 120))});
    EXPECT_EQ(wide.status, 0);
    EXPECT_EQ(wide.err,
              "quillset: 1 line runs past the right edge of A4 paper at 12 points (the "
              "widest has 120 columns; 109 fit): print at 10 points, or with --fit or --wrap\n");
    auto fits = run_on(dir, {"-q", "-r", dir.write("fits.txt", lines_of(1, 109))});
    EXPECT_EQ(fits.err, "");
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    // 39 lines fill a turned A4 page, from 503 (92 points below its top
    // edge, 595 points up) down to 47; 41 a turned letter page, from 520.
    struct row {
        std::vector<std::string> options;
        int lines;
        std::size_t columns;  // that fit
        std::size_t pages;
    };
    const row rows[] = {
        {{"-r"}, 39, 109, 1},
        {{"-r"}, 40, 109, 2},
        {{"--landscape", "--paper=letter"}, 42, 102, 2},
        {{"--landscape", "--paper=letter"}, 41, 102, 1},
    };
    for (const row& r : rows) {
        auto args = r.options;
        args.push_back(dir.write("lines.txt", lines_of(r.lines, r.columns)));
        auto run = run_on(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto boxes = boxes_of_pages(dir.path("lpt1"));
        ASSERT_EQ(boxes.size(), r.pages) << r.lines;
        const bool letter = r.options.size() > 1;
        const double width = letter ? 612 : 595, length = letter ? 792 : 842;
        // The lines run up the sheet from 36 points off its foot to no
        // more than 18 short of its head; the first is 92 points in from
        // the sheet's left edge, the page's top.
        const marks_box& first = boxes[0];
        EXPECT_NEAR(first.bottom, 36, 1.5) << r.lines;
        EXPECT_LE(first.top, length - 18) << r.lines;
        EXPECT_GT(first.top, length - 18 - 7.2) << r.lines;
        EXPECT_NEAR(first.left, 92 - 3, 3) << r.lines;
        EXPECT_LE(first.right, width - 36) << r.lines;
    }
}

TEST(layout, folds_a_turned_page_s_lines_at_its_width)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    temp_dir dir;
    auto run = run_on(dir, {"-r", "--wrap", dir.write("long.txt", std::string(250, 'x'))});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto boxes = boxes_of_pages(dir.path("lpt1"));
    ASSERT_EQ(boxes.size(), 1u);
    // Three lines, of 109, 109 and 32 columns, 12 points apart.
    EXPECT_LE(boxes[0].top, 842 - 18);
    EXPECT_GT(boxes[0].top, 842 - 18 - 7.2);
    EXPECT_NEAR(boxes[0].right - boxes[0].left, 2 * 12 + 7.2, 3);
}

// The lines Ghostscript reads off a page: the text of its pieces on each
// baseline, top first, with the baseline's distance from the page's top
// and the x its first piece starts at.
std::vector<placed> lines_of_page(const std::string& job, int page = 1)
{
    std::vector<placed> lines;
    for (const placed& piece : placed_text(job, page)) {
        if (lines.empty() || lines.back().y != piece.y)
            lines.push_back(piece);
        else
            lines.back().text += piece.text;
    }
    return lines;
}

// The date a header gives a file changed at when, in the C locale.
std::string c_date(std::time_t when)
{
    std::tm local = {};
    localtime_r(&when, &local);
    char date[64] = {};
    std::strftime(date, sizeof date, "%c", &local);
    return date;
}

TEST(layout, heads_each_page_with_the_file_its_date_and_page_n_of_m)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    temp_dir dir;
    const std::time_t changed = 1'700'000'000;
    struct row {
        std::vector<std::string> options;
        std::string text;
        std::string title;  // empty: the file's path
        std::size_t pages;
        double text_top;  // the first line's baseline, from the page's top
    };
    // Below a header, 58 lines fill an A4 page, from 726 down to 42; 37 a
    // turned one, from 479.
    const row rows[] = {
        {{"-G"}, lines_of(130, 10), "", 3, 842 - 726},
        {{"--header"}, lines_of(58, 10), "", 1, 842 - 726},
        {{"--header"}, lines_of(59, 10), "", 2, 842 - 726},
        {{"--header=Notes (draft) \\ 1"}, lines_of(59, 10), "Notes (draft) \\ 1", 2, 842 - 726},
        // Folded lines count: 40 lines of 150 columns take 80.
        {{"--header", "--wrap"}, lines_of(40, 150), "", 2, 842 - 726},
        {{"-r", "-G"}, lines_of(38, 10), "", 2, 595 - 479},
        // --paper asks for the paper, so Ghostscript turns to Letter.
        {{"-G", "--paper=letter"}, lines_of(58, 10), "", 1, 792 - 726},
    };
    for (const row& r : rows) {
        const std::string input = dir.write("notes.txt", r.text);
        utimbuf times = {changed, changed};
        ASSERT_EQ(utime(input.c_str(), &times), 0);
        auto args = r.options;
        args.push_back(input);
        auto run = run_on(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string title = r.title.empty() ? input : r.title;
        const auto boxes = boxes_of_pages(dir.path("lpt1"));
        ASSERT_EQ(boxes.size(), r.pages) << r.options[0];
        const bool turned = r.options[0] == "-r";
        const double sheet_top = r.options.back() == "--paper=letter" ? 792 : 842;
        const double page_top = turned ? 595 - 503 : sheet_top - 750;
        for (std::size_t page = 1; page <= r.pages; ++page) {
            const auto lines = lines_of_page(dir.path("lpt1"), static_cast<int>(page));
            ASSERT_GE(lines.size(), 2u) << r.options[0];
            const std::string label =
                "Page " + std::to_string(page) + " of " + std::to_string(r.pages);
            // Ghostscript reads a turned page's text too; where the text
            // runs up the sheet, only the header is looked at on it.
            if (turned)
                continue;
            EXPECT_EQ(lines[0].text, title + "  " + c_date(changed) + label) << r.options[0];
            EXPECT_NEAR(lines[0].y, page_top, 1) << r.options[0];
            EXPECT_NEAR(lines[0].x, 36, 1) << r.options[0];
            EXPECT_NEAR(lines[1].y, r.text_top, 1) << r.options[0];
        }
    }
}

TEST(layout, heads_standard_input_s_pages_without_their_count)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    temp_dir dir;
    const std::string input = dir.write("notes.txt", lines_of(59, 10));
    auto result = run_program(QUILLSET_BINARY, {"-q", "-G", "-"}, ports(dir), input);
    ASSERT_EQ(result.status, 0) << result.err;
    for (int page = 1; page <= 2; ++page) {
        const auto lines = lines_of_page(dir.path("lpt1"), page);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines[0].text.starts_with("standard input  ")) << lines[0].text;
        EXPECT_TRUE(lines[0].text.ends_with("Page " + std::to_string(page))) << lines[0].text;
    }
}

TEST(layout, keeps_the_end_of_a_title_too_long_for_the_header_s_line)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    temp_dir dir;
    const std::time_t changed = 1'700'000'000;
    const std::string input = dir.write(std::string(60, 'd') + ".txt", lines_of(3, 10));
    utimbuf times = {changed, changed};
    ASSERT_EQ(utime(input.c_str(), &times), 0);
    // 75 columns on A4 at 12 points: "Page 1 of 1", a blank, the date and
    // its two blanks leave the title 37.
    const std::string date = c_date(changed);
    const std::size_t title_room = 75 - 11 - 1 - 2 - date.size();
    auto run = run_on(dir, {"-G", input});
    ASSERT_EQ(run.status, 0) << run.err;
    auto lines = lines_of_page(dir.path("lpt1"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].text,
              "..." + input.substr(input.size() - (title_room - 3)) + "  " + date + "Page 1 of 1");
    // Four pages a sheet leave 13 columns: the date goes, the title keeps
    // one character, and the page's number keeps its place.
    run = run_on(dir, {"-G", "--columns=4", input});
    ASSERT_EQ(run.status, 0) << run.err;
    lines = lines_of_page(dir.path("lpt1"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].text, "...t  Page 1 of 1");
}

TEST(layout, shows_a_header_beyond_ascii_alike_on_every_page)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    temp_dir dir;
    // The second page starts in the font of the code page 437 text, the
    // first in Courier: the header is in its own.
    const std::string input = dir.write("notes.txt", "caf\x82\r\n\x0c\xC9\xCD\xBB\r\n");
    auto run = run_on(dir, {"--charset=cp437",
                            "--header=\xC3\x9C"
                            "ber \xE2\x84\x96 d\xC3\xA9j\xC3\xA0",
                            input});
    ASSERT_EQ(run.status, 0) << run.err;
    for (int page = 1; page <= 2; ++page) {
        const auto lines = lines_of_page(dir.path("lpt1"), page);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines[0].text.starts_with("\xC3\x9C"
                                              "ber ? d\xC3\xA9j\xC3\xA0  "))
            << page << ": " << lines[0].text;
    }
}

// The pieces of text Ghostscript finds on a page, each as "x:text", x in
// whole points.
std::vector<std::string> pieces_of_page(const std::string& job, int page)
{
    std::vector<std::string> pieces;
    for (const placed& piece : placed_text(job, page))
        pieces.push_back(std::to_string(static_cast<int>(piece.x + 0.5)) + ":" + piece.text);
    return pieces;
}

TEST(layout, numbers_each_line_of_the_file_in_a_column_at_its_left)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    temp_dir dir;
    // Numbers end at 72 points, a column short of the text, which starts
    // six columns (43.2 points) further in than without them, at 79.2.
    std::string fifty_nine;
    for (int line = 1; line <= 59; ++line) {
        fifty_nine += 'l';
        fifty_nine += std::to_string(line);
        fifty_nine += '\n';
    }
    struct row {
        std::vector<std::string> options;
        std::string text;
        std::vector<std::vector<std::string>> pages;
    };
    const row rows[] = {
        // A blank line keeps its number; a fold's continuation has none;
        // tab stops count from the text's own left.
        {{"-C", "--wrap", "--tab=8"},
         "first\n\n\tfourth\n" + std::string(69 + 20, 'x') + "\nlast",
         {{"65:1", "79:first", "65:2", "65:3", "137:fourth", "65:4", "79:" + std::string(69, 'x'),
           "79:" + std::string(20, 'x'), "65:5", "79:last"}}},
        // The line after a form feed, and one that a full page moves onto
        // the next, are numbered where their text is; the blank lines of a
        // full page (lines 62 and 63) are counted, not shown. (Ghostscript
        // reads the form feed's blank as the form feed.)
        {{"--line-numbers"},
         "a\n\fb\n" + fifty_nine + "\n\nafter\n",
         {{"65:1", "79:a"}, {"65:2", "79:\fb", "65:3", "79:l1"}, {"58:64", "79:after"}}},
    };
    for (const row& r : rows) {
        auto args = r.options;
        args.push_back(dir.write("notes.txt", r.text));
        auto run = run_on(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(boxes_of_pages(dir.path("lpt1")).size(), r.pages.size()) << r.options[0];
        for (std::size_t page = 0; page < r.pages.size(); ++page) {
            auto pieces = pieces_of_page(dir.path("lpt1"), static_cast<int>(page + 1));
            // Of a page with more, its first pieces.
            if (pieces.size() > r.pages[page].size())
                pieces.resize(r.pages[page].size());
            EXPECT_EQ(pieces, r.pages[page]) << r.options[0] << ", page " << page + 1;
        }
    }
    // A line that begins in a font of the system's glyphs, which has no
    // digits, has its number drawn in Courier all the same: ink left of the
    // text, which starts at 79.
    auto run = run_on(dir, {"-C", dir.write("notes.txt", "\xD0\x96\xD1\x83\xD0\xBA\n")});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto boxes = boxes_of_pages(dir.path("lpt1"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_LT(boxes[0].left, 72);
}

TEST(layout, counts_the_number_column_in_what_fits)
{
    temp_dir dir;
    // 75 columns fit on A4 at 12 points, 69 beside the numbers.
    auto fits = run_on(dir, {"-q", "-C", dir.write("fits.txt", lines_of(2, 69))});
    EXPECT_EQ(fits.err, "");
    auto wide = run_on(dir, {"-q", "-C", dir.write("wide.txt", lines_of(2, 70))});
    EXPECT_EQ(wide.err, "quillset: 2 lines run past the right edge of A4 paper at 12 points (the "
                        "widest has 70 columns; 69 fit): print at 11 points, or with --fit, "
                        "--landscape or --wrap\n");
    auto turned = run_on(dir, {"-q", "-C", "-r", dir.write("turned.txt", lines_of(1, 104))});
    EXPECT_EQ(turned.err,
              "quillset: 1 line runs past the right edge of A4 paper at 12 points (the "
              "widest has 104 columns; 103 fit): print at 11 points, or with --fit or --wrap\n");
}

TEST(layout, marks_each_line_that_folds_in_the_right_margin)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    temp_dir dir;
    struct row {
        std::vector<std::string> options;
        std::string text;
        double text_right;  // where the text's room ends, on the upright sheet
        bool marked;
    };
    const row rows[] = {
        {{"--fold-marks"}, std::string(200, 'x'), 595 - 18, true},
        {{"--fold-marks", "-C"}, std::string(200, 'x'), 595 - 18, true},
        {{"--fold-marks", "--paper=letter"}, std::string(200, 'x'), 612 - 18, true},
        // Lines that fit have no mark; without --fold-marks, nor do folds.
        {{"--fold-marks"}, lines_of(3, 75), 595 - 18, false},
        {{"--wrap"}, std::string(200, 'x'), 595 - 18, false},
    };
    for (const row& r : rows) {
        auto args = r.options;
        args.push_back(dir.write("notes.txt", r.text));
        auto run = run_on(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        // Folded, the lines fit: nothing is said of the edge.
        EXPECT_EQ(run.err.find("right edge"), std::string::npos) << run.err;
        const auto boxes = boxes_of_pages(dir.path("lpt1"));
        ASSERT_EQ(boxes.size(), 1u);
        if (r.marked) {
            // A hooked arrow 3 to 7 points out from the room's edge.
            EXPECT_GT(boxes[0].right, r.text_right + 6) << r.options.back();
            EXPECT_LT(boxes[0].right, r.text_right + 8) << r.options.back();
        } else {
            EXPECT_LE(boxes[0].right, r.text_right) << r.options.back();
        }
    }
}

TEST(layout, fits_the_widest_line_at_the_largest_size_from_5_up_to_the_one_asked)
{
    temp_dir dir;
    struct row {
        std::vector<std::string> options;
        std::string text;
        std::string size;  // of the job's font
        std::string err;
    };
    const row rows[] = {
        // 100 columns fit at 9 points on A4: 5 x 577 / (300 + 15).
        {{"--fit"}, "short\n" + std::string(100, 'z'), "9", ""},
        {{"--fit"}, lines_of(3, 75), "12", ""},
        // Never above the size asked, nor below 5.
        {{"--fit", "", "1", "8"}, std::string(100, 'z'), "8", ""},
        {{"--fit"},
         std::string(400, 'z'),
         "5",
         "quillset: 1 line runs past the right edge of A4 paper at 5 points (the widest has 400 "
         "columns; 187 fit): print with --wrap\n"},
        // The turned page's length, and the number column, count.
        {{"--fit", "-r"}, std::string(150, 'z'), "8", ""},
        {{"--fit", "-C"}, std::string(100, 'z'), "8", ""},
        // UTF-8 characters take a column each.
        {{"--fit"}, repeat_utf_8(100), "9", ""},
    };
    for (const row& r : rows) {
        std::vector<std::string> args = {"-q", r.options[0]};
        if (r.options.size() > 1 && !r.options[1].empty())
            args.push_back(r.options[1]);
        args.push_back(dir.write("notes.txt", r.text));
        args.insert(args.end(), r.options.begin() + std::min<std::size_t>(2, r.options.size()),
                    r.options.end());
        auto run = run_on(dir, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, r.err);
        EXPECT_NE(run.job.find("/Courier findfont " + r.size + " scalefont setfont"),
                  std::string::npos)
            << r.options.back() << ": " << run.job.substr(0, 60);
    }
    // Standard input cannot be read twice: refused, and nothing sent.
    auto piped = run_program(QUILLSET_BINARY, {"--fit", "-"}, ports(dir),
                             dir.write("piped.txt", std::string(100, 'z')));
    std::filesystem::remove(dir.path("lpt1"));
    EXPECT_EQ(piped.status, 2);
    EXPECT_EQ(piped.err, "quillset: --fit reads the text twice, which standard input cannot be: "
                         "give a regular file\n");
    EXPECT_EQ(piped.out, "");
}

TEST(layout, sets_pages_side_by_side_in_columns_with_a_rule_between)
{
    temp_dir dir;
    // A column of A4 is 297 points wide: 33 characters fit at 12 points.
    auto wide = run_on(dir, {"-q", "-2", dir.write("wide.txt", lines_of(1, 40))});
    EXPECT_EQ(wide.err, "quillset: 1 line runs past the right edge of A4 paper at 12 points (the "
                        "widest has 40 columns; 33 fit): print at 10 points, or with --fit, "
                        "--landscape or --wrap\n");
    auto refused =
        run_program(QUILLSET_BINARY, {"--columns=5", dir.write("n.txt", "x")}, ports(dir));
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--columns takes a whole number from 1 to 4, not '5'"),
              std::string::npos)
        << refused.err;
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    struct row {
        std::vector<std::string> options;
        int lines;
        std::size_t sheets;
        std::vector<int> lefts;  // where the columns' text starts on the first sheet
    };
    const row rows[] = {
        {{"-2"}, 60, 1, {36}},
        {{"-2"}, 61, 1, {36, 297 + 36}},
        {{"-2"}, 121, 2, {36, 297 + 36}},
        {{"--columns=3"}, 150, 1, {36, 198 + 36, 396 + 36}},
        {{"--columns=1"}, 61, 2, {36}},
    };
    for (const row& r : rows) {
        auto args = r.options;
        args.push_back(dir.write("lines.txt", lines_of(r.lines, 20)));
        auto run = run_on(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(boxes_of_pages(dir.path("lpt1")).size(), r.sheets) << r.lines;
        std::vector<int> lefts;
        for (const placed& piece : placed_text(dir.path("lpt1"), 1))
            if (std::find(lefts.begin(), lefts.end(), static_cast<int>(piece.x)) == lefts.end())
                lefts.push_back(static_cast<int>(piece.x));
        EXPECT_EQ(lefts, r.lefts) << r.options[0] << ", " << r.lines << " lines";
    }
    // The rule between two columns: the marks reach from 18 points off the
    // sheet's foot to 18 short of its head.
    run_on(dir, {"-2", dir.write("lines.txt", lines_of(61, 20))});
    const auto boxes = boxes_of_pages(dir.path("lpt1"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NEAR(boxes[0].bottom, 18, 1);
    EXPECT_NEAR(boxes[0].top, 842 - 18, 1);
}

// A big file is converted on threads, a small one and a pipe on one: with
// every layout each makes the same job.
// Each character Ghostscript finds on page 1 of a job, line by line from
// the top: what txtwrite reads it as (a glyph of the system's fonts as its
// code in its deck font) and where it starts and ends.
struct placed_char {
    double left = 0, right = 0;
    std::string text;
};

std::map<double, std::vector<placed_char>> chars_by_line(const std::string& job)
{
    auto result = run_program(QUILLSET_GHOSTSCRIPT,
                              {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=txtwrite",
                               "-dTextFormat=0", "-sOutputFile=-", job});
    std::map<double, std::vector<placed_char>> lines;
    for (auto at = result.out.find("<char bbox=\""); at != std::string::npos;
         at = result.out.find("<char bbox=\"", at + 1)) {
        placed_char one;
        double y = 0;
        std::sscanf(result.out.c_str() + at + 12, "%lf %lf %lf", &one.left, &y, &one.right);
        const auto c = result.out.find(" c=\"", at) + 4;
        one.text = result.out.substr(c, result.out.find("\"/>", c) - c);
        lines[y].push_back(one);
    }
    for (auto& [y, line] : lines)
        std::sort(line.begin(), line.end(),
                  [](const placed_char& a, const placed_char& b) { return a.left < b.left; });
    return lines;
}

// Hebrew and Arabic read right to left: the glyphs of a line go on the page
// in the reverse of the text's order, the Arabic letters joined (the deck
// gives its codes in the order characters are first shown, so lines of one
// character each fix them first), and the line ends at the right end of the
// widest line that fits (576 points at 12 points on A4). A left-to-right
// line keeps its Hebrew word in visual order at the margin.
TEST(layout, sets_hebrew_and_arabic_lines_right_to_left_flush_right)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    temp_dir dir;
    const std::string alef = "\xD7\x90", bet = "\xD7\x91";
    const std::string alef_final = "\xEF\xBA\x8E", meem_initial = "\xEF\xBB\xA3";
    const std::string text = alef + "\n" + bet + "\n" + alef + bet + " 12\n" + alef_final + "\n" +
                             meem_initial + "\n" +
                             "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7\n"  // مرحبا
                             "ab " +
                             alef + bet + "\n";
    auto run = run_on(dir, {"--paper=a4", dir.write("rtl.txt", text)});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = chars_by_line(dir.path("lpt1"));
    ASSERT_EQ(lines.size(), 7u);
    std::vector<std::vector<std::string>> seen;
    for (const auto& [y, line] : lines) {
        std::vector<std::string> texts;
        for (const placed_char& one : line)
            texts.push_back(one.text);
        seen.push_back(texts);
        const bool left_to_right = line.front().text == "a";
        EXPECT_NEAR(left_to_right ? line.front().left : line.back().right, left_to_right ? 36 : 576,
                    1)
            << "line at " << y;
    }
    // Alef is the deck's code 0, bet 1, the alef's final form 2 and the
    // meem's initial form 3; behind them, beh's medial form, hah's initial
    // and reh's final, 4 to 6.
    const std::vector<std::vector<std::string>> expected = {
        {"&#x0;"},
        {"&#x1;"},
        {"1", "2", " ", "&#x1;", "&#x0;"},
        {"&#x2;"},
        {"&#x3;"},
        {"&#x2;", "&#x4;", "&#x5;", "&#x6;", "&#x3;"},
        {"a", "b", " ", "&#x1;", "&#x0;"},
    };
    EXPECT_EQ(seen, expected);
}

TEST(layout, makes_the_same_job_on_threads_as_on_one)
{
    temp_dir dir;
    std::string text;
    for (int line = 0; text.size() < (5u << 20); ++line)
        text += "line " + std::to_string(line) + " (\\)\t" + std::string(line % 150, 'w') +
                (line % 97 == 0 ? "\f" : "\r\n");
    const std::string input = dir.write("big.txt", text);
    const std::vector<std::string> layouts[] = {
        {"-r"},
        {"-r", "--wrap"},
        {"-G"},
        {"--header=(x)", "--wrap", "-r"},
        {"-C"},
        {"-C", "--wrap", "-G", "--tab=4"},
        {"--fold-marks", "-C", "-r"},
        {"--fit", "-G"},
        {"-2", "--fold-marks"},
        {"--columns=3", "-r", "-C", "-G"},
    };
    for (const auto& options : layouts) {
        auto args = options;
        args.push_back(input);
        const auto threads = run_on(dir, args, {{"QUILLSET_THREADS", "3"}});
        ASSERT_EQ(threads.status, 0) << threads.err;
        const auto one = run_on(dir, args, {{"QUILLSET_THREADS", "1"}});
        EXPECT_TRUE(same_bytes(threads.job, one.job)) << options.back();
        EXPECT_EQ(threads.err, one.err);
    }
}

}  // namespace
}  // namespace quillset
