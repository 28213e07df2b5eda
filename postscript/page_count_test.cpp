#include "postscript/page_count.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "postscript/converter.h"
#include "printer/port.h"
#include "tests/memory_channel.h"
#include "tests/temp_dir.h"

namespace quillset {
namespace {

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// Lines from none to three times as wide as the paper, tabs, CRs, control
// bytes and blank lines among them, and now and then a form feed: pages
// that fill at a line feed, at a fold, at a form feed, and blank lines on a
// full page.
std::string varied_lines()
{
    std::string text;
    for (int line = 0; line < 1500; ++line) {
        const int length = line * 41 % 240;
        for (int column = 0; column < length; ++column) {
            const int at = column + line;
            text += at % (4 + line % 9) == 0 ? '\t'
                    : at % 71 == 0           ? '\r'
                    : at % 67 == 0           ? '\x02'
                                             : static_cast<char>('a' + at % 26);
        }
        text += line % 19 == 0 ? "\n\n\n\n" : line % 151 == 0 ? "\f" : "\n";
    }
    return text;
}

// Lines of letters and classic tabs alone, of every width from none to
// past the edge at each point size, among short lines: blocks whose
// lines are measured by their bytes and tabs alone, and lines that reach
// the fold or the edge just at a block's end, or with a tab that carries
// them over it.
std::string tabbed_lines()
{
    std::string text;
    for (int tabs = 0; tabs < 10; ++tabs) {
        for (int letters = 0; letters < 90; ++letters) {
            text.append(static_cast<std::size_t>(letters / 2), 'x');
            text.append(static_cast<std::size_t>(tabs), '\t');
            text.append(static_cast<std::size_t>(letters - letters / 2), 'y');
            text += letters % 3 == 0 ? "\n\tz\n" : "\n";
        }
    }
    return text;
}

// The pages and measures of text's job, converted.
job_extent converted(const job_settings& settings, const std::string& text)
{
    dos_text input =
        dos_text_from_memory(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    memory_channel channel;
    printer_port port(channel);
    send_job_start(settings, port);
    const part_result done =
        convert_part(settings, {starting_reading(settings)}, input, port, best_scanner());
    return {done.pages_ended + 1, done.measures};
}

job_settings settings_of(bool wrap, int tab_columns, std::int16_t point_size, bool header,
                         bool line_numbers, int columns, bool landscape)
{
    job_settings settings;
    settings.wrap = wrap;
    settings.tab_columns = tab_columns;
    settings.point_size = point_size;
    if (header)
        settings.header = page_header{"title", "date", 0};
    settings.line_numbers = line_numbers;
    settings.columns = columns;
    settings.landscape = landscape;
    return settings;
}

// Followed by its page starts alone, or converted where the text's columns
// cannot be told, a text comes to the pages and the lines past the edge of
// its job, read from memory or from a file by position.
TEST(page_count, is_the_pages_the_converter_makes)
{
    const struct {
        const char* name;
        std::string text;
        text_charset charset;
    } texts[] = {
        {"lines of every width", varied_lines(), text_charset::auto_detect},
        {"lines of letters and tabs", tabbed_lines(), text_charset::auto_detect},
        {"a page ending the text, then blank lines", repeated("x\n", 120) + "\n\n\n",
         text_charset::auto_detect},
        {"form feeds after full pages", repeated(repeated("x\n", 60) + "\f", 3) + "\f",
         text_charset::auto_detect},
        {"nothing after a Ctrl-Z", varied_lines().substr(0, 20000) + "\x1A" + varied_lines(),
         text_charset::auto_detect},
        // A character that prints nothing starts no page: converted.
        {"UTF-8, a joiner after a full page",
         repeated("x\n", 60) + "\xE2\x80\x8D\f" + repeated("\xE6\x97\xA5\xC3\xA9 w\n", 900),
         text_charset::utf_8},
        {"a byte above 7Fh in a line past the edge, then a form feed",
         std::string(100, 'a') + "\xCA" + std::string(100, 'b') + "\f" + varied_lines(),
         text_charset::auto_detect},
        {"raw bytes above 7Fh", repeated("\xE9\xFC" + std::string(140, 'r') + "\n", 400),
         text_charset::raw},
        {"empty", "", text_charset::auto_detect},
    };
    const job_settings layouts[] = {
        settings_of(false, 0, 12, false, false, 1, false),
        settings_of(false, 8, 12, true, true, 2, true),
        settings_of(false, 0, 40, false, true, 1, false),
        settings_of(false, 4, 7, true, false, 1, true),
        settings_of(true, 0, 12, false, false, 1, false),
        settings_of(true, 8, 12, true, true, 1, false),
        settings_of(true, 4, 7, false, true, 3, true),
        settings_of(true, 0, 40, true, false, 1, false),
        settings_of(true, 0, 0, false, false, 1, false),
    };
    testing::temp_dir dir;
    for (const auto& t : texts) {
        const std::string path = dir.write("text", t.text);
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        for (std::size_t k = 0; k < std::size(layouts); ++k) {
            job_settings settings = layouts[k];
            settings.charset = t.charset;
            SCOPED_TRACE(std::string(t.name) + ", layout " + std::to_string(k));
            const job_extent expected = converted(settings, t.text);
            const auto* bytes = reinterpret_cast<const unsigned char*>(t.text.data());
            dos_text in_memory = dos_text_from_memory(bytes, t.text.size());
            EXPECT_EQ(count_pages(settings, in_memory), expected.pages);
            dos_text in_file = dos_text_from_part(fd, 0, to_end_of_file);
            EXPECT_EQ(count_pages(settings, in_file), expected.pages);
            dos_text measured = dos_text_from_part(fd, 0, to_end_of_file);
            const job_extent extent = measure_job(settings, measured);
            EXPECT_EQ(extent.pages, expected.pages);
            EXPECT_EQ(extent.measures, expected.measures);
        }
        ::close(fd);
    }
}

}  // namespace
}  // namespace quillset
