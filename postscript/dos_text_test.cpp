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

}  // namespace
}  // namespace quillset
