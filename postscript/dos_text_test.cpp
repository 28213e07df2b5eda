// Reading the text file: a signal that interrupts a read either asks the
// text to stop, and then the text is cut where it is, or it does not, and
// the read is made again; only a real read error is one.
#include "postscript/dos_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "tests/changed_calls.h"

namespace quillset {
namespace {

// A file whose first read a signal interrupts, failing with error; with
// stops, the signal's handler has set the stop flag by then. The reads
// after it hand out the text.
struct interrupted_file {
    std::string text;
    int error = EINTR;
    bool stops = false;
    stop_flag stop{0};
    int reads = 0;
};

interrupted_file* file_being_read = nullptr;

ssize_t interrupted_read(int, void* data, std::size_t size)
{
    interrupted_file& file = *file_being_read;
    if (file.reads++ == 0) {
        if (file.stops)
            file.stop = 1;
        errno = file.error;
        return -1;
    }
    std::size_t count = std::min(size, file.text.size());
    std::memcpy(data, file.text.data(), count);
    file.text.erase(0, count);
    return static_cast<ssize_t>(count);
}

const system_calls& interrupted_reads()
{
    static const system_calls calls =
        testing::changed_calls([](system_calls& changed) { changed.read = interrupted_read; });
    return calls;
}

TEST(dos_text, cuts_the_text_at_a_stop_request_that_interrupts_a_read_and_retries_other_ones)
{
    struct {
        const char* name;
        int error;
        bool stops;
        std::string text;  // what the text gives
        bool cut;
        int read_error;
        int reads;
    } cases[] = {
        {"interrupted by a signal that asks for no stop", EINTR, false, "Hello\n", false, 0, 3},
        {"interrupted by a stop request", EINTR, true, "", true, 0, 1},
        {"a read error", EIO, false, "", false, EIO, 1},
    };
    for (const auto& c : cases) {
        interrupted_file file{"Hello\r\n", c.error, c.stops};
        file_being_read = &file;
        dos_text input = dos_text_from_fd(0, interrupted_reads());
        input.stop = &file.stop;
        std::string text;
        for (int byte; (byte = next_char(input)) != end_of_text;)
            text += static_cast<char>(byte);
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(input.cut, c.cut) << c.name;
        EXPECT_EQ(input.error, c.read_error) << c.name << ": " << std::strerror(input.error);
        EXPECT_EQ(file.reads, c.reads) << c.name;
    }
    file_being_read = nullptr;
}

// A pipe that hands out its text a piece a read, then fails the next read
// with error (0: its end); with stops, a signal that asks for a stop
// interrupts that read.
struct piecewise_pipe {
    std::vector<std::string> pieces;
    int error = 0;
    bool stops = false;
    stop_flag stop{0};
    int reads = 0;
};

piecewise_pipe* pipe_being_read = nullptr;

ssize_t piecewise_read(int, void* data, std::size_t size)
{
    piecewise_pipe& pipe = *pipe_being_read;
    const auto piece = static_cast<std::size_t>(pipe.reads++);
    if (piece < pipe.pieces.size()) {
        const std::string& text = pipe.pieces[piece];
        std::memcpy(data, text.data(), std::min(size, text.size()));
        return static_cast<ssize_t>(std::min(size, text.size()));
    }
    if (pipe.stops)
        pipe.stop = 1;
    errno = pipe.stops ? EINTR : pipe.error;
    return pipe.error == 0 && !pipe.stops ? 0 : -1;
}

TEST(dos_text, holds_the_text_ahead_and_meets_what_ended_the_reads_where_it_ends)
{
    const system_calls& calls =
        testing::changed_calls([](system_calls& changed) { changed.read = piecewise_read; });
    struct {
        const char* name;
        int error;
        bool stops;
        std::string text;  // what the text gives
        bool cut;
    } cases[] = {
        {"the end of the file, read once", 0, false, "Hello\nwor", false},
        {"a read error", EIO, false, "Hello\nwor", false},
        {"a stop request, which cuts the text after what was held", 0, true, "Hello\nwor", true},
    };
    for (const auto& c : cases) {
        piecewise_pipe pipe{{"Hel", "lo\r\n", "wor"}, c.error, c.stops};
        pipe_being_read = &pipe;
        dos_text input = dos_text_from_fd(0, calls);
        input.stop = &pipe.stop;
        const auto held = hold_text_ahead(input, 65536);
        EXPECT_EQ(std::string(held.begin(), held.end()), "Hello\r\nwor") << c.name;
        std::string text;
        for (int byte; (byte = next_char(input)) != end_of_text;)
            text += static_cast<char>(byte);
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(input.cut, c.cut) << c.name;
        EXPECT_EQ(input.error, c.error) << c.name;
        EXPECT_EQ(pipe.reads, 4) << c.name;
    }
    // A Ctrl-Z's offset in the file, behind bytes held and bytes read later.
    piecewise_pipe pipe{{"ab\r\n", "cd", "ef\x1Agh"}};
    pipe_being_read = &pipe;
    dos_text input = dos_text_from_fd(0, calls);
    EXPECT_EQ(hold_text_ahead(input, 6).size(), 6u);
    while (next_char(input) != end_of_text) {
    }
    EXPECT_TRUE(input.ctrl_z);
    EXPECT_EQ(input.ctrl_z_at, 8u);
    pipe_being_read = nullptr;
}

}  // namespace
}  // namespace quillset
