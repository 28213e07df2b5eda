// Fuzzes the converter. The first two bytes of an input are the point size, a
// 16-bit signed number, low byte first; the third picks the options (see
// options_of); the rest is the file. An input shorter than three bytes is all
// file, at 12 points without options.
//
// Every job must be the one that the plain reference converter of
// tests/reference_converter.h makes, byte for byte, with the same measures
// of its lines, also when framed as a document, read a few bytes at a time
// and with each block scanner. It must also be one that a printer takes
// whole and that sets exactly the file's text: one end-of-job byte at each
// end and none between, nothing but printable ASCII, LF and CR on the wire,
// every string closed, the strings holding the file's DOS text without its
// line feeds (and without its tabs where tab stops move them), each form
// feed at the head of a new page and, from 1 to 714 points, every piece of
// text set between the bottom margin and the top baseline, counting its
// page's lines as well, so that a baseline that wrapped round 16 bits back
// onto the paper still counts as below the margin (at zero and negative
// sizes the lines stay put or climb the page, and are not checked). Folded
// lines never run past the paper's edge where a character and a tab stop's
// move fit on a line. The characters that neither 8-bit font has come from
// the printer's own Courier and Symbol, then the system's fonts, in the
// reference converter too. Cut at every page start and converted on
// threads, a file of every fourth size makes the same job again; followed by
// its page starts alone, it comes to the job's pages and measures. A broken
// rule prints what broke and where, and aborts, so that libFuzzer keeps the
// input. A UTF-8 file that may hold right-to-left characters, whose lines
// FriBidi lays out and the reference converter does not, is held to its own
// job read from memory instead, where the block pass takes most of it.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "postscript/bidi_line.h"
#include "postscript/converter.h"
#include "postscript/page_count.h"
#include "postscript/threaded_converter.h"
#include "tests/memory_channel.h"

// The checks and the reference converter are not the code under test:
// libFuzzer's coverage of their comparisons would only slow each run and
// steer the search.
#define NOT_FUZZED __attribute__((no_sanitize("coverage")))
#pragma clang attribute push(NOT_FUZZED, apply_to = function)
#include "tests/changed_calls.h"
#include "tests/reference_converter.h"
#pragma clang attribute pop

namespace quillset {
namespace {

constexpr char end_of_job = 0x04;
constexpr int top_baseline = 750;
constexpr int bottom_margin = 36;

// The options of an input's third byte: bits 0 to 2 the character set,
// bit 3 --wrap, bit 4 Letter paper (else A4), bits 5 to 7 the tab stops.
NOT_FUZZED void set_options(unsigned char byte, job_settings& settings)
{
    static constexpr text_charset charsets[] = {text_charset::auto_detect, text_charset::cp437,
                                                text_charset::utf_8, text_charset::latin_1,
                                                text_charset::raw};
    static constexpr int tab_columns[] = {0, 1, 2, 3, 5, 8, 13, 80};
    settings.charset = charsets[(byte & 7) % 5];
    settings.wrap = (byte & 8) != 0;
    settings.paper = (byte & 16) != 0 ? paper_size{"Letter", 612, 792} : paper_size{};
    settings.tab_columns = tab_columns[byte >> 5];
}

// A quarter of the inputs, picked by their size so that the corpus's bytes
// keep their meaning, lay out the page too: turned, headed, numbered, as
// bits 0 to 2 of the size's next digit in base 8 say, with folds marked
// as bit 7 of the size says, in as many columns as bits 8 and 9 say.
NOT_FUZZED void set_layout(std::size_t size, job_settings& settings)
{
    if (size % 16 < 12)
        return;
    const std::size_t bits = size / 16 % 8;
    settings.landscape = (bits & 1) != 0;
    settings.line_numbers = (bits & 2) != 0;
    settings.fold_marks = size / 128 % 2 != 0;
    settings.columns = 1 + static_cast<int>(size / 256 % 4);
    if ((bits & 4) != 0)
        settings.header = page_header{"a (title)\\", "date", size};
}

// What a file's text should come out as: CRs dropped, cut at the first
// Ctrl-Z; line feeds are line breaks, not string bytes, and so are tabs
// that move to tab stops.
NOT_FUZZED std::string text_of(const unsigned char* data, std::size_t size, bool tab_stops)
{
    std::string text;
    for (std::size_t i = 0; i < size && data[i] != 0x1A; ++i)
        if (data[i] != 0x0D && data[i] != 0x0A && (data[i] != '\t' || !tab_stops))
            text += static_cast<char>(data[i]);
    return text;
}

// Shows the bytes of job around offset at, with C escapes, marking at.
NOT_FUZZED void show_around(std::string_view job, std::size_t at)
{
    std::fputs("  ", stderr);
    std::size_t from = at > 40 ? at - 40 : 0;
    for (std::size_t i = from; i < job.size() && i < at + 40; ++i) {
        auto c = static_cast<unsigned char>(job[i]);
        if (i == at)
            std::fputs(">>", stderr);
        if (c == '\n')
            std::fputs("\\n", stderr);
        else if (c == '\r')
            std::fputs("\\r", stderr);
        else if (c >= 0x20 && c <= 0x7E)
            std::fputc(c, stderr);
        else
            std::fprintf(stderr, "\\x%02X", c);
    }
    std::fputc('\n', stderr);
}

struct job_check {
    std::string_view job;
    std::int16_t point_size;

    [[noreturn]] NOT_FUZZED void fail(const char* what, std::size_t at) const
    {
        std::fprintf(stderr, "converter_fuzzer: at %d points, %s at offset %zu of %zu:\n",
                     point_size, what, at, job.size());
        show_around(job, at);
        std::abort();
    }

    // The measures must be the reference converter's.
    NOT_FUZZED void check_measures(const text_measures& measures,
                                   const text_measures& reference) const
    {
        if (measures == reference)
            return;
        std::fprintf(stderr,
                     "converter_fuzzer: %llu lines past the edge, the widest %lld units, %llu "
                     "missing glyphs (the first U+%04X), %llu stray bytes; the reference "
                     "converter's: %llu, %lld, %llu (U+%04X), %llu\n",
                     static_cast<unsigned long long>(measures.lines_past_edge),
                     static_cast<long long>(measures.widest_units),
                     static_cast<unsigned long long>(measures.missing_glyphs),
                     static_cast<unsigned>(measures.first_missing),
                     static_cast<unsigned long long>(measures.stray_bytes),
                     static_cast<unsigned long long>(reference.lines_past_edge),
                     static_cast<long long>(reference.widest_units),
                     static_cast<unsigned long long>(reference.missing_glyphs),
                     static_cast<unsigned>(reference.first_missing),
                     static_cast<unsigned long long>(reference.stray_bytes));
        fail("measures that are not the reference converter's", 0);
    }

    // The job must be the plain reference converter's, byte for byte.
    NOT_FUZZED void check_same_as(std::string_view reference) const
    {
        if (job == reference)
            return;
        std::size_t at = 0;
        while (at < job.size() && at < reference.size() && job[at] == reference[at])
            ++at;
        std::fprintf(stderr, "converter_fuzzer: the reference converter's job, %zu bytes:\n",
                     reference.size());
        show_around(reference, at);
        fail("a byte that is not the reference converter's", at);
    }

    NOT_FUZZED int number(std::string_view word, std::size_t at) const
    {
        int value = 0;
        auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (error != std::errc() || end != word.data() + word.size())
            fail("a number expected", at);
        return value;
    }

    NOT_FUZZED void check_bytes() const
    {
        if (job.size() < 2 || job.front() != end_of_job || job.back() != end_of_job)
            fail("the job does not start and end with an end-of-job byte", 0);
        for (std::size_t i = 1; i + 1 < job.size(); ++i) {
            auto c = static_cast<unsigned char>(job[i]);
            if (c == end_of_job)
                fail("an end-of-job byte inside the job", i);
            if ((c < 0x20 || c > 0x7E) && c != '\n' && c != '\r')
                fail("a byte that is not printable ASCII, LF or CR", i);
        }
    }

    // Reads the job as PostScript: words outside strings, and strings from
    // "(" to ")" whose only escapes are \ooo. It follows the baseline through
    // "/y N def", "x y moveto" and "X Y moveto", and matches each string byte
    // against the text that should come next.
    NOT_FUZZED void check_strings(std::string_view text) const
    {
        bool check_baseline = point_size >= 1 && point_size <= top_baseline - bottom_margin;
        int y_defined = 0;
        int y = 0;
        bool first_on_page = false;  // a form feed first in the file still makes a page
        int lines_on_page = 0;
        std::string_view before_last;
        std::string_view last;
        std::size_t matched = 0;
        std::size_t i = 1;
        const std::size_t end = job.size() - 1;
        while (i < end) {
            char c = job[i];
            if (c == ' ' || c == '\n' || c == '\r') {
                ++i;
            } else if (c == ')') {
                fail("a string closes that was never opened", i);
            } else if (c == '(') {
                std::size_t start = i++;
                bool holds_text = false;
                for (;;) {
                    if (i == end)
                        fail("a string that never closes", start);
                    std::size_t at = i;
                    unsigned char byte = static_cast<unsigned char>(job[i]);
                    if (byte == ')') {
                        ++i;
                        break;
                    }
                    if (byte == '(')
                        fail("a parenthesis opens inside a string", i);
                    if (byte == '\\') {
                        if (end - i < 4 || job[i + 1] < '0' || job[i + 1] > '3')
                            fail("a backslash that starts no \\ooo escape", i);
                        byte = 0;
                        for (std::size_t k = 1; k <= 3; ++k) {
                            if (job[i + k] < '0' || job[i + k] > '7')
                                fail("a backslash that starts no \\ooo escape", i);
                            byte = static_cast<unsigned char>(byte * 8 + (job[i + k] - '0'));
                        }
                        i += 4;
                    } else {
                        ++i;
                    }
                    if (matched == text.size() || static_cast<unsigned char>(text[matched]) != byte)
                        fail("a string byte that is not the text's next", at);
                    ++matched;
                    if (byte == 0x0C && (at != start + 1 || !first_on_page))
                        fail("a form feed that does not start a page", at);
                    if (!holds_text && check_baseline && (y <= bottom_margin || y > top_baseline))
                        fail("text set off the paper", at);
                    if (!holds_text && check_baseline &&
                        top_baseline - lines_on_page * point_size <= bottom_margin)
                        fail("text set on a page after it was full", at);
                    holds_text = true;
                }
                first_on_page = false;
            } else {
                std::size_t start = i;
                while (i < end && job[i] != ' ' && job[i] != '\n' && job[i] != '\r' &&
                       job[i] != '(' && job[i] != ')')
                    ++i;
                std::string_view word = job.substr(start, i - start);
                if (word == "def" && before_last == "/y")
                    y_defined = number(last, start);
                else if (word == "moveto" && last == "y")
                    y = y_defined;
                else if (word == "moveto") {
                    y = number(last, start);
                    ++lines_on_page;  // only a line break moves to numbers
                } else if (word == "rmoveto")
                    y += number(last, start);
                else if (word == "showpage") {
                    first_on_page = true;
                    lines_on_page = 0;
                }
                before_last = last;
                last = word;
            }
        }
        if (matched != text.size())
            fail("the strings end before the text does", end);
    }
};

// The file handed out by reads of a few bytes each, so that the converter's
// runs and blocks meet the ends of its input buffer.
struct chunked_file {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t chunk;
};

chunked_file file_being_read;

ssize_t read_chunk(int, void* buffer, std::size_t most)
{
    chunked_file& file = file_being_read;
    std::size_t count = std::min({most, file.chunk, file.size});
    std::memcpy(buffer, file.data, count);
    file.data += count;
    file.size -= count;
    return static_cast<ssize_t>(count);
}

struct converted {
    std::string job;
    text_measures measures;
};

NOT_FUZZED converted job_of(const job_settings& settings, dos_text input,
                            const block_scanner& scanner)
{
    memory_channel channel;
    printer_port port(channel);
    text_measures measures = convert_file(settings, input, port, scanner);
    if (finish_port(port).failed()) {
        std::fputs("converter_fuzzer: the memory channel failed\n", stderr);
        std::abort();
    }
    return {channel.job, measures};
}

// The pages of the job the converter makes of the file.
NOT_FUZZED std::uint64_t pages_converted(const job_settings& settings, const std::uint8_t* data,
                                         std::size_t size)
{
    memory_channel channel;
    printer_port port(channel);
    dos_text input = dos_text_from_memory(data, size);
    send_job_start(settings, port);
    return convert_part(settings, {starting_reading(settings)}, input, port, best_scanner())
               .pages_ended +
           1;
}

// The job of the file when it is cut at every page start and the parts are
// converted on threads, read from a file in memory.
NOT_FUZZED converted job_on_threads(const job_settings& settings, const std::uint8_t* data,
                                    std::size_t size)
{
    static const int fd = ::memfd_create("converter_fuzzer", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::perror("converter_fuzzer: the file in memory");
        std::abort();
    }
    memory_channel channel;
    printer_port port(channel);
    dos_text input = dos_text_from_fd(fd);
    text_measures measures = convert_file_on_threads(settings, input, port, {3, 1});
    flush_port(port);
    return {channel.job, measures};
}

}  // namespace
}  // namespace quillset

extern "C" NOT_FUZZED int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillset;
    job_settings settings;
    if (size >= 3) {
        settings.point_size = static_cast<std::int16_t>(data[0] | data[1] << 8);
        set_options(data[2], settings);
        data += 3;
        size -= 3;
    }
    set_layout(size, settings);
    // A laid-out page's procedures, and the fold marks' procedure, hold
    // strings and moves of their own.
    const bool laid_out = lays_out_pages(settings) || (settings.wrap && settings.fold_marks);
    converted got = job_of(settings, dos_text_from_memory(data, size), best_scanner());
    job_check check{got.job, settings.point_size};
    check.check_bytes();
    std::string_view file(reinterpret_cast<const char*>(data), size);
    // The strings hold the text's own bytes where they are read as they are;
    // in a character set they hold the font program and the fonts' codes,
    // which the reference converter holds to account: where a byte above
    // 7Fh comes, or in code page 437 a control code shown as its sign (☺).
    // A laid-out page's procedures hold strings of their own and draw
    // above the top baseline, which the reference converter holds to
    // account instead.
    const bool sets_up_fonts = std::any_of(file.begin(), file.end(), [&](char c) {
        const bool sign = (c >= 0x01 && c < 0x20 && c != '\t' && c != '\n' && c != '\f' &&
                           c != '\r' && c != 0x1A) ||
                          c == 0x7F;
        return (c & 0x80) != 0 || (sign && settings.charset == text_charset::cp437);
    });
    if (!laid_out && (settings.charset == text_charset::raw || !sets_up_fonts))
        check.check_strings(text_of(data, size, settings.tab_columns != 0));
    const bool reordered =
        settings.charset != text_charset::raw && settings.charset != text_charset::cp437 &&
        settings.charset != text_charset::latin_1 && may_hold_right_to_left({data, size});
    if (!reordered) {
        const testing::reference_result reference = testing::reference_conversion(settings, file);
        check.check_same_as(reference.job);
        check.check_measures(got.measures, reference.measures);
    }
    // From the margin, 3 x the point size, to 18 points short of the edge.
    // (On a turned page the paper's length; beside line numbers six columns
    // less.)
    // In tenths of a point.
    const long long room = 10LL * (page_width(settings) - 3 * settings.point_size - 18) -
                           (settings.line_numbers ? 36LL * settings.point_size : 0);
    // Folded, no line runs past where the widest thing a line may begin with
    // fits: a character (0.6 em, a wide one of the system's fonts 1.2), a
    // tab to the first stop, or a tab's 5 em and its blank. What fits on no
    // line stays alone on one.
    const int widest_tenths =
        std::max(12, settings.tab_columns == 0 ? 56 : 6 * std::max(1, settings.tab_columns));
    if (settings.wrap && settings.point_size >= 1 && widest_tenths * settings.point_size <= room &&
        got.measures.lines_past_edge != 0)
        check.fail("a folded line that runs past the paper's edge", 0);

    // Cut at every page start, on threads: the same job. Starting threads
    // takes longer than all the rest, so only every fourth input's size.
    if (size % 4 == 0) {
        converted threaded = job_on_threads(settings, data, size);
        if (threaded.job != got.job || threaded.measures != got.measures)
            check.fail("the job made on threads is not the job made on one", 0);
    }

    // Followed by its page starts alone, as a header's page count and --fit
    // follow it: the job's pages and the measures of its lines.
    dos_text followed = dos_text_from_memory(data, size);
    const job_extent extent = measure_job(settings, followed);
    if (extent.pages != pages_converted(settings, data, size))
        check.fail("the pages counted are not the job's", 0);
    if (extent.measures != got.measures)
        check.fail("the lines measured are not the job's", 0);
    dos_text counted = dos_text_from_memory(data, size);
    if (count_pages(settings, counted) != extent.pages)
        check.fail("the pages counted differ, measured or not", 0);

    // Framed as a document, read a few bytes at a time, and with each block
    // scanner in turn: still the reference converter's job.
    static const system_calls chunked_reads =
        testing::changed_calls([](system_calls& calls) { calls.read = read_chunk; });
    settings.frame = job_frame::document;
    file_being_read = {data, size, 1 + size % 193};
    static const std::vector<block_scanner> scanners = every_scanner();
    converted document =
        job_of(settings, dos_text_from_fd(0, chunked_reads), scanners[size % scanners.size()]);
    job_check document_check{document.job, settings.point_size};
    if (reordered) {
        const converted whole = job_of(settings, dos_text_from_memory(data, size), best_scanner());
        document_check.check_same_as(whole.job);
        document_check.check_measures(document.measures, whole.measures);
        return 0;
    }
    const testing::reference_result document_reference =
        testing::reference_conversion(settings, file);
    document_check.check_same_as(document_reference.job);
    document_check.check_measures(document.measures, document_reference.measures);
    return 0;
}
