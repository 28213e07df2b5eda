#include "postscript/converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "postscript/bidi_line.h"
#include "postscript/columns.h"
#include "postscript/font_setup.h"
#include "postscript/utf8.h"
#include "tests/bytes.h"
#include "tests/memory_channel.h"
#include "tests/reference_converter.h"

namespace quillset {

// A scanner by its name, in test names and failures alike (found by
// argument-dependent lookup, so it stands beside block_scanner's namespace).
void PrintTo(const block_scanner& scanner, std::ostream* out);
void PrintTo(const block_scanner& scanner, std::ostream* out) { *out << scanner.name; }

namespace {

using testing::reference_job;
using testing::same_bytes;

// A file that a fake read hands out in chunks. The read that hands out its
// byte at stop_at sets the stop flag, as a signal arriving during it would.
struct chunked_file {
    std::string_view text;
    std::size_t chunk;
    std::size_t stop_at = std::string::npos;
    stop_flag* stop = nullptr;
    std::size_t handed = 0;
    int reads_after_stop = 0;
};

chunked_file* file_being_read = nullptr;

ssize_t read_chunk(int, void* data, std::size_t size)
{
    chunked_file& file = *file_being_read;
    if (file.stop != nullptr && *file.stop != 0)
        ++file.reads_after_stop;
    std::size_t count = std::min({size, file.chunk, file.text.size() - file.handed});
    std::memcpy(data, file.text.data() + file.handed, count);
    if (file.handed + count > file.stop_at)
        *file.stop = 1;
    file.handed += count;
    return static_cast<ssize_t>(count);
}

const system_calls& chunked_reads()
{
    static system_calls calls = real_system_calls();
    calls.read = read_chunk;
    return calls;
}

struct converted {
    std::string job;
    text_measures measures;
};

// The job for text, read from memory, or in reads of chunk bytes each, and
// the text's measures.
converted convert_measured(const job_settings& settings, std::string_view text,
                           std::size_t chunk = 0, const block_scanner& scanner = best_scanner())
{
    chunked_file file{text, chunk};
    file_being_read = &file;
    dos_text input =
        chunk == 0
            ? dos_text_from_memory(reinterpret_cast<const unsigned char*>(text.data()), text.size())
            : dos_text_from_fd(0, chunked_reads());
    memory_channel channel;
    printer_port port(channel);
    text_measures measures = convert_file(settings, input, port, scanner);
    EXPECT_FALSE(finish_port(port).failed());
    return {channel.job, measures};
}

std::string convert_as(const job_settings& settings, std::string_view text, std::size_t chunk = 0,
                       const block_scanner& scanner = best_scanner())
{
    return convert_measured(settings, text, chunk, scanner).job;
}

job_settings at_size(int point_size, job_frame frame = job_frame::printer)
{
    job_settings settings;
    settings.point_size = static_cast<std::int16_t>(point_size);
    settings.frame = frame;
    return settings;
}

const paper_size a4{"A4", 595, 842};
const paper_size letter{"Letter", 612, 792};

// The options that change how lines are set: folding, tab stops, paper.
// The paper by pointer: tables of these then hold no strings of their own,
// which GCC 12's optimizer takes for uninitialized.
struct line_options {
    bool wrap = false;
    int tab_columns = 0;
    const paper_size* paper = &a4;
};

job_settings with(line_options options, int point_size = 12)
{
    job_settings settings = at_size(point_size);
    settings.wrap = options.wrap;
    settings.tab_columns = options.tab_columns;
    settings.paper = *options.paper;
    return settings;
}

std::string convert(std::string_view text, std::int16_t point_size = 12,
                    job_frame frame = job_frame::printer)
{
    return convert_as(at_size(point_size, frame), text);
}

const std::string job_start_12 =
    "\x04/Courier findfont 12 scalefont setfont\n\r/x 36 def\n\r/y 750 def\n\rx y moveto\n\r(";
const std::string job_end = ") show\n\r\nshowpage\n\r\x04";
const std::string page_start_12 =
    ") show\n\r\nshowpage\n\r/x 36 def\n\r/y 750 def\n\rx y moveto\n\r(";

std::string line_break(int x, int y)
{
    return ") show\n\r/y " + std::to_string(y) + " def\n\r\n" + std::to_string(x) + " " +
           std::to_string(y) + " moveto\n\r(";
}

std::string repeat(std::string_view text, int times)
{
    std::string repeated;
    for (int i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

// The text strings of each page, split at the page ends.
std::vector<std::string> pages_of(const std::string& job)
{
    std::vector<std::string> pages;
    std::string::size_type from = 0;
    for (auto end = job.find("showpage", from); end != std::string::npos;
         end = job.find("showpage", from)) {
        pages.push_back(job.substr(from, end - from));
        from = end + 8;
    }
    return pages;
}

int lines_on(const std::string& page)
{
    int lines = 0;
    for (auto at = page.find("(a"); at != std::string::npos; at = page.find("(a", at + 1))
        ++lines;
    return lines;
}

TEST(converter, sends_the_expected_job_byte_for_byte)
{
    struct {
        const char* name;
        std::string text;
        std::int16_t point_size;
        std::string job;
    } cases[] = {
        {"a line with a tab, a form feed and parentheses", "Hi (x)\r\n\tA\fB\r\n", 12,
         job_start_12 + "Hi \\050x\\051" + line_break(36, 738) + ") show \n\r60 0 rmoveto\n(" +
             "\\011A" + page_start_12 + "\\014B" + line_break(36, 738) + job_end},
        {"an empty file: one page with an empty string", "", 12, job_start_12 + job_end},
        {"Ctrl-Z first ends the text",
         "\x1A"
         "never printed\n",
         12, job_start_12 + job_end},
        {"nothing behind Ctrl-Z is sent",
         "ab\x1A"
         "cd",
         12, job_start_12 + "ab" + job_end},
        {"a lone CR vanishes", "a\rb", 12, job_start_12 + "ab" + job_end},
        {"a backslash at a line end cannot escape the closing parenthesis", "C:\\\nC:\\123", 12,
         job_start_12 + "C:\\134" + line_break(36, 738) + "C:\\134123" + job_end},
        {"unbalanced parentheses stay escaped", "((a)", 12,
         job_start_12 + "\\050\\050a\\051" + job_end},
        {"two form feeds leave an empty page between them", "A\f\fB", 12,
         job_start_12 + "A" + page_start_12 + "\\014" + page_start_12 + "\\014B" + job_end},
        {"ten points", "a\n", 10,
         "\x04/Courier findfont 10 scalefont setfont\n\r/x 30 def\n\r/y 750 def\n\rx y "
         "moveto\n\r(a" +
             line_break(30, 740) + job_end},
        {"point size 0 sets every line on 750", "a\nb", 0,
         "\x04/Courier findfont 0 scalefont setfont\n\r/x 0 def\n\r/y 750 def\n\rx y moveto\n\r(a" +
             line_break(0, 750) + "b" + job_end},
        {"a negative size climbs the page", "a\n\tb", -12,
         "\x04/Courier findfont -12 scalefont setfont\n\r/x -36 def\n\r/y 750 def\n\rx y "
         "moveto\n\r(a" +
             line_break(-36, 762) + ") show \n\r-60 0 rmoveto\n(\\011b" + job_end},
        {"margin and tab wrap at 16 bits", "\t", 11000,
         "\x04/Courier findfont 11000 scalefont setfont\n\r/x -32536 def\n\r/y 750 def\n\rx y "
         "moveto\n\r() show \n\r-10536 0 rmoveto\n(\\011" +
             job_end},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(same_bytes(convert(c.text, c.point_size), c.job)) << c.name;
}

TEST(converter, frames_a_document_with_a_header_line_instead_of_end_of_job_bytes)
{
    EXPECT_TRUE(same_bytes(convert("a\n", 12, job_frame::document),
                           "%!PS\n/Courier findfont 12 scalefont setfont\n\r/x 36 def\n\r/y 750 "
                           "def\n\rx y moveto\n\r(a" +
                               line_break(36, 738) + ") show\n\r\nshowpage\n\r"));
    // Between the two ends, every byte as on a printer port.
    const std::string texts[] = {"", "\x04(x)\tend\r\n",
                                 repeat("a\n", 130) + "\f\fb\x1A"
                                                      "c"};
    for (const auto& text : texts) {
        std::string job = convert(text);
        EXPECT_TRUE(same_bytes(convert(text, 12, job_frame::document),
                               "%!PS\n" + job.substr(1, job.size() - 2)))
            << testing::visible(text.substr(0, 20));
    }
}

// What one byte of text becomes on a page with room, at 12 points.
std::string sent_for(unsigned char byte)
{
    switch (byte) {
    case '\n': return line_break(36, 738);
    case '\r': return "";  // dropped with the DOS line end
    case '\t': return ") show \n\r60 0 rmoveto\n(\\011";
    case '\f': return page_start_12 + "\\014";
    default: break;
    }
    if (byte >= 0x20 && byte <= 0x7E && byte != '(' && byte != ')' && byte != '\\')
        return std::string(1, static_cast<char>(byte));
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", byte);
    return octal;
}

// The job of a text whose bytes are sent as they are, for the printer's own
// encoding: the job of any text without bytes above 7Fh, too.
std::string convert_raw(std::string_view text)
{
    job_settings settings = at_size(12);
    settings.charset = text_charset::raw;
    return convert_as(settings, text);
}

TEST(converter, sends_printable_ascii_as_is_and_every_other_byte_as_an_octal_escape)
{
    for (int byte = 0; byte < 256; ++byte) {
        if (byte == '\n' || byte == '\r' || byte == '\t' || byte == '\f' || byte == 0x1A)
            continue;  // these have jobs of their own
        std::string alone(1, static_cast<char>(byte));
        EXPECT_TRUE(same_bytes(convert_raw(alone), job_start_12 + sent_for(alone[0]) + job_end))
            << "byte " << byte;
    }
}

// The scan for runs of plain bytes tests several bytes a step, each in its
// own lane: a byte must be seen for what it is in every lane, and the run
// must end exactly in front of it, with the bytes behind it still sent.
TEST(converter, sends_every_byte_right_at_every_offset_of_a_run_of_plain_bytes)
{
    const std::string plain = "0123456789abcdefghijklmnopqrstuvwxyz~ ABCDEFGHIJ";
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (int byte = 0; byte < 256; ++byte) {
            auto c = static_cast<unsigned char>(byte);
            std::string before = plain.substr(0, offset);
            std::string after = plain.substr(offset, 32);
            std::string job = c == 0x1A ? job_start_12 + before + job_end
                                        : job_start_12 + before + sent_for(c) + after + job_end;
            EXPECT_TRUE(same_bytes(convert_raw(before + static_cast<char>(c) + after), job))
                << "byte " << byte << " at offset " << offset;
        }
    }
}

TEST(converter, fills_a_page_with_as_many_lines_as_fit_above_the_bottom_margin)
{
    struct {
        std::int16_t point_size;
        int lines_per_page;
    } cases[] = {{8, 90}, {10, 72}, {12, 60}, {36, 20}, {714, 1}};
    for (const auto& c : cases) {
        // At 714 points the first baseline is on the margin itself, 36, and
        // that fills the page; the reference converter keeps the same rule.
        const std::string text = repeat("a\n", 2 * c.lines_per_page + 1);
        for (const auto& job :
             {convert(text, c.point_size), reference_job(at_size(c.point_size), text)}) {
            auto pages = pages_of(job);
            ASSERT_EQ(pages.size(), 3u) << c.point_size << " points";
            EXPECT_EQ(lines_on(pages[0]), c.lines_per_page) << c.point_size << " points";
            EXPECT_EQ(lines_on(pages[1]), c.lines_per_page) << c.point_size << " points";
            EXPECT_EQ(lines_on(pages[2]), 1) << c.point_size << " points";
        }
    }
    auto pages = pages_of(convert(repeat("a\n", 130)));
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(lines_on(pages[2]), 10);
}

// The line breaks of count blank lines from baseline y down, one point size
// each, with y wrapping round 16 bits as the job's numbers do.
std::string line_breaks(int x, int y, int count, int point_size = 12)
{
    std::string breaks;
    for (int line = 0; line < count; ++line)
        breaks += line_break(x, y = static_cast<std::int16_t>(y - point_size));
    return breaks;
}

// The pages a part's page starts end, as the converter counts them for a
// job cut short, are the page ends in its job: on the block pass's paths
// (short lines, long pages, form feeds, folds) and the byte loop's (bytes
// above 7Fh, read in small chunks), with every scanner.
TEST(converter, counts_the_pages_its_page_starts_end)
{
    job_settings folded = at_size(12);
    folded.wrap = true;
    job_settings latin_1 = at_size(10);
    latin_1.charset = text_charset::latin_1;
    struct {
        const char* what;
        job_settings settings;
        std::string text;
        std::size_t chunk;
    } cases[] = {
        {"short lines", at_size(12), repeat("a\n\n", 700), 0},
        {"form feeds and blank pages", at_size(12), repeat("x\f\f", 40) + repeat("y\n", 200), 0},
        {"long lines, folded", folded, repeat(std::string(500, 'w') + "\n", 60), 0},
        {"Latin-1 in small reads", latin_1, repeat("caf\xE9\n\f", 90), 7},
        {"no page start", at_size(12), "one line\n", 0},
    };
    for (const auto& c : cases)
        for (const block_scanner& scanner : every_scanner()) {
            chunked_file file{c.text, c.chunk};
            file_being_read = &file;
            dos_text input =
                c.chunk == 0
                    ? dos_text_from_memory(reinterpret_cast<const unsigned char*>(c.text.data()),
                                           c.text.size())
                    : dos_text_from_fd(0, chunked_reads());
            memory_channel channel;
            printer_port port(channel);
            send_job_start(c.settings, port);
            const part_result done =
                convert_part(c.settings, {starting_reading(c.settings)}, input, port, scanner);
            send_job_end(c.settings, port);
            EXPECT_FALSE(finish_port(port).failed());
            EXPECT_EQ(done.pages_ended + 1, pages_of(channel.job).size())
                << c.what << ", " << scanner.name;
        }
}

TEST(converter, starts_a_page_at_the_foot_only_for_bytes_that_are_set_on_it)
{
    const std::string full_page = repeat("a\n", 60);  // leaves y at 30
    const std::string full_page_job = [] {
        std::string job = job_start_12;
        for (int line = 1; line <= 60; ++line) {
            job += 'a';  // not "a" + string, which GCC 12 at -O3 warns of (see varied_text)
            job += line_break(36, 750 - 12 * line);
        }
        return job;
    }();
    const std::string a_job = job_start_12 + "a";
    struct {
        const char* name;
        std::string text;
        std::string job;
        std::int16_t point_size = 12;
    } cases[] = {
        {"line feeds alone go on below the margin and add no page", full_page + "\n\n",
         full_page_job + line_break(36, 18) + line_break(36, 6) + job_end},
        {"a closing parenthesis starts the page it is set on", full_page + ")\n",
         full_page_job + page_start_12 + "\\051" + line_break(36, 738) + job_end},
        {"an opening parenthesis too", full_page + "(",
         full_page_job + page_start_12 + "\\050" + job_end},
        {"a tab moves on the new page", full_page + "\tb",
         full_page_job + page_start_12 + ") show \n\r60 0 rmoveto\n(\\011b" + job_end},
        {"a form feed starts just one page", full_page + "\fb",
         full_page_job + page_start_12 + "\\014b" + job_end},
        {"an ordinary byte", full_page + "b", full_page_job + page_start_12 + "b" + job_end},
        // A page once full stays full until the next page starts, wherever
        // the baseline goes as it wraps round 16 bits.
        {"blank lines that wrap y round 16 bits still leave the page full",
         full_page + repeat("\n", 2734) + "b",
         full_page_job + line_breaks(36, 30, 2734) + page_start_12 + "b" + job_end},
        {"5,470 blank lines bring y back to 646, on the paper: still a new page",
         "a" + repeat("\n", 5470) + "b",
         a_job + line_breaks(36, 750, 5470) + page_start_12 + "b" + job_end},
        {"11,000 blank lines", "a" + repeat("\n", 11000) + "b",
         a_job + line_breaks(36, 750, 11000) + page_start_12 + "b" + job_end},
        {"10,931 blank lines bring y back to 650 a second time", "a" + repeat("\n", 10931) + "b",
         a_job + line_breaks(36, 750, 10931) + page_start_12 + "b" + job_end},
        {"at a negative size y climbs, wraps below the margin and climbs back: still full",
         "a" + repeat("\n", 5440) + "b",
         "\x04/Courier findfont -12 scalefont setfont\n\r/x -36 def\n\r/y 750 def\n\rx y "
         "moveto\n\r(a" +
             line_breaks(-36, 750, 5440, -12) +
             ") show\n\r\nshowpage\n\r/x -36 def\n\r/y 750 def\n\rx y moveto\n\r(b" + job_end,
         -12},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(same_bytes(convert(c.text, c.point_size), c.job)) << c.name;
}

// Lines of 20 to 90 bytes with tabs, parentheses and backslashes, DOS line
// ends, never the same line twice in a row.
std::string mixed_lines(std::size_t size)
{
    std::string text;
    for (unsigned line = 0; text.size() < size; ++line) {
        std::string words = "line " + std::to_string(line) + " (note) C:\\dos\tcol";
        text += words + std::string(line * 7 % 60, 'x') + "\r\n";
    }
    return text.substr(0, size);
}

// At 12 points on A4 paper 75 columns fit.
TEST(converter, folds_a_line_with_wrap_before_the_character_that_would_pass_the_edge)
{
    const std::string full_page = repeat("a\n", 59);  // leaves y at 42: one more line fits
    const std::string full_page_job = [] {
        std::string job = job_start_12;
        for (int line = 1; line <= 59; ++line) {
            job += 'a';
            job += line_break(36, 750 - 12 * line);
        }
        return job;
    }();
    const std::string a75(75, 'a');
    struct {
        const char* name;
        line_options options;
        std::string text;
        std::string job;
        int point_size = 12;
    } cases[] = {
        {"75 columns fit", {true}, a75 + "\n", job_start_12 + a75 + line_break(36, 738) + job_end},
        {"the 76th goes on the next line",
         {true},
         a75 + "bcdef",
         job_start_12 + a75 + line_break(36, 738) + "bcdef" + job_end},
        {"a line folds as often as it must",
         {true},
         a75 + a75 + "b",
         job_start_12 + a75 + line_break(36, 738) + a75 + line_break(36, 726) + "b" + job_end},
        {"CRs take no room",
         {true},
         repeat("a\r", 75) + "\n",
         job_start_12 + a75 + line_break(36, 738) + job_end},
        {"escaped bytes fold like the others",
         {true},
         std::string(74, 'a') + "()",
         job_start_12 + std::string(74, 'a') + "\\050" + line_break(36, 738) + "\\051" + job_end},
        {"a tab that would pass the edge folds first",
         {true},
         std::string(70, 'a') + "\tb",
         job_start_12 + std::string(70, 'a') + line_break(36, 738) +
             ") show \n\r60 0 rmoveto\n(\\011b" + job_end},
        {"a tab to a stop that fits does not fold",
         {true, 8},
         std::string(70, 'a') + "\tbcde",
         job_start_12 + std::string(70, 'a') + ") show\n\r554.4 y moveto\n\r(bcd" +
             line_break(36, 738) + "e" + job_end},
        {"a tab to a stop past the edge folds and moves from the margin",
         {true, 8},
         std::string(73, 'a') + "\tb",
         job_start_12 + std::string(73, 'a') + line_break(36, 738) +
             ") show\n\r93.6 y moveto\n\r(b" + job_end},
        {"a form feed keeps its meaning, and its blank a column",
         {true},
         std::string(74, 'a') + "\f" + a75,
         job_start_12 + std::string(74, 'a') + page_start_12 + "\\014" + std::string(74, 'a') +
             line_break(36, 738) + "a" + job_end},
        {"a fold that fills the page turns it, as a line feed does",
         {true},
         full_page + a75 + "bc",
         full_page_job + a75 + line_break(36, 30) + page_start_12 + "bc" + job_end},
        {"without --wrap nothing folds", {}, a75 + a75, job_start_12 + a75 + a75 + job_end},
        {"on Letter paper 77 fit",
         {true, 0, &letter},
         std::string(78, 'a'),
         job_start_12 + std::string(77, 'a') + line_break(36, 738) + "a" + job_end},
        {"where nothing fits, one character a line",
         {true},
         "abc",
         "\x04/Courier findfont 500 scalefont setfont\n\r/x 1500 def\n\r/y 750 def\n\rx y "
         "moveto\n\r(a" +
             line_break(1500, 250) + "b" + line_break(1500, -250) +
             ") show\n\r\nshowpage\n\r/x 1500 def\n\r/y 750 def\n\rx y moveto\n\r(c" + job_end,
         500},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(same_bytes(convert_as(with(c.options, c.point_size), c.text), c.job)) << c.name;
}

TEST(converter, moves_a_tab_to_the_next_tab_stop_with_tab_columns)
{
    auto start = [](int point_size) {
        return "\x04/Courier findfont " + std::to_string(point_size) + " scalefont setfont\n\r/x " +
               std::to_string(static_cast<std::int16_t>(3 * point_size)) +
               " def\n\r/y 750 def\n\rx y moveto\n\r(";
    };
    auto move = [](std::string_view x) { return ") show\n\r" + std::string(x) + " y moveto\n\r("; };
    struct {
        const char* name;
        int tab_columns;
        int point_size;
        std::string text;
        std::string job;
    } cases[] = {
        {"from column 1 to 8, 36 + 8 x 7.2 points", 8, 12, "a\tb",
         start(12) + "a" + move("93.6") + "b" + job_end},
        {"a tab at a stop moves to the next", 8, 12, "12345678\tx",
         start(12) + "12345678" + move("151.2") + "x" + job_end},
        {"from the margin to the first stop", 8, 12, "\t", start(12) + move("93.6") + job_end},
        {"stops every column", 1, 12, "\t\t", start(12) + move("43.2") + move("50.4") + job_end},
        {"a whole number has no decimals", 8, 10, "\tb", start(10) + move("78") + "b" + job_end},
        {"3 columns at 7 points", 3, 7, "ab\tc", start(7) + "ab" + move("33.6") + "c" + job_end},
        {"a form feed's blank takes a column", 8, 12, "\f\t",
         start(12) + page_start_12 + "\\014" + move("93.6") + job_end},
        {"a tab moves from the line's start, not from the column of the line before", 8, 12,
         "abcdefghij\n\tb",
         start(12) + "abcdefghij" + line_break(36, 738) + move("93.6") + "b" + job_end},
        {"a negative size", 8, -12, "\t", start(-12) + move("-93.6") + job_end},
        {"the margin wraps round 16 bits as the job's numbers do", 8, 11000, "\t",
         start(11000) + move("20264") + job_end},
        {"point size 0", 8, 0, "\t", start(0) + move("0") + job_end},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(
            same_bytes(convert_as(with({false, c.tab_columns}, c.point_size), c.text), c.job))
            << c.name;
}

// At 12 points 75 columns of 7.2 points fit in the 541 points from the
// margin to 18 points short of an A4 sheet's edge, and 77 on Letter.
TEST(converter, counts_the_lines_that_run_past_the_paper_edge_and_the_widest)
{
    struct {
        const char* name;
        line_options options;
        std::string text;
        std::uint64_t past;
        std::int64_t widest_columns;  // of the lines that run past; 0 for none
        int point_size = 12;
    } cases[] = {
        {"75 columns on A4", {}, std::string(75, 'a') + "\n", 0, 0},
        {"76 columns on A4", {}, std::string(76, 'a') + "\n", 1, 76},
        {"77 columns on Letter", {false, 0, &letter}, std::string(77, 'a'), 0, 0},
        {"78 columns on Letter", {false, 0, &letter}, std::string(78, 'a'), 1, 78},
        {"each line counts once, the last without a line feed too",
         {},
         std::string(76, 'a') + "\n" + std::string(75, 'b') + "\n\n" + std::string(80, 'c'),
         2,
         80},
        {"CRs take no room", {}, repeat("a\r", 75), 0, 0},
        {"a tab: 5 em and its blank", {}, std::string(66, 'a') + "\t", 1, 76},
        {"a tab that ends in the last column", {}, std::string(65, 'a') + "\t", 0, 0},
        {"a tab to a stop past the edge", {false, 8}, std::string(72, 'a') + "\t", 1, 80},
        {"a form feed's blank", {}, "\f" + std::string(75, 'a'), 1, 76},
        {"a form feed ends the line before it", {}, std::string(75, 'a') + "\f", 0, 0},
        {"folded lines fit", {true}, std::string(200, 'a') + "\n" + std::string(90, 'b'), 0, 0},
        {"132 columns at 7 points", {}, std::string(132, 'a'), 0, 0, 7},
        {"133 columns at 7 points", {}, std::string(133, 'a'), 1, 133, 7},
        {"no edge at point size 0", {}, std::string(1000, 'a'), 0, 0, 0},
    };
    for (const auto& c : cases) {
        text_measures measures = convert_measured(with(c.options, c.point_size), c.text).measures;
        EXPECT_EQ(measures.lines_past_edge, c.past) << c.name;
        EXPECT_EQ(columns_of(measures.widest_units), c.widest_columns) << c.name;
        EXPECT_EQ(measures.missing_glyphs, 0u) << c.name;
    }
}

// The size the warning suggests is the largest whole size at which the
// widest line fits.
TEST(converter, the_fitting_point_size_is_the_largest_at_which_a_line_fits)
{
    for (const paper_size& paper : {a4, letter})
        for (int columns = 1; columns <= 400; ++columns) {
            const std::string line(static_cast<std::size_t>(columns), 'a');
            const int size = fitting_point_size(paper, columns * character_units);
            EXPECT_EQ(
                convert_measured(with({false, 0, &paper}, size), line).measures.lines_past_edge, 0u)
                << columns << " columns on " << paper.name;
            EXPECT_EQ(
                convert_measured(with({false, 0, &paper}, size + 1), line).measures.lines_past_edge,
                1u)
                << columns << " columns on " << paper.name;
        }
}

// A printer that sets the stop flag when the port first hands it the job,
// in the middle of the text, and notes how much of the text had been taken.
class stopping_channel : public memory_channel {
public:
    stopping_channel(stop_flag* stop, const dos_text& input) : stop_(stop), input_(input) {}
    channel_failure send(const unsigned char* data, std::size_t size) override
    {
        if (stop_ != nullptr && *stop_ == 0) {
            *stop_ = 1;
            taken_at_stop = input_.next;
        }
        return memory_channel::send(data, size);
    }
    std::size_t taken_at_stop = 0;  // of a text in memory

private:
    stop_flag* stop_;  // null: a printer that never sets it
    const dos_text& input_;
};

TEST(converter, ends_the_text_within_4_kb_of_a_stop_request_and_closes_the_job)
{
    constexpr std::size_t never = std::string::npos;
    const std::string full_page = repeat("a\n", 60);
    struct {
        const char* name;
        std::string text;
        std::size_t chunk;    // the size of each read
        std::size_t stop_at;  // the read that hands out this byte sets the flag;
                              // never: the printer sets it, as the text is converted
    } cases[] = {
        {"a stop before the first read", mixed_lines(10000), 65536, 0},
        {"stopped by the second read", mixed_lines(200000), 65536, 70000},
        {"small reads", mixed_lines(50000), 1000, 30000},
        {"in the middle of a long run of plain bytes", std::string(300000, 'x'), 0, never},
        {"in the middle of lines with escapes and tabs", mixed_lines(300000), 0, never},
        {"among blank lines at the foot of a full page", full_page + repeat("\n", 100000), 0,
         never},
    };
    for (auto& c : cases) {
        stop_flag stop{c.stop_at == 0 ? 1 : 0};
        chunked_file file{c.text, c.chunk, c.stop_at, &stop};
        file_being_read = &file;
        auto text = reinterpret_cast<const unsigned char*>(c.text.data());
        dos_text input = c.stop_at == never ? dos_text_from_memory(text, c.text.size())
                                            : dos_text_from_fd(0, chunked_reads());
        input.stop = &stop;
        stopping_channel channel(c.stop_at == never ? &stop : nullptr, input);
        printer_port port(channel);
        convert_file(job_settings{}, input, port);
        finish_port(port);

        // The job is that of a shorter text: find how much of it went in. A
        // longer text never makes a shorter job.
        std::size_t low = 0;
        std::size_t high = c.text.size();
        while (low < high) {
            std::size_t middle = (low + high) / 2;
            if (convert(c.text.substr(0, middle)).size() < channel.job.size())
                low = middle + 1;
            else
                high = middle;
        }
        EXPECT_TRUE(same_bytes(channel.job, convert(c.text.substr(0, low)))) << c.name;
        // Everything read before the stop went in, and no more than 4 KB after.
        std::size_t taken_at_stop =
            c.stop_at == never ? channel.taken_at_stop : c.stop_at / c.chunk * c.chunk;
        EXPECT_GE(low, taken_at_stop) << c.name;
        EXPECT_LE(low, taken_at_stop + 4096 + 64) << c.name;
        EXPECT_TRUE(input.cut) << c.name;
        EXPECT_EQ(file.reads_after_stop, 0) << c.name;
    }
}

// Fast code breaks where its blocks, lanes, tables and buffers end. The
// tests below compare the converter byte for byte with the plain reference
// converter of tests/reference_converter.h on texts made to meet those ends.
::testing::AssertionResult same_as_reference(const job_settings& settings, std::string_view text,
                                             std::size_t chunk = 0,
                                             const block_scanner& scanner = best_scanner())
{
    converted got = convert_measured(settings, text, chunk, scanner);
    testing::reference_result expected = testing::reference_conversion(settings, text);
    if (got.measures != expected.measures)
        return ::testing::AssertionFailure()
               << "measures: " << got.measures.lines_past_edge << " lines past the edge, widest "
               << got.measures.widest_units << " units, " << got.measures.stray_bytes
               << " stray bytes; the reference's: " << expected.measures.lines_past_edge << ", "
               << expected.measures.widest_units << " and " << expected.measures.stray_bytes;
    return same_bytes(got.job, expected.job);
}

// Each of these tests runs once with each block scanner.
class converter_against_reference : public ::testing::TestWithParam<block_scanner> {
protected:
    static ::testing::AssertionResult
    same_as_reference(const job_settings& settings, std::string_view text, std::size_t chunk = 0)
    {
        return quillset::same_as_reference(settings, text, chunk, GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(each_scanner, converter_against_reference,
                         ::testing::ValuesIn(every_scanner()),
                         [](const auto& scanner) { return std::string(scanner.param.name); });

// Text with every kind of byte the converter treats apart: lines of many
// lengths with tabs, parentheses, backslashes and 8-bit bytes, DOS and Unix
// line ends, a form feed now and then and runs of blank lines.
std::string varied_text(std::size_t size)
{
    std::string text;
    for (unsigned line = 0; text.size() < size; ++line) {
        // In steps: GCC 12 at -O3 warns of a false overlap in "(" + string.
        text += '(';
        text += std::to_string(line) + ")\t";
        text += std::string(line * 13 % 90, static_cast<char>('a' + line % 26));
        text += line % 5 == 0 ? " C:\\dos\\ caf\xE9\r\n" : "\n";
        if (line % 53 == 52)
            text += "\f";
        if (line % 89 == 88)
            text += repeat("\n", static_cast<int>(line % 7));
    }
    return text.substr(0, size);
}

TEST_P(converter_against_reference, every_byte_at_every_offset_of_a_block)
{
    const std::string plain = repeat("Plain text, 0123456789 ~ ", 6);
    for (std::size_t offset = 0; offset < block_size; ++offset)
        for (int byte = 0; byte < 256; ++byte) {
            std::string text = plain.substr(0, offset) + static_cast<char>(byte) + plain;
            ASSERT_TRUE(same_as_reference(at_size(12), text))
                << "byte " << byte << " at offset " << offset;
        }
}

TEST_P(converter_against_reference, two_bytes_that_are_not_plain_in_one_block)
{
    const std::string plain(200, 'p');
    const char kinds[] = {'\n', '\r', '\t', '\f', '\x1A', '(', '\\', '\x04', '\xFF'};
    const std::size_t offsets[] = {0, 1, 7, 8, 15, 16, 31, 32, 62, 63, 64};
    for (char first : kinds)
        for (char second : kinds)
            for (std::size_t a : offsets)
                for (std::size_t b : offsets) {
                    if (b <= a)
                        continue;
                    std::string text = plain;
                    text[a] = first;
                    text[b] = second;
                    ASSERT_TRUE(same_as_reference(at_size(12), text))
                        << testing::visible(std::string{first, second}) << " at " << a << ", " << b;
                }
}

// The line feed that fills a page falls at every offset of a block, and each
// kind of byte follows it.
TEST_P(converter_against_reference, page_feet_at_every_offset_of_a_block)
{
    const std::string feet[] = {"b", "\n\nb", "(", "\tb", "\fb", "\032b"};
    struct {
        int point_size;
        std::size_t width;  // of each line
        char fill = 'w';    // of each line: parentheses are escaped, every one
    } pages[] = {{12, 0}, {12, 40}, {10, 7}, {714, 3}, {715, 3}, {12, 30, '('}, {10, 1, ')'}};
    for (const auto& page : pages) {
        std::string lines =
            repeat(std::string(page.width, page.fill) + "\n", 750 / page.point_size + 1);
        for (std::size_t lead = 0; lead < 64; ++lead)
            for (const auto& foot : feet)
                ASSERT_TRUE(same_as_reference(at_size(page.point_size), std::string(lead, 'l') +
                                                                            lines + foot +
                                                                            std::string(100, 'z')))
                    << page.point_size << " points, lines of " << page.width << " after " << lead
                    << ", then " << testing::visible(foot);
    }
}

// Folding and tab stops, which the block pass must follow as the byte loop
// does; the last with tab stops too far apart for it to have them ready.
const line_options line_variants[] = {
    {true}, {false, 8}, {true, 8}, {true, 1}, {false, 3}, {true, 5, &letter}, {false, 80},
};

std::string described(const line_options& options)
{
    return std::string(options.wrap ? "--wrap " : "") +
           "--tab=" + std::to_string(options.tab_columns) + " on " + options.paper->name;
}

// Blocks of many escapes, which the block pass sets from the string form of
// the runs between their breaks: a run of escapes that a block's end, a
// line end, a tab or a plain byte cuts at every offset, lines that reach
// the fold in mid-run, and a form feed among them, read as code page 437
// and as raw bytes.
TEST_P(converter_against_reference, blocks_of_many_escapes_cut_at_every_offset)
{
    const std::string runs[] = {
        std::string(150, '\xCD'),
        repeat("\xB3(x)\\", 30),
        repeat("\xC4\xC4\xC4\xC4\xC4\xC4\xC4 ", 20),
    };
    const std::string cuts[] = {"\n", "\r\n", "\t", "a", "\f"};
    for (text_charset charset : {text_charset::cp437, text_charset::raw}) {
        for (const auto& options : {line_options{}, line_options{true}, line_options{true, 8}}) {
            job_settings settings = with(options, 10);
            settings.charset = charset;
            for (std::size_t lead = 0; lead < block_size; lead += 3) {
                for (const auto& run : runs) {
                    for (const auto& cut : cuts) {
                        std::string text = std::string(lead, 'l') + run;
                        text.insert(lead + 13 + lead % 50, cut);
                        text += "\n" + run + std::string(100, 'z');
                        ASSERT_TRUE(same_as_reference(settings, text))
                            << described(options) << " charset " << static_cast<int>(charset)
                            << " after " << lead << ": " << testing::visible(cut);
                    }
                }
            }
        }
    }
}

TEST_P(converter_against_reference, runs_that_straddle_the_input_buffer)
{
    const std::string text = varied_text(150000);
    for (std::size_t chunk : {1, 2, 63, 64, 65, 127, 129, 4095, 4096, 4097, 65535, 65536})
        EXPECT_TRUE(same_as_reference(at_size(12), text, chunk)) << "reads of " << chunk;
    for (const auto& options : line_variants)
        for (std::size_t chunk : {1, 63, 4097})
            EXPECT_TRUE(same_as_reference(with(options), text.substr(0, 20000), chunk))
                << "reads of " << chunk << ", " << described(options);
}

// Blocks dense with line feeds, which the block pass takes a line at a
// time: empty and short lines with Unix and DOS line ends, pages that end
// at every offset of a block, blank lines on a full page with a line behind
// them, more than the block pass has ready, DOS line ends split between two
// blocks, a CR at a block's end with no line feed behind it, lines with
// escapes (8-bit bytes among them, read as code page 437) and lines of more
// than 16 bytes among them, now and then a lone CR or a tab, at a size
// whose lines run past the edge, and with tab stops and folds.
TEST_P(converter_against_reference, blocks_dense_with_line_feeds)
{
    const std::string lines[] = {"\n",  "a\n",      "\r\n",   "b\r\n",
                                 "(\n", "x\\y\r\n", "\xE9\n", std::string(20, 'l') + "\n"};
    // Each of these leaves the block it is in to the other ways.
    const std::string rare[] = {"cd\r", "\r\re\n", "\tf\n"};
    const std::size_t kinds = std::size(lines);
    std::vector<std::string> texts = {repeat("a\n", 300), repeat("a\r\n", 200),
                                      repeat("\n", 50) + repeat("a\n", 30) + repeat("\n", 170) +
                                          "b" + repeat("\r\n", 100) + "c"};
    for (std::size_t step : {1, 3, 7}) {
        std::string text;
        for (std::size_t line = 0; line < 300; ++line)
            text +=
                line % 37 == 36 ? rare[line / 37 % std::size(rare)] : lines[line * step % kinds];
        texts.push_back(text);
    }
    job_settings sizes[] = {at_size(12), at_size(10), at_size(100), with({false, 8}, 12),
                            with({true}, 100)};
    sizes[1].charset = text_charset::cp437;
    for (const auto& settings : sizes)
        for (const auto& text : texts)
            for (std::size_t lead = 0; lead < block_size; ++lead)
                ASSERT_TRUE(same_as_reference(settings, std::string(lead, 'l') + text +
                                                            std::string(100, 'z')))
                    << settings.point_size << " points after " << lead << ": "
                    << testing::visible(text.substr(0, 20));
}

// Folds and tab stops fall at every offset of a block, next to each kind of
// byte, and folds fill pages.
TEST_P(converter_against_reference, folds_and_tab_stops_at_every_offset_of_a_block)
{
    const std::string lines[] = {
        std::string(200, 'w'),
        repeat("ab(c)\\d e\r", 25),
        repeat("\tword", 40),
        repeat("x\t", 60),
        "\f" + std::string(100, 'w') + "\f\f" + std::string(80, 'v'),
        repeat(std::string(100, 'w') + "\n", 40),
    };
    for (const auto& options : line_variants)
        for (int point_size : {12, 10, 37})
            for (std::size_t lead = 0; lead < block_size; ++lead)
                for (const auto& line : lines)
                    ASSERT_TRUE(same_as_reference(with(options, point_size),
                                                  std::string(lead, 'l') + "\n" + line +
                                                      std::string(100, 'z')))
                        << described(options) << " at " << point_size << " points after " << lead
                        << ": " << testing::visible(line.substr(0, 20));
}

// Runs of plain blocks, which the block pass sends with one copy as far as
// the line goes in front of its fold: lines of many blocks, folded and not,
// at sizes whose lines hold a few blocks or many, cut at offsets all over a
// block, and enough of them that runs meet the end of the port's buffer.
TEST_P(converter_against_reference, runs_of_plain_blocks_up_to_a_fold)
{
    const std::string lines = repeat(std::string(1500, 'w') + "\n", 50);
    for (bool wrap : {false, true})
        for (int point_size : {2, 12})
            for (std::size_t lead = 0; lead < block_size; lead += 9)
                ASSERT_TRUE(
                    same_as_reference(with({wrap}, point_size), std::string(lead, 'l') + lines))
                    << (wrap ? "folded" : "not folded") << " at " << point_size << " points after "
                    << lead;
}

// The port's buffer is 64 KB: tabs and escaped bytes bring the job short of
// its end by every amount up to a few KB, before a stretch of bytes that each
// send a fragment of their own, so that blocks of them meet the end of the
// buffer with every amount of room left. That is the same with any scanner.
TEST(converter, sends_fragments_that_straddle_the_port_buffer_as_the_reference_converter_does)
{
    const std::size_t start = reference_job(at_size(1), "").size() - job_end.size();
    const std::string fragments = repeat("(\\\t)\xE9\n\n", 60) + repeat("ab\n", 40);
    for (std::size_t short_by = 0; short_by < 3500; short_by += short_by < 64 ? 1 : 17) {
        // Tabs send 26 bytes each at 1 point, parentheses 4, plain bytes 1.
        std::size_t bytes = 65536 - start - short_by;
        std::string text = repeat("\t", static_cast<int>(bytes / 26)) +
                           repeat("(", static_cast<int>(bytes % 26 / 4)) +
                           std::string(bytes % 26 % 4, 'x');
        ASSERT_TRUE(same_as_reference(at_size(1), text + fragments)) << short_by << " bytes short";
    }
}

// Blocks dense with line feeds, taken a line at a time, meet the end of the
// port's buffer with every amount of room left.
TEST(converter, sends_blocks_of_short_lines_into_any_room_left_in_the_port_buffer)
{
    const std::size_t start = reference_job(at_size(12), "").size() - job_end.size();
    const std::string lines = repeat("a\r\n\n(\nbc\n", 60) + std::string(100, 'z');
    for (std::size_t room = 0; room < 1500; room += room < 64 ? 1 : 13) {
        // Tabs send 27 bytes each at 12 points, parentheses 4, plain bytes 1.
        std::size_t bytes = 65536 - start - room;
        std::string text = repeat("\t", static_cast<int>(bytes / 27)) +
                           repeat("(", static_cast<int>(bytes % 27 / 4)) +
                           std::string(bytes % 27 % 4, 'x');
        ASSERT_TRUE(same_as_reference(at_size(12), text + lines)) << room << " bytes of room";
    }
}

// The longest job a block can make in the block pass: 64 line feeds at -500
// points, where a page has room for 64 lines and each line break has long
// numbers (x -1500, y up to 32750: 44 bytes). It meets the end of the port's
// buffer with every amount of room left, from none to more than it needs.
TEST(converter, sends_the_longest_job_of_a_block_into_any_room_left_in_the_port_buffer)
{
    const job_settings settings = at_size(-500);
    // The job start, then a form feed's page start: behind it the block
    // pass starts again, at the first line of a page.
    const std::size_t start = reference_job(settings, "\f").size() - job_end.size();
    const std::string block = repeat("\n", 64) + std::string(100, 'b');
    for (std::size_t room = 0; room < 3300; room += room < 64 ? 1 : 31) {
        // Tabs send 30 bytes each at -500 points, parentheses 4, plain bytes 1.
        std::size_t bytes = 65536 - start - room;
        std::string text = repeat("\t", static_cast<int>(bytes / 30)) +
                           repeat("(", static_cast<int>(bytes % 30 / 4)) +
                           std::string(bytes % 30 % 4, 'x');
        ASSERT_TRUE(same_as_reference(settings, text + "\f" + block)) << room << " bytes of room";
    }
}

TEST_P(converter_against_reference, every_kind_of_point_size_and_both_frames)
{
    const std::string text = varied_text(20000) + repeat("\n", 5470) + "b" + varied_text(2000);
    const int sizes[] = {12,   1,     2,     10,    11, 13, 36,  37,     714,   715,
                         1000, 11000, 21846, 32767, 0,  -1, -12, -11000, -32768};
    for (int size : sizes)
        EXPECT_TRUE(same_as_reference(at_size(size), text)) << size << " points";
    for (int size : {12, 1, 0, -12})
        EXPECT_TRUE(same_as_reference(at_size(size, job_frame::document), text))
            << size << " points, as a document";
    EXPECT_TRUE(same_as_reference(at_size(12, job_frame::document), text, 100));
    for (const auto& options : line_variants)
        for (int size : {12, 1, 2, 13, 36, 500, 11000, 0, -12})
            EXPECT_TRUE(same_as_reference(with(options, size), text))
                << size << " points, " << described(options);
}

// The page's layouts, each with and without folding and tab stops: the
// line breaks, page tops and widths they change, at every kind of size.
TEST_P(converter_against_reference, every_layout_of_the_page)
{
    const std::string text = varied_text(30000) + repeat("\n", 300) + "b" +
                             repeat(std::string(150, 'w') + "\tx\n", 40) + "caf\xC3\xA9\n";
    std::vector<job_settings> layouts(9, at_size(12));
    layouts[0].landscape = true;
    layouts[1].header = page_header{"notes", "today", 12};
    layouts[2].line_numbers = true;
    layouts[3].line_numbers = true;
    layouts[3].landscape = true;
    layouts[4].header = page_header{};
    layouts[4].line_numbers = true;
    layouts[4].paper = {"Letter", 612, 792};
    layouts[5].fold_marks = true;  // where wrap folds
    layouts[6].fold_marks = true;
    layouts[6].line_numbers = true;
    layouts[6].landscape = true;
    layouts[7].columns = 2;
    layouts[8].columns = 3;
    layouts[8].landscape = true;
    layouts[8].line_numbers = true;
    layouts[8].fold_marks = true;
    layouts[8].header = page_header{"x", "y", 0};
    for (job_settings settings : layouts) {
        for (int size : {12, 1, 13, 36, 500, 0, -12}) {
            settings.point_size = static_cast<std::int16_t>(size);
            for (bool wrap : {false, true}) {
                settings.wrap = wrap;
                settings.tab_columns = wrap ? 8 : 0;
                EXPECT_TRUE(same_as_reference(settings, text))
                    << size << " points" << (wrap ? ", folded" : "") << ", turned "
                    << settings.landscape << ", header " << settings.header.has_value()
                    << ", numbered " << settings.line_numbers;
            }
        }
    }
}

// UTF-8 characters of every kind: of two, three and four bytes, one in the
// other font, ones neither font has (below U+3000 and above, the first and
// the last of three bytes there, of two bytes from U+0400 on, and several
// in a row), a surrogate half, one with a CR inside, one cut short, and a
// Ctrl-Z inside one; bytes that are part of no character (Windows-1252's
// letters and quotes, after a character and before one), and a run of them
// longer than a block; characters of the deck that come again, between
// one and two plain bytes, an escaped one and a letter. Those in one string
// fall at each offset too, one behind the other.
const std::string utf_8_characters[] = {
    "\xD0\x96\xD0\xB8 \xD0\x96, \xE4\xB8\xAD\xD0\x96 \xE4\xB8\xAD(\xD0\x96 "
    "a\xE4\xB8\xAD\xE4\xB8\xAD:"
    "\xE0\x90\x96\xD0\x96",
    "\x93"
    "caf\xE9\x94 \xC3\xA9\x80\x9D\xFF\xE6\x97\xA5\x81",
    std::string(70, '\xE9'),
    "\xC3\xA9",
    "\xE2\x94\x80\xE2\x80\x9C",
    "\xF0\x9F\x98\x80",
    "\xE6\x97\xA5",
    "\xE3\x80\x80\xED\x9F\xBF\xE6\x97\xA5\xC3\xA9\xE6\x97\xA5\xEF\xBF\xBD"
    "\xD0\x96\xDF\xBF\xCF\x80\xD0\x96\xD7\x90",
    "\xED\xA0\x80\xCE\xB2",
    "\xE2\r\x94\x80",
    "\xE6\x97\r\xA5\xE2\x94z\xD0\r\x96\xD1z",
    "\xC3\x1A\xA9",
};

// Each UTF-8 character at each of offsets in lines of 30, so that pages
// fill: in a text whose fonts are set up in its first line, and in one
// whose other characters have no glyph, where there are none yet.
::testing::AssertionResult
utf_8_characters_as_the_reference_sets_them(const std::vector<std::size_t>& offsets,
                                            const block_scanner& scanner)
{
    for (const std::string line_end : {"\xC3\xA9\n", "\xD0\xBE\n"}) {
        const std::string head = line_end;
        const std::string body = repeat(std::string(29, 'b') + line_end, 150);
        for (const std::string& character : utf_8_characters) {
            for (std::size_t at : offsets) {
                std::string text = head + body;
                text.insert(head.size() + at, character);
                for (bool wrap : {false, true}) {
                    job_settings settings = at_size(wrap ? 37 : 12);
                    settings.charset = text_charset::utf_8;
                    settings.wrap = wrap;
                    if (auto same = same_as_reference(settings, text, 0, scanner); !same)
                        return same << "; " << testing::visible(character) << " at " << at
                                    << (wrap ? ", folded" : "") << " after "
                                    << testing::visible(line_end);
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Across both edges of a block, and across the 4 KB the block pass takes at
// a time (two tests, so that each stays short under the sanitizers).
TEST_P(converter_against_reference, utf_8_characters_at_every_offset_of_a_block)
{
    std::vector<std::size_t> offsets;
    for (std::size_t at = 0; at < block_size + 2; ++at)
        offsets.push_back(at);
    EXPECT_TRUE(utf_8_characters_as_the_reference_sets_them(offsets, GetParam()));
}

TEST_P(converter_against_reference, utf_8_characters_around_the_4_kb_the_block_pass_takes)
{
    std::vector<std::size_t> offsets;
    for (std::size_t at = 4096 - 40; at < 4096 + 40; ++at)
        offsets.push_back(at);
    EXPECT_TRUE(utf_8_characters_as_the_reference_sets_them(offsets, GetParam()));
}

// The folds in a job: its line breaks at the left margin of 12 points.
int folds_and_line_feeds(const std::string& job)
{
    int count = 0;
    for (auto at = job.find(" def\n\r\n36 "); at != std::string::npos;
         at = job.find(" def\n\r\n36 ", at + 1))
        ++count;
    return count;
}

// UTF-8 characters fold as any others: at 12 points on A4 paper the
// printable width is exactly 75 columns, so a line of 75 fits whole and
// the 76th column goes on the next line, whether the character there has a
// glyph (U+00E9) or shows as "?" (U+043E), in the block pass (the text read
// from memory) and in the byte loop (read 5 bytes at a time).
TEST(converter, folds_utf_8_text_at_exactly_the_columns_that_fit)
{
    const std::string e_acute = "\xC3\xA9";
    const std::string o_cyrillic = "\xD0\xBE";
    struct {
        const char* name;
        std::string line;
        int breaks;  // in each line
    } cases[] = {
        {"75 with a glyph", repeat(e_acute, 75) + "\n", 1},
        {"75 without one", repeat(o_cyrillic, 75) + "\n", 1},
        {"the 75th with a glyph", std::string(74, 'a') + e_acute + "\n", 1},
        {"the 75th without one", std::string(74, 'a') + o_cyrillic + "\n", 1},
        {"the 76th with a glyph", std::string(75, 'a') + e_acute + "\n", 2},
        {"the 76th without one", std::string(75, 'a') + o_cyrillic + "\n", 2},
        {"76 with a glyph", repeat(e_acute, 76) + "\n", 2},
        {"76 without one", repeat(o_cyrillic, 76) + "\n", 2},
    };
    job_settings settings = with({true});
    settings.charset = text_charset::utf_8;
    ASSERT_EQ(columns_that_fit(settings) * character_units, widest_fitting_units(settings));
    ASSERT_EQ(columns_that_fit(settings), 75);
    for (const auto& c : cases) {
        for (int lines : {1, 40}) {
            const std::string text = repeat(c.line, lines);
            for (std::size_t chunk : {std::size_t{0}, std::size_t{5}}) {
                const std::string job = convert_as(settings, text, chunk);
                EXPECT_EQ(folds_and_line_feeds(job), c.breaks * lines)
                    << c.name << ", " << lines << " lines" << (chunk != 0 ? ", byte loop" : "");
                EXPECT_TRUE(same_as_reference(settings, text, chunk)) << c.name;
            }
        }
    }
}

// The characters neither 8-bit font has: the system's glyphs (a deck font
// opened and closed around each run of them, a glyph's definition before
// its first string), wide ones, combining marks, the characters that print
// nothing, and those no font here has; in the block pass and in the byte
// loop, folded and on tab stops, held to the reference.
TEST_P(converter_against_reference, shows_the_system_glyphs_as_the_reference_does)
{
    std::string many;  // more than a deck font's 256 codes
    for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) {
        const utf8_bytes bytes = utf8_encoded(c);
        many.append(reinterpret_cast<const char*>(bytes.bytes),
                    static_cast<std::size_t>(bytes.count));
        if (c % 31 == 0)
            many += c % 2 == 0 ? "\n" : " \xC3\xA9 ";
    }
    // Then characters of the two deck fonts that many fills, hopping from
    // one to the other at every character, and runs of each.
    std::string hops = many;
    for (char32_t c = 0; c < 40; ++c) {
        for (char32_t in : {0x4E00 + c, 0x4E00 + 256 + c % 44}) {
            const utf8_bytes bytes = utf8_encoded(in);
            hops.append(reinterpret_cast<const char*>(bytes.bytes),
                        static_cast<std::size_t>(bytes.count));
        }
        if (c % 7 == 0)
            hops += c % 2 == 0 ? " " : "\xE4\xB8\x80\xE4\xB8\x81\xE4\xB8\x82";
    }
    const std::string texts[] = {
        "\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 end\n",
        "\xEF\xBB\xBF"
        "a BOM first, e\xCC\x81 a\xE2\x80\x8D"
        "b \xE2\x98\x83\xEF\xB8\x8F\n",
        "\xE4\xB8\xAD\r\xE6\x96\x87\r\n\xE4\xB8\xAD\xCC\x81\n\xCC\x81x\n",
        "\xE4\xB8\xAD\t\xC3\xA9\t\xE6\x96\x87\t\xE2\x95\x94\xE4\xB8\xAD\xC3\x80\xE4\xB8\xAD(\\)\n",
        repeat("\xE4\xB8\xAD", 38) + "\n" + std::string(74, 'a') + "\xE4\xB8\xAD\n",
        "no glyph anywhere: \xF4\x8F\xBF\xBD \xF0\xAA\x9B\x99\xF4\x8F\xBF\xBD\xE4\xB8\xAD\n",
        "\xE4\xB8\xAD\f\xE6\x96\x87\x1A\xE4\xB8\xAD",
        many,
        hops,
        // The printer's own Courier and Symbol, whole and composed, among
        // the system's glyphs: Ł č ő β ∑ ά Ж 中 é ﬁ.
        "\xC5\x81\xC4\x8D\xC5\x91 \xCE\xB2\xE2\x88\x91\xCE\xAC\xD0\x96\xE4\xB8\xAD\xC3\xA9"
        "\xEF\xAC\x81\n",
    };
    for (const std::string& one : texts) {
        const std::string text = repeat(one, 40);
        for (text_charset charset : {text_charset::auto_detect, text_charset::utf_8}) {
            for (bool wrap : {false, true}) {
                job_settings settings = at_size(12);
                settings.charset = charset;
                settings.wrap = wrap;
                settings.tab_columns = wrap ? 8 : 0;
                for (std::size_t chunk : {std::size_t{0}, std::size_t{5}})
                    EXPECT_TRUE(same_as_reference(settings, text, chunk))
                        << testing::visible(one.substr(0, 40)) << (wrap ? ", folded" : "")
                        << ", chunk " << chunk;
            }
        }
    }
}

// The x of the first tab stop's move in a job: "X y moveto", after the
// page top's own "x y moveto".
std::string first_stop_x(const std::string& job)
{
    const std::string move = " y moveto";
    for (auto end = job.find(move); end != std::string::npos; end = job.find(move, end + 1)) {
        const auto start = job.rfind('\r', end) + 1;
        if (job[start] != 'x')
            return job.substr(start, end - start);
    }
    return "none";
}

// Columns as a terminal counts them, read back from where a tab stop every
// column puts the text after them (36 points of margin, 7.2 a column at 12
// points): a wide character takes two, a combining mark none, a zero-width
// joiner, a variation selector and a byte order mark none; where the line
// folds, and what the edge warning measures.
TEST(converter, counts_the_columns_of_wide_combining_and_zero_width_characters)
{
    const struct {
        const char* name;
        std::string before_tab;
        const char* stop_x;
    } cases[] = {
        {"a wide CJK character", "\xE4\xB8\xAD", "57.6"},
        {"a wide emoji", "\xF0\x9F\x98\x80", "57.6"},
        {"a Cyrillic letter", "\xD0\x96", "50.4"},
        {"a combining mark", "e\xCC\x81", "50.4"},
        {"a zero-width joiner", "a\xE2\x80\x8D", "50.4"},
        {"a variation selector", "\xE2\x98\x83\xEF\xB8\x8F", "50.4"},
        {"a byte order mark", "\xEF\xBB\xBF", "43.2"},
        {"a wide character no font has", "\xF0\xAA\x9B\x99", "57.6"},
    };
    for (const auto& c : cases) {
        job_settings settings = at_size(12);
        settings.charset = text_charset::utf_8;
        settings.tab_columns = 1;
        for (std::size_t chunk : {std::size_t{0}, std::size_t{3}})
            EXPECT_EQ(first_stop_x(convert_as(settings, c.before_tab + "\tx\n", chunk)), c.stop_x)
                << c.name;
    }
    // 37 wide characters fill 74 of the 75 columns on A4 at 12 points: the
    // 38th folds, and so does one after 74 narrow ones.
    job_settings settings = with({true});
    settings.charset = text_charset::utf_8;
    const std::string wide = "\xE4\xB8\xAD";
    EXPECT_EQ(folds_and_line_feeds(convert_as(settings, repeat(wide, 37) + "\n")), 1);
    EXPECT_EQ(folds_and_line_feeds(convert_as(settings, repeat(wide, 38) + "\n")), 2);
    EXPECT_EQ(folds_and_line_feeds(convert_as(settings, std::string(73, 'a') + wide + "\n")), 1);
    EXPECT_EQ(folds_and_line_feeds(convert_as(settings, std::string(74, 'a') + wide + "\n")), 2);
    settings.wrap = false;
    const converted past = convert_measured(settings, repeat(wide + "e\xCC\x81", 30) + "\n");
    EXPECT_EQ(past.measures.lines_past_edge, 1u);
    EXPECT_EQ(columns_of(past.measures.widest_units), 90);
}

// A text in a character set is its raw job with the font program set up
// once, just before the escape of its first byte above 7Fh, wherever that
// comes: first in the text, after a tab, on a page that a full one starts,
// in a block that the block pass takes, or behind a form feed.
TEST(converter, sets_up_the_fonts_once_in_the_raw_job_where_the_first_upper_byte_comes)
{
    const std::string form = "\xC9\xCD\xCD\xBB\n\xBA\x82t\xBA\n\xC8\xCD\xCD\xBC\n";
    const std::string texts[] = {
        form,
        "\t\xB0\xB1\xB2\xDB",
        std::string(60, '\n') + "caf\x82",
        std::string(200, 'a') + std::string(100, '\xCD') + "\n" + form,
        "top\f\xDB",
    };
    for (text_charset charset : {text_charset::cp437, text_charset::latin_1}) {
        const shown_font font =
            charset == text_charset::cp437 ? shown_font::cp437 : shown_font::latin1;
        for (const std::string& text : texts) {
            job_settings settings = at_size(12);
            settings.charset = text_charset::raw;
            std::string job = convert_as(settings, text);
            auto first = job.find("\\2");
            first = std::min(first, job.find("\\3"));
            ASSERT_NE(first, std::string::npos);
            job.insert(first, font_setup(12, font));
            settings.charset = charset;
            EXPECT_TRUE(same_bytes(convert_as(settings, text), job)) << text.substr(0, 40);
            EXPECT_TRUE(same_bytes(convert_as(settings, text, 7), job)) << "in reads of 7 bytes";
        }
    }
}

// In code page 437 the control codes that mean nothing to the text show the
// DOS screen's signs (☺ at 01h, ⌂ at 7Fh) from the text's start: the first
// of them sets the fonts up as a byte above 7Fh does, and the job is still
// the raw job with that one insertion. A text read as auto, until a byte
// above 7Fh settles it, and Latin-1, UTF-8 and raw text keep Courier's
// blanks there, and their raw job.
TEST(converter, sets_up_the_fonts_at_the_first_sign_of_a_code_page_437_text)
{
    const struct {
        const char* name;
        text_charset charset;
        std::string text;
        const char* set_up_before;  // the escape the font program goes in front of
        bool wrap = false;
    } cases[] = {
        {"a sign first", text_charset::cp437, "\x01 smile\n", "\\001"},
        {"a sign, then a byte above 7Fh", text_charset::cp437, "hearts \x03\x03, a block \xDB\n",
         "\\003"},
        {"signs alone", text_charset::cp437, "\x0E\x0F\x10\x11\x7F\n\x1B\x1C", "\\016"},
        {"7Fh first", text_charset::cp437, "\x7F house", "\\177"},
        {"behind NUL, tab, form feed and CR, which stay as they are", text_charset::cp437,
         std::string("\0\t\f\r\n\x18", 6), "\\030"},
        {"on a page that a full one starts", text_charset::cp437, std::string(60, '\n') + "\x19",
         "\\031"},
        {"past the 4 KB the block pass takes", text_charset::cp437,
         repeat("plain line (with parentheses)\n", 200) + "\x04 and \x05\n" +
             repeat("more lines\n", 20),
         "\\004"},
        {"on the line a fold starts", text_charset::cp437, std::string(300, 'x') + "\x01", "\\001",
         true},
        {"auto, not settled: Courier's blanks", text_charset::auto_detect, "\x01 smile\x7F\n",
         nullptr},
        {"auto, settled later by a byte above 7Fh", text_charset::auto_detect, "\x01 then \xC9\xCD",
         "\\311"},
        {"Latin-1", text_charset::latin_1, "\x01 smile\x7F\n", nullptr},
        {"Latin-1 with a byte above 7Fh", text_charset::latin_1, "\x01 caf\xE9", "\\351"},
        {"UTF-8", text_charset::utf_8, "\x01 smile\x7F\n", nullptr},
        {"raw", text_charset::raw, "\x01 smile \xC9\n", nullptr},
    };
    for (const auto& c : cases) {
        job_settings settings = at_size(12);
        settings.wrap = c.wrap;
        settings.charset = text_charset::raw;
        std::string job = convert_as(settings, c.text);
        if (c.set_up_before != nullptr) {
            const std::size_t first = job.find(c.set_up_before);
            ASSERT_NE(first, std::string::npos) << c.name;
            job.insert(first,
                       font_setup(12, c.charset == text_charset::latin_1 ? shown_font::latin1
                                                                         : shown_font::cp437));
        }
        settings.charset = c.charset;
        for (const block_scanner& scanner : every_scanner())
            for (std::size_t chunk : {std::size_t{0}, std::size_t{7}}) {
                EXPECT_TRUE(same_bytes(convert_as(settings, c.text, chunk, scanner), job))
                    << c.name << ", " << scanner.name << ", in reads of " << chunk;
                EXPECT_TRUE(same_as_reference(settings, c.text, chunk, scanner)) << c.name;
            }
    }
    // The raw job and the ASCII text's are as they always were.
    const std::string signs = "\x01 smile\x7F";
    const std::string plain_job = job_start_12 + "\\001 smile\\177" + job_end;
    for (text_charset charset : {text_charset::raw, text_charset::auto_detect}) {
        job_settings settings = at_size(12);
        settings.charset = charset;
        EXPECT_TRUE(same_bytes(convert_as(settings, signs), plain_job));
    }
}

// Every character set reads the text as the reference converter does: the
// choice auto makes at the first byte above 7Fh, UTF-8's characters and
// the bytes that belong to none, changes of font, and characters neither
// font has; folded, on tab stops, and in reads that split the sequences.
TEST(converter, reads_every_character_set_as_the_reference_converter_does)
{
    const std::string texts[] = {
        "plain ASCII (the same in every set)\n\tand a tab",
        "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 caf\xC3\xA9 \xCF\x80\xE2\x88\x9E \xC2\xBE\xC3\x98 "
        "\xC3\xA9 \xE4\xB8\xAD\xE2\x82\xAC\n",
        "\xC9\xCD\xBB caf\x82 \xE3\xEC\n\xE9t\xE9",
        "\xC3\xA9 then stray bytes: \x82 \xE2\x95 \xF0\x9F\x98 \xED\xA0\x80 \xC0\xAF\r\n\xC3",
        std::string(150, '\xCD') + "\n" + std::string(70, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9",
        // Code page 437's frames, where a corner after a line makes a
        // character of UTF-8 ("\xC4\xBF" is U+013F) among stray bytes.
        repeat("\xDA" + std::string(40, '\xC4') + "\xBF\r\n\xB3 a \xB3\r\n\xC0" +
                   std::string(40, '\xC4') + "\xD9\r\n",
               3),
        // A run of stray bytes behind a character, folded inside.
        repeat("x\xC3\xA9" + std::string(100, '\x80') + "\n", 3),
    };
    for (text_charset charset : {text_charset::auto_detect, text_charset::cp437,
                                 text_charset::utf_8, text_charset::latin_1, text_charset::raw}) {
        for (const std::string& text : texts) {
            for (bool wrap : {false, true}) {
                job_settings settings = at_size(12);
                settings.charset = charset;
                settings.wrap = wrap;
                settings.tab_columns = wrap ? 8 : 0;
                const testing::reference_result reference =
                    testing::reference_conversion(settings, text);
                for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
                    chunked_file file{text, chunk};
                    file_being_read = &file;
                    dos_text input =
                        chunk == 0
                            ? dos_text_from_memory(
                                  reinterpret_cast<const unsigned char*>(text.data()), text.size())
                            : dos_text_from_fd(0, chunked_reads());
                    memory_channel channel;
                    printer_port port(channel);
                    text_measures measures = convert_file(settings, input, port);
                    EXPECT_FALSE(finish_port(port).failed());
                    EXPECT_TRUE(same_bytes(channel.job, reference.job))
                        << static_cast<int>(charset) << ", " << text.substr(0, 30) << ", chunk "
                        << chunk << (wrap ? ", folded" : "");
                    EXPECT_EQ(measures.missing_glyphs, reference.measures.missing_glyphs);
                    EXPECT_EQ(measures.stray_bytes, reference.measures.stray_bytes);
                }
            }
        }
    }
    // auto settles on UTF-8 or code page 437 at the first byte above 7Fh.
    const std::string utf8 = texts[1];
    const std::string cp437 = texts[2];
    auto job_in = [](text_charset charset, const std::string& text) {
        job_settings settings = at_size(12);
        settings.charset = charset;
        return convert_as(settings, text);
    };
    EXPECT_TRUE(
        same_bytes(job_in(text_charset::auto_detect, utf8), job_in(text_charset::utf_8, utf8)));
    EXPECT_TRUE(
        same_bytes(job_in(text_charset::auto_detect, cp437), job_in(text_charset::cp437, cp437)));
    EXPECT_TRUE(
        same_bytes(job_in(text_charset::utf_8, texts[0]), job_in(text_charset::raw, texts[0])));
}

}  // namespace
}  // namespace quillset

namespace quillset {
namespace {

const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";           // שלום
const std::string marhaba = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";  // مرحبا

// Lines that hold right-to-left characters are laid out by the byte loop,
// whatever the block pass and the reads of the text leave to it: the job
// is the same read from memory, a byte a read, in reads that split the
// lines, and with each scanner. The lines that stay as they stand (too
// long, with a tab, with a byte outside UTF-8) are as the block pass sets
// them.
TEST(converter, lays_out_right_to_left_lines_wherever_the_reads_and_blocks_fall)
{
    const std::string long_line = shalom + std::string(bidi_line_limit, 'x') + "\n";
    const std::string text =
        repeat("plain line " + shalom + "\r\n" + shalom + " 123 abc\n" + marhaba + "\n" +
                   "\xE2\x80\x8F" + "a (b) \xE2\r\x80\x8F\n" + shalom + "\tx\n" + shalom +
                   "\x80\n" + std::string(70, 'a') + "\n",
               40) +
        long_line + repeat(shalom + " ", 50) + "\n\f" + shalom;
    job_settings plain;
    job_settings folded;
    folded.wrap = true;
    job_settings numbered = folded;
    numbered.line_numbers = true;
    for (const job_settings& settings : {plain, folded, numbered}) {
        const converted whole = convert_measured(settings, text);
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4093}}) {
            EXPECT_TRUE(testing::same_bytes(convert_as(settings, text, chunk), whole.job))
                << "reads of " << chunk << ", folded " << settings.wrap;
        }
        for (const block_scanner& scanner : every_scanner())
            EXPECT_TRUE(testing::same_bytes(convert_as(settings, text, 0, scanner), whole.job))
                << scanner.name;
    }
}

// A right-to-left line ends at the widest line's end: at 12 points on A4,
// 75 columns (225 units) from the margin at 36. A folded one is moved piece
// by piece; a left-to-right line with a Hebrew word, and a line wider than
// the paper, stay at the margin.
TEST(converter, sets_right_to_left_lines_flush_right)
{
    // As the run settles an auto reading from the text's start.
    job_settings utf_8;
    utf_8.charset = text_charset::utf_8;
    job_settings folded = utf_8;
    folded.wrap = true;
    struct {
        const char* name;
        job_settings settings;
        std::string text;
        std::vector<std::string> moves;
    } cases[] = {
        // 4 columns short by 213 units, 511.2 points, of the end.
        {"Hebrew", utf_8, shalom + "\n", {"547.2"}},
        {"Arabic, 5 columns", utf_8, marhaba + "\n", {"540"}},
        {"left to right", utf_8, "hello " + shalom + "\n", {}},
        {"wider than the paper", utf_8, repeat(shalom, 20) + "\n", {}},
        // 80 letters: 75 that fill the line, and 5.
        {"folded", folded, repeat(shalom, 20) + "\n", {"540"}},
    };
    for (const auto& c : cases) {
        const std::string job = convert_as(c.settings, c.text);
        std::vector<std::string> moves;
        for (auto at = job.find(") show\n\r"); at != std::string::npos;
             at = job.find(") show\n\r", at + 1)) {
            const auto end = job.find(" y moveto\n\r(", at);
            const auto line_end = job.find('\n', at + 8);
            if (end != std::string::npos && end < line_end)
                moves.push_back(job.substr(at + 8, end - at - 8));
        }
        EXPECT_EQ(moves, c.moves) << c.name;
    }
}

}  // namespace
}  // namespace quillset
