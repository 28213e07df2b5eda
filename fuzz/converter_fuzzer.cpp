// Fuzzes the converter. The first two bytes of an input are the point size, a
// 16-bit signed number, low byte first; the rest is the file. An input shorter
// than two bytes is all file, at 12 points.
//
// Every job must be the one that the plain reference converter of
// tests/reference_converter.h makes, byte for byte, also when framed as a
// document, read a few bytes at a time and with each block scanner. It must
// also be one that a printer takes whole and that sets exactly the file's
// text: one end-of-job byte at each end and none between, nothing but
// printable ASCII, LF and CR on the wire, every string closed, the strings
// holding the file's DOS text without its line feeds, each form feed at the
// head of a new page and, from 1 to 714 points, every piece of text set
// between the bottom margin and the top baseline, counting its page's lines
// as well, so that a baseline that wrapped round 16 bits back onto the paper
// still counts as below the margin (at zero and negative sizes the lines
// stay put or climb the page, and are not checked). A broken rule prints
// what broke and where, and aborts, so that libFuzzer keeps the input.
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

#include "postscript/converter.h"
#include "tests/memory_channel.h"

// The checks and the reference converter are not the code under test:
// libFuzzer's coverage of their comparisons would only slow each run and
// steer the search.
#define NOT_FUZZED __attribute__((no_sanitize("coverage")))
#pragma clang attribute push(NOT_FUZZED, apply_to = function)
#include "tests/reference_converter.h"
#pragma clang attribute pop

namespace quillset {
namespace {

constexpr char end_of_job = 0x04;
constexpr int top_baseline = 750;
constexpr int bottom_margin = 36;

// What a file's text should come out as: CRs dropped, cut at the first
// Ctrl-Z; line feeds are line breaks, not string bytes.
NOT_FUZZED std::string text_of(const unsigned char* data, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size && data[i] != 0x1A; ++i)
        if (data[i] != 0x0D && data[i] != 0x0A)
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

NOT_FUZZED std::string job_of(const job_settings& settings, dos_text input,
                              const block_scanner& scanner)
{
    memory_channel channel;
    printer_port port(channel);
    convert_file(settings, input, port, scanner);
    if (finish_port(port).failed()) {
        std::fputs("converter_fuzzer: the memory channel failed\n", stderr);
        std::abort();
    }
    return channel.job;
}

}  // namespace
}  // namespace quillset

extern "C" NOT_FUZZED int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillset;
    job_settings settings;
    if (size >= 2) {
        settings.point_size = static_cast<std::int16_t>(data[0] | data[1] << 8);
        data += 2;
        size -= 2;
    }
    std::string job = job_of(settings, dos_text_from_memory(data, size), best_scanner());
    job_check check{job, settings.point_size};
    check.check_bytes();
    check.check_strings(text_of(data, size));
    std::string_view file(reinterpret_cast<const char*>(data), size);
    check.check_same_as(testing::reference_job(settings, file));

    // Framed as a document, read a few bytes at a time, and with each block
    // scanner in turn: still the reference converter's job.
    static const system_calls chunked_reads = [] {
        system_calls calls = real_system_calls();
        calls.read = read_chunk;
        return calls;
    }();
    settings.frame = job_frame::document;
    file_being_read = {data, size, 1 + size % 193};
    static const std::vector<block_scanner> scanners = every_scanner();
    std::string document =
        job_of(settings, dos_text_from_fd(0, chunked_reads), scanners[size % scanners.size()]);
    job_check{document, settings.point_size}.check_same_as(testing::reference_job(settings, file));
    return 0;
}
