#include "postscript/charset.h"
#include "postscript/threaded_converter.h"
#include "postscript/utf8.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "printer/port.h"
#include "tests/bytes.h"
#include "tests/changed_calls.h"
#include "tests/memory_channel.h"
#include "tests/temp_dir.h"

namespace quillset {
namespace {

// A job and what its converter found.
struct converted {
    std::string job;
    text_measures measures;
    bool cut;
    int error;
};

converted on_one_thread(const job_settings& settings, const std::string& text)
{
    dos_text input =
        dos_text_from_memory(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    memory_channel channel;
    printer_port port(channel);
    text_measures measures = convert_file(settings, input, port);
    flush_port(port);
    return {channel.job, measures, input.cut, input.error};
}

converted on_threads(const job_settings& settings, const std::string& path, const thread_plan& plan,
                     const system_calls& sys = real_system_calls(), const stop_flag* stop = nullptr)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    dos_text input = dos_text_from_fd(fd, sys);
    input.stop = stop;
    memory_channel channel;
    printer_port port(channel);
    text_measures measures = convert_file_on_threads(settings, input, port, plan);
    flush_port(port);
    ::close(fd);
    return {channel.job, measures, input.cut, input.error};
}

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// 60 line feeds fill a page at 12 points.
const std::string page_of_lines = repeated("line\n", 60);

// Lines of every length, with blank lines and form feeds among them, so
// that pages fill at every place in a run of bytes that the finder reads.
std::string lines_of_every_length()
{
    std::string text;
    for (int line = 0; line < 3000; ++line) {
        text += std::string(static_cast<std::size_t>(line * 7 % 67),
                            static_cast<char>('a' + line % 26));
        if (line % 97 == 0)
            text += "\f";
        text += line % 13 == 0 ? "\n\n" : "\n";
    }
    return text;
}

job_settings with(text_charset charset, std::int16_t point_size = 12, bool wrap = false,
                  int tab_columns = 0)
{
    job_settings settings;
    settings.charset = charset;
    settings.point_size = point_size;
    settings.wrap = wrap;
    settings.tab_columns = tab_columns;
    return settings;
}

// Lines of Cyrillic and of CJK characters, each CJK character new to the
// text, 15 a line (300 lines hold more than the deck's 4096 codes), with
// form feeds now and then; cr_inside puts a CR inside the first of them on
// some pages.
std::string many_distinct_characters(int lines, bool cr_inside)
{
    std::string text;
    char32_t next = 0x4E00;
    for (int line = 0; line < lines; ++line) {
        text += "\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C ";
        for (int column = 0; column < 15; ++column, ++next) {
            const utf8_bytes c = utf8_encoded(next);
            text += static_cast<char>(c.bytes[0]);
            if (cr_inside && column == 0 && line % 50 == 49)
                text += '\r';
            text.append(reinterpret_cast<const char*>(c.bytes) + 1, 2);
        }
        text += line % 90 == 89 ? "\f" : "\n";
    }
    return text;
}

// The characters of Latin Extended-A, Greek, the arrows and the
// mathematical operators, most of which the printer's own fonts draw and
// the rest the system's, 16 a line, with pages of plain lines among them so
// that they fall in many parts.
std::string printer_and_system_characters()
{
    std::string text;
    int count = 0;
    for (char32_t first : {0x0100, 0x0380, 0x2190, 0x2200}) {
        for (char32_t c = first; c < first + 0x80; ++c) {
            const utf8_bytes bytes = utf8_encoded(c);
            text.append(reinterpret_cast<const char*>(bytes.bytes),
                        static_cast<std::size_t>(bytes.count));
            if (++count % 16 == 0)
                text += count % 64 == 0 ? "\n" + page_of_lines : "\n";
        }
    }
    return text;
}

// UTF-8 text of many chunks, which the readers look over for the finder's
// guess of the deck as they read them (postscript/read_ahead.h): lines of
// characters seen long before, a line of new ones, one of them of four
// bytes, every 2500 lines, and form feeds now and then.
std::string chunks_with_late_characters()
{
    std::string text;
    char32_t next_new = 0x5000;
    auto add = [&](char32_t c) {
        const utf8_bytes bytes = utf8_encoded(c);
        text.append(reinterpret_cast<const char*>(bytes.bytes),
                    static_cast<std::size_t>(bytes.count));
    };
    for (int line = 0; line < 30000; ++line) {
        if (line % 2500 == 1249) {
            for (int column = 0; column < 12; ++column)
                add(next_new++);
            add(0x1F600 + static_cast<char32_t>(line % 64));
        } else {
            for (int column = 0; column < 14; ++column)
                add(column % 2 == 1 ? 0x0410 + static_cast<char32_t>((line + column) % 32)
                                    : 0x4E00 + static_cast<char32_t>((line * 7 + column) % 150));
        }
        text += line % 97 == 96 ? "\f" : "\n";
    }
    return text;
}

// A Hebrew line with a number and a Latin word, and an Arabic one.
const std::string hebrew_line = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 123 abc";
const std::string arabic_line = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 (\xD9\x84\xD8\xA7)";

// Cut at every page start (parts of one byte on), or in parts of a few KB,
// on one thread or on several, a text makes the job that one thread makes
// of it whole, and the same measures: every kind of page start, and every
// way the reading of the text before a part can change its job.
TEST(threaded_converter, makes_the_job_of_one_thread_at_every_kind_of_page_start)
{
    struct case_ {
        const char* name;
        job_settings settings;
        std::string text;
    };
    const std::string wide = std::string(120, 'w') + "\n";
    const case_ cases[] = {
        {"form feeds, one after another too", with(text_charset::auto_detect), "a\fb\f\fc\n\f"},
        {"full pages", with(text_charset::auto_detect), repeated(page_of_lines, 5) + "end"},
        {"blank lines on a full page, then CRs, then text", with(text_charset::auto_detect),
         page_of_lines + "\n\n\r\n\r\rnext\n" + page_of_lines + "\f\r\nlast"},
        {"lines of every length", with(text_charset::auto_detect), lines_of_every_length()},
        {"a page that ends the text", with(text_charset::auto_detect), repeated(page_of_lines, 3)},
        {"nothing after a Ctrl-Z", with(text_charset::auto_detect),
         repeated(page_of_lines, 2) + "x\x1A" + repeated(page_of_lines, 2) + "\fy"},
        {"code page 437 at page starts", with(text_charset::auto_detect),
         repeated(page_of_lines + "\xC9\xCD\xBB\n", 4) + "\f\xB0\xB1"},
        {"UTF-8 whose font changes from page to page (A grave and the copyright sign only in "
         "Latin-1)",
         with(text_charset::auto_detect),
         repeated(page_of_lines + "\xC3\x80 \xE2\x95\x94\n" + page_of_lines + "\xC2\xA9\n", 3)},
        {"a charset settled pages after the start", with(text_charset::auto_detect),
         repeated(page_of_lines, 4) + "\xCE\xA3" + page_of_lines + "\xE2\x95\x90"},
        {"a page ending in a character without a glyph", with(text_charset::utf_8),
         page_of_lines + "\xE2\x95\x94\n" + repeated("line\n", 58) + "\xE6\x97\xA5\n" +
             page_of_lines + "\xE6\x97\xA5"},
        {"a page ending in bytes outside UTF-8", with(text_charset::utf_8),
         page_of_lines + "\xC3\xA9" + repeated("line\n", 59) + "\xE2\x95\n" + page_of_lines},
        {"a page ending in a stray byte after a character", with(text_charset::utf_8),
         repeated("line\n", 59) + "\xC2\xA9\x80\n" + "next page \xC2\xA9"},
        {"stray bytes of Windows-1252 that change the font from page to page",
         with(text_charset::utf_8),
         repeated(page_of_lines + "\xE2\x95\x94 caf\xE9 \x93q\x94\n" + page_of_lines +
                      "\xE2\x95\x94\n",
                  3)},
        // The finder reads the text 128 KB at a time: the first byte above
        // 7Fh, and characters with a CR inside, are cut by its reads.
        {"UTF-8 across the finder's reads", with(text_charset::auto_detect),
         repeated("line\n", 26214) + "x\xC3\x80" +
             repeated(page_of_lines + "\xC3\x80 \xE2\r\x95\x94\n" + page_of_lines +
                          "\xC2\xA9\xE2\x95\x94\r\n",
                      400)},
        // Lines laid out right to left start the parts, and fold.
        {"Hebrew and Arabic lines at page starts", with(text_charset::auto_detect),
         repeated(page_of_lines + hebrew_line + "\r\n" + arabic_line + "\nabc " + hebrew_line +
                      "\n",
                  3) +
             hebrew_line},
        {"folded Hebrew and Arabic lines", with(text_charset::utf_8, 12, true),
         repeated(repeated(hebrew_line + " " + arabic_line + " ", 6) + "\n", 40) + "\f" +
             repeated(arabic_line + "\n", 70)},
        {"Latin-1", with(text_charset::latin_1), repeated(page_of_lines + "\xE9\xFC\f", 3)},
        {"raw", with(text_charset::raw), repeated(page_of_lines + "\xE9\xFC\f(\\)", 3)},
        {"lines past the edge on every page", with(text_charset::auto_detect),
         repeated(wide + page_of_lines, 4)},
        {"folded lines: pages start only at form feeds", with(text_charset::auto_detect, 12, true),
         repeated(repeated(wide, 40) + "\f", 4)},
        {"tab stops", with(text_charset::auto_detect, 12, false, 8), repeated("a\tb\t\tc\n", 200)},
        {"a negative point size", with(text_charset::auto_detect, -500),
         repeated("x\n", 300) + "\fz"},
        {"a point size whose pages never fill", with(text_charset::auto_detect, 0),
         repeated("x\n", 300) + "\fz"},
    };
    testing::temp_dir dir;
    for (const auto& c : cases) {
        const std::string path = dir.write("text", c.text);
        const converted whole = on_one_thread(c.settings, c.text);
        for (const thread_plan& plan :
             {thread_plan{1, 1}, thread_plan{3, 1}, thread_plan{8, 200}}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(plan.threads) +
                         ", parts of " + std::to_string(plan.part_bytes));
            const converted parts = on_threads(c.settings, path, plan);
            EXPECT_TRUE(testing::same_bytes(parts.job, whole.job));
            EXPECT_EQ(parts.measures, whole.measures);
            EXPECT_FALSE(parts.cut);
            EXPECT_EQ(parts.error, 0);
        }
    }
}

// The first sign of a control code in code page 437 (☺) sets the fonts up
// as a byte above 7Fh does: on threads where it comes in a later part, and
// where a part starts with it, the job is one thread's; the finder guesses
// the reading after each part as the converter leaves it.
TEST(threaded_converter, makes_the_job_of_one_thread_with_the_signs_of_code_page_437)
{
    const struct {
        const char* name;
        text_charset charset;
        std::string text;
    } cases[] = {
        {"the first sign pages in", text_charset::cp437,
         repeated(page_of_lines, 3) + "\x01" + repeated(page_of_lines, 2) + "\x02\xDB"},
        {"signs alone, on every page", text_charset::cp437, repeated(page_of_lines + "\x03\n", 4)},
        {"a sign first on a page", text_charset::cp437,
         page_of_lines + "\x7F" + repeated(page_of_lines, 2)},
        {"a sign behind the Ctrl-Z that ends the text", text_charset::cp437,
         repeated(page_of_lines, 2) + "\x1A\x01" + page_of_lines},
        {"auto, not settled: Courier's blanks", text_charset::auto_detect,
         repeated(page_of_lines + "\x01\x7F\n", 3)},
        {"Latin-1", text_charset::latin_1, repeated(page_of_lines + "\x01\x7F\n", 3)},
        {"raw", text_charset::raw, repeated(page_of_lines + "\x01\xDB\n", 3)},
    };
    testing::temp_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const job_settings settings = with(c.charset);
        const std::string path = dir.write("text", c.text);
        const converted whole = on_one_thread(settings, c.text);
        for (const thread_plan& plan : {thread_plan{1, 1}, thread_plan{3, 1}}) {
            const converted parts = on_threads(settings, path, plan);
            EXPECT_TRUE(testing::same_bytes(parts.job, whole.job));
            EXPECT_EQ(parts.measures, whole.measures);
        }
        // The guess over each page is the reading the converter leaves.
        charset_reader guessed{c.charset, {}};
        text_reading left = starting_reading(settings);
        for (std::size_t from = 0; from < c.text.size(); from += page_of_lines.size()) {
            const std::string page = c.text.substr(from, page_of_lines.size());
            guess_reading_over(guessed,
                               {reinterpret_cast<const unsigned char*>(page.data()), page.size()});
            dos_text input = dos_text_from_memory(
                reinterpret_cast<const unsigned char*>(page.data()), page.size());
            memory_channel channel;
            printer_port port(channel);
            left = convert_part(settings, {left, from == 0}, input, port, best_scanner()).reading;
            EXPECT_EQ(guessed.charset, left.charset) << "at " << from;
            EXPECT_EQ(guessed.font, left.font) << "at " << from;
        }
    }
}

// The deck of the system's glyphs gives each character a code once in the
// job: a part's codes depend on every character before it, which the finder
// guesses and the sender checks. Cut at every page start, or in parts of a
// few KB, a text with many of them makes the job of one thread.
TEST(threaded_converter, makes_the_job_of_one_thread_with_the_system_glyphs)
{
    const struct {
        const char* name;
        job_settings settings;
        std::string text;
    } cases[] = {
        {"many distinct CJK characters, more than the deck holds", with(text_charset::auto_detect),
         many_distinct_characters(300, false)},
        {"the same, folded", with(text_charset::utf_8, 12, true),
         many_distinct_characters(60, false) + "\f" + many_distinct_characters(60, false)},
        {"a CR inside a character that the finder sees first in a later part",
         with(text_charset::utf_8), many_distinct_characters(60, true)},
        {"the printer's own glyphs among the system's", with(text_charset::auto_detect),
         printer_and_system_characters() + many_distinct_characters(20, false)},
        {"new characters now and then in a text of many chunks", with(text_charset::auto_detect),
         chunks_with_late_characters()},
    };
    testing::temp_dir dir;
    for (const auto& c : cases) {
        const std::string path = dir.write("text", c.text);
        const converted whole = on_one_thread(c.settings, c.text);
        for (const thread_plan& plan : {thread_plan{3, 1}, thread_plan{8, 4096}}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(plan.threads) +
                         ", parts of " + std::to_string(plan.part_bytes));
            const converted parts = on_threads(c.settings, path, plan);
            EXPECT_TRUE(testing::same_bytes(parts.job, whole.job));
            EXPECT_EQ(parts.measures, whole.measures);
        }
    }
}

// Lines from none to three times as wide as the paper, with tabs, CRs,
// control bytes and parentheses among their characters and blank lines
// between, and no form feed: folded, a page fills at a fold or at a line
// feed anywhere in a line and a block.
std::string folded_lines()
{
    std::string text;
    for (int line = 0; line < 1200; ++line) {
        const int length = line * 37 % 230;
        for (int column = 0; column < length; ++column) {
            const int at = column + line;
            text += at % (5 + line % 11) == 0 ? '\t'
                    : at % 97 == 0            ? '\r'
                    : at % 89 == 0            ? '\x01'
                    : at % 83 == 0            ? '('
                                              : static_cast<char>('a' + at % 26);
        }
        text += line % 17 == 0 ? "\n\n\n" : "\n";
    }
    return text;
}

job_settings laid_out(job_settings settings, bool header, bool line_numbers, int columns,
                      bool landscape, bool fold_marks = false)
{
    if (header)
        settings.header = page_header{"title", "date", 9};
    settings.line_numbers = line_numbers;
    settings.columns = columns;
    settings.landscape = landscape;
    settings.fold_marks = fold_marks;
    return settings;
}

// Every layout, folded or not, keeps its threads: the text is cut into
// parts at its pages and lines, not only at its form feeds, and the job is
// the one thread's job of it whole, with the same measures.
TEST(threaded_converter, makes_the_job_of_one_thread_in_every_layout)
{
    const auto plain = with(text_charset::auto_detect);
    const auto folded = with(text_charset::auto_detect, 12, true);
    const auto folded_tabs = with(text_charset::auto_detect, 12, true, 8);
    const struct {
        const char* name;
        job_settings settings;
    } layouts[] = {
        {"a header", laid_out(plain, true, false, 1, false)},
        {"line numbers", laid_out(plain, false, true, 1, false)},
        {"two columns on a turned sheet", laid_out(plain, false, false, 2, true)},
        {"folded", folded},
        {"folded at tab stops", folded_tabs},
        {"folded with fold marks and line numbers", laid_out(folded, false, true, 1, false, true)},
        {"folded at tab stops, a header, three columns",
         laid_out(folded_tabs, true, false, 3, false)},
        {"folded on a turned page with line numbers, tab stops of 4",
         laid_out(with(text_charset::auto_detect, 7, true, 4), false, true, 1, true)},
        {"folded at 40 points, narrower than a block", with(text_charset::auto_detect, 40, true)},
    };
    const struct {
        const char* name;
        std::string text;
        bool form_feeds;
        text_charset charset = text_charset::auto_detect;
    } texts[] = {
        {"lines of every length, folded", folded_lines(), false},
        {"with form feeds", lines_of_every_length(), true},
        {"UTF-8 among folded lines",
         repeated(folded_lines().substr(0, 9000) + "\xC3\xA9\xE6\x97\xA5 w\n\f", 3) +
             folded_lines(),
         false},
        {"bytes above 7Fh of a raw text",
         repeated("\xE9\xFC(\\)" + std::string(150, 'r') + "\n", 300), false, text_charset::raw},
    };
    testing::temp_dir dir;
    for (const auto& layout : layouts) {
        for (const auto& t : texts) {
            job_settings settings = layout.settings;
            settings.charset = t.charset;
            const std::string path = dir.write("text", t.text);
            const converted whole = on_one_thread(settings, t.text);
            for (const thread_plan& plan : {thread_plan{3, 1}, thread_plan{8, 300}}) {
                SCOPED_TRACE(std::string(layout.name) + ", " + t.name + ", parts of " +
                             std::to_string(plan.part_bytes));
                std::atomic<std::size_t> parts_sent{0};
                thread_test_hooks hooks;
                hooks.before_sending = [&](std::size_t) { ++parts_sent; };
                thread_plan hooked = plan;
                hooked.hooks = &hooks;
                const converted parts = on_threads(settings, path, hooked);
                EXPECT_TRUE(testing::same_bytes(parts.job, whole.job));
                EXPECT_EQ(parts.measures, whole.measures);
                // A part in every few lines, or at least at every form feed.
                EXPECT_GT(parts_sent, t.text.size() / (t.form_feeds ? 20000 : 2000));
            }
        }
    }
}

constexpr std::string_view job_end = ") show\n\r\nshowpage\n\r\x04";

// A big text, in many parts, with pages of escapes and of 8-bit text.
std::string big_text()
{
    return repeated(repeated("(\\)\t\xC9\xCD\xBB plain words\n", 59) + "\xB0\n", 4000);
}

TEST(threaded_converter, ends_and_closes_the_job_at_a_stop_request)
{
    testing::temp_dir dir;
    const std::string text = big_text();
    const std::string path = dir.write("text", text);
    const std::string whole = on_one_thread(job_settings{}, text).job;
    // Asked before the job, or by the printer as it takes the third piece
    // of the job, a while after the converters have filled their buffers.
    for (int stop_at : {0, 3}) {
        SCOPED_TRACE(stop_at == 0 ? "asked before the job" : "asked during the job");
        struct stopping_channel : memory_channel {
            stop_flag* stop;
            int sends_to_stop;
            std::size_t at_stop = 0;
            channel_failure send(const unsigned char* data, std::size_t size) override
            {
                if (--sends_to_stop == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    *stop = 1;
                    at_stop = job.size();
                }
                return memory_channel::send(data, size);
            }
        };
        stop_flag stop{stop_at == 0 ? 1 : 0};
        const int fd = ::open(path.c_str(), O_RDONLY);
        dos_text input = dos_text_from_fd(fd);
        input.stop = &stop;
        stopping_channel channel;
        channel.stop = &stop;
        channel.sends_to_stop = stop_at;
        printer_port port(channel);
        convert_file_on_threads(job_settings{}, input, port, {4});
        flush_port(port);
        ::close(fd);
        EXPECT_TRUE(input.cut);
        const std::string& job = channel.job;
        ASSERT_TRUE(job.ends_with(job_end));
        const std::string sent = job.substr(0, job.size() - job_end.size());
        EXPECT_TRUE(testing::same_bytes(sent, whole.substr(0, sent.size())));
        // What was being handed on, a port's buffer, and the job of at most
        // 4 KB more of the text (this text's jobs are at most 8 times as long).
        EXPECT_LT(sent.size() - channel.at_stop, port_buffer_bytes + 32 * 1024)
            << sent.size() - channel.at_stop;
    }
}

TEST(threaded_converter, ends_the_job_where_the_text_cannot_be_read)
{
    testing::temp_dir dir;
    const std::string text = big_text();
    const std::string path = dir.write("text", text);
    const std::string whole = on_one_thread(job_settings{}, text).job;
    static const auto failing_at = static_cast<off_t>(text.size() / 3);
    auto calls = testing::changed_calls([](system_calls& changed) {
        changed.pread = [](int fd, void* data, std::size_t size, off_t offset) -> ssize_t {
            if (offset >= failing_at) {
                errno = EIO;
                return -1;
            }
            return ::pread(fd, data, size, offset);
        };
    });
    const converted parts = on_threads(job_settings{}, path, {4, 4096}, calls);
    EXPECT_EQ(parts.error, EIO);
    ASSERT_TRUE(parts.job.ends_with(job_end));
    const std::string sent = parts.job.substr(0, parts.job.size() - job_end.size());
    EXPECT_TRUE(testing::same_bytes(sent, whole.substr(0, sent.size())));
    EXPECT_LT(sent.size(), whole.size() / 2);
}

// A job cut and closed: what came before its end is the start of the
// whole job.
void expect_cut_and_closed(const std::string& job, const std::string& whole)
{
    ASSERT_TRUE(job.ends_with(job_end)) << testing::visible(job.substr(job.size() - 40));
    const std::string sent = job.substr(0, job.size() - job_end.size());
    EXPECT_TRUE(testing::same_bytes(sent, whole.substr(0, sent.size())));
}

// A printer that takes its time, and asks for a stop as it takes a given
// piece of the job.
struct slow_stopping_channel : memory_channel {
    stop_flag* stop = nullptr;
    int sends_to_stop = 0;
    channel_failure send(const unsigned char* data, std::size_t size) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (--sends_to_stop == 0)
            *stop = 1;
        return memory_channel::send(data, size);
    }
};

// A stop at any moment ends the run and closes the job, the part being sent
// cut while its converter waits for room in its buffer: a folded text
// without form feeds is one part whose job fills the buffer many times.
TEST(threaded_converter, ends_and_closes_the_job_at_a_stop_at_any_moment)
{
    testing::temp_dir dir;
    const std::string folded = repeated(std::string(150, 'w') + "\n", 12000);
    const std::string text = big_text();
    const struct {
        job_settings settings;
        const std::string* text;
    } cases[] = {{with(text_charset::auto_detect, 12, true), &folded}, {job_settings{}, &text}};
    for (const auto& c : cases) {
        const std::string path = dir.write("text", *c.text);
        const std::string whole = on_one_thread(c.settings, *c.text).job;
        for (int stop_at : {1, 2, 3, 4, 6, 9, 14, 20}) {
            SCOPED_TRACE("folded " + std::to_string(c.settings.wrap) + ", stopped at piece " +
                         std::to_string(stop_at));
            stop_flag stop{0};
            const int fd = ::open(path.c_str(), O_RDONLY);
            dos_text input = dos_text_from_fd(fd);
            input.stop = &stop;
            slow_stopping_channel channel;
            channel.stop = &stop;
            channel.sends_to_stop = stop_at;
            printer_port port(channel);
            convert_file_on_threads(c.settings, input, port, {3});
            flush_port(port);
            ::close(fd);
            EXPECT_TRUE(input.cut);
            expect_cut_and_closed(channel.job, whole);
        }
    }
}

// Holds a converter until stop is set, and a little longer, so that the
// sending thread sees the stop first.
void hold_until(const std::atomic<int>& flag)
{
    for (int wait = 0; wait < 10000 && flag == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// A stop that comes before any converter took the part being sent cuts the
// job at the part's start; the part is never converted.
TEST(threaded_converter, cuts_the_job_at_a_part_that_no_converter_took)
{
    testing::temp_dir dir;
    const std::string text = big_text();
    const std::string path = dir.write("text", text);
    const std::string whole = on_one_thread(job_settings{}, text).job;
    for (std::size_t taken : {0, 1, 4}) {
        SCOPED_TRACE("after " + std::to_string(taken) + " parts");
        stop_flag stop{0};
        std::atomic<std::size_t> looks{0};
        thread_test_hooks hooks;
        hooks.before_taking = [&] {
            if (looks++ >= taken)
                hold_until(stop);
        };
        hooks.before_sending = [&](std::size_t index) {
            if (index == taken)
                stop = 1;
        };
        const int fd = ::open(path.c_str(), O_RDONLY);
        dos_text input = dos_text_from_fd(fd);
        input.stop = &stop;
        memory_channel channel;
        printer_port port(channel);
        convert_file_on_threads(job_settings{}, input, port, {1, 4096, &hooks});
        flush_port(port);
        ::close(fd);
        EXPECT_TRUE(input.cut);
        expect_cut_and_closed(channel.job, whole);
    }
}

// A part whose reading was guessed wrong is converted by the sending
// thread, whether a converter took it or none has yet: a part that none
// took is never taken, and holds no buffer. Every buffer is wrongly
// guessed once where the converter is held.
TEST(threaded_converter, converts_a_wrongly_guessed_part_itself)
{
    testing::temp_dir dir;
    const std::string text = big_text();
    const std::string path = dir.write("text", text);
    const converted whole = on_one_thread(job_settings{}, text);
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "no converter took them" : "converters took them");
        std::atomic<int> released{held ? 0 : 1};
        thread_test_hooks hooks;
        hooks.before_taking = [&] {
            if (released == 0)
                hold_until(released);
        };
        hooks.before_sending = [&](std::size_t index) {
            if (index == 5)
                released = 1;
        };
        hooks.guess_wrong = [&](std::size_t index) { return held ? index < 5 : index % 3 == 1; };
        const converted parts = on_threads(job_settings{}, path, {1, 4096, &hooks});
        EXPECT_TRUE(testing::same_bytes(parts.job, whole.job));
        EXPECT_EQ(parts.measures, whole.measures);
        EXPECT_FALSE(parts.cut);
    }
}

// The pages a job ends.
std::uint64_t pages_of(const std::string& job)
{
    std::uint64_t pages = 0;
    for (std::size_t at = job.find("\nshowpage\n"); at != std::string::npos;
         at = job.find("\nshowpage\n", at + 1))
        ++pages;
    return pages;
}

// A file that changes while its job goes to the printer, on threads or on
// one: the job is a clean start of the file's, closed, and the change is
// told of with the page the job ends on.
TEST(threaded_converter, tells_of_a_file_that_changes_while_it_is_printed)
{
    testing::temp_dir dir;
    const std::string text = big_text();
    const converted whole = on_one_thread(job_settings{}, text);
    struct case_ {
        const char* name;
        void (*change)(int fd, std::size_t size);
        bool cut_clean;  // the job is the start of the whole one (else it shows what was written)
    };
    const case_ changes[] = {
        {"truncated",
         [](int fd, std::size_t size) { EXPECT_EQ(::ftruncate(fd, off_t(size / 2)), 0); }, true},
        {"truncated and written again",
         [](int fd, std::size_t size) {
             EXPECT_EQ(::ftruncate(fd, 0), 0);
             const std::string other(size, 'x');
             EXPECT_EQ(::pwrite(fd, other.data(), other.size(), 0), ssize_t(size));
         },
         false},
        {"a Ctrl-Z written in",
         [](int fd, std::size_t size) {
             EXPECT_EQ(::pwrite(fd, "\x1A", 1, off_t(size / 4 * 3)), 1);
         },
         true},
    };
    // The printer changes the file as it takes a piece of the job.
    struct changing_channel : memory_channel {
        const case_* c = nullptr;
        int fd = -1;
        std::size_t size = 0;
        int sends_to_change = 0;
        channel_failure send(const unsigned char* data, std::size_t count) override
        {
            if (--sends_to_change == 0)
                c->change(fd, size);
            return memory_channel::send(data, count);
        }
    };
    for (const case_& c : changes) {
        for (int threads : {1, 4}) {
            for (int at : {2, 20}) {
                SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads) +
                             ", at piece " + std::to_string(at));
                const std::string path = dir.write("text", text);
                // Written long ago, so that a change shows in the time too.
                const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);
                const int fd = ::open(path.c_str(), O_RDWR);
                dos_text input = dos_text_from_fd(fd);
                changing_channel channel;
                channel.c = &c;
                channel.fd = fd;
                channel.size = text.size();
                channel.sends_to_change = at;
                printer_port port(channel);
                convert_watched_file(job_settings{}, input, port, threads);
                flush_port(port);
                ::close(fd);
                if (c.cut_clean)
                    expect_cut_and_closed(channel.job, whole.job);
                EXPECT_TRUE(channel.job.ends_with(job_end));
                EXPECT_LT(channel.job.size(), whole.job.size());
                EXPECT_EQ(input.changed_on_page, pages_of(channel.job));
                EXPECT_FALSE(input.cut);
            }
        }
    }
}

// Where the threads' buffers cannot be had, one thread makes the job:
// tried in a child whose address space is limited to a MB more than it
// uses, less than the threads' buffers take.
TEST(threaded_converter, converts_on_one_thread_where_the_threads_memory_cannot_be_had)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than such a limit leaves";
#endif
    testing::temp_dir dir;
    const std::string text = big_text();
    const std::string path = dir.write("text", text);
    const std::string job_path = dir.path("job");
    const std::string whole = on_one_thread(job_settings{}, text).job;
    struct file_channel : port_channel {
        int fd;
        channel_failure send(const unsigned char* data, std::size_t size) override
        {
            EXPECT_EQ(::write(fd, data, size), static_cast<ssize_t>(size));
            return {};
        }
        channel_failure finish() override { return {}; }
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        dos_text input = dos_text_from_fd(fd);
        file_channel channel;
        channel.fd = ::open(job_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        auto port = std::make_unique<printer_port>(channel);
        long pages_used = 0;
        std::ifstream("/proc/self/statm") >> pages_used;
        const auto limit = static_cast<rlim_t>(pages_used * ::sysconf(_SC_PAGESIZE) + (256 << 10));
        const rlimit lowered = {limit, limit};
        ::setrlimit(RLIMIT_AS, &lowered);
        convert_file_on_threads(job_settings{}, input, *port, {8});
        flush_port(*port);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(testing::same_bytes(testing::read_file(job_path), whole));
}

// Where any of the threads' allocations fails, one thread makes the job,
// and the memory is had before anything is sent.
TEST(threaded_converter, converts_on_one_thread_where_an_allocation_of_the_threads_fails)
{
    testing::temp_dir dir;
    const std::string text = big_text();
    const std::string path = dir.write("text", text);
    const converted whole = on_one_thread(job_settings{}, text);
    for (int failing : {0, 1, 2}) {
        SCOPED_TRACE("failing allocation " + std::to_string(failing));
        int allocations = 0;
        thread_test_hooks hooks;
        hooks.before_reserving = [&](std::size_t bytes) {
            EXPECT_GT(bytes, 0u);
            if (allocations++ == failing)
                throw std::bad_alloc();
        };
        hooks.before_taking = [] { ADD_FAILURE() << "a converter started"; };
        const converted parts =
            on_threads(job_settings{}, path, {4, std::uint64_t{1} << 20, &hooks});
        EXPECT_EQ(allocations, failing + 1);
        EXPECT_TRUE(testing::same_bytes(parts.job, whole.job));
        EXPECT_EQ(parts.measures, whole.measures);
        allocations = 0;
        EXPECT_EQ(reserve_thread_memory(4, &hooks).converters, 0);
    }
}

}  // namespace
}  // namespace quillset
