#include "cli/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quillset {
namespace {

TEST(terminal, gives_the_clearing_bytes_with_any_padding_done)
{
    // vt100 asks for a pause after clearing, "$<50>" in its description:
    // terminfo turns that into padding, or into nothing, never into text.
    struct {
        const char* term;
        std::string clearing;
    } cases[] = {
        {"xterm", "\x1b[H\x1b[2J"},
        {"vt100", "\x1b[H\x1b[J"},
        {"dumb", ""},
    };
    const char* saved = std::getenv("TERM");
    std::string previous = saved != nullptr ? saved : "";
    int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (const auto& c : cases) {
        ::setenv("TERM", c.term, 1);
        std::string text = screen_clearing_text(fd);
        EXPECT_TRUE(text.starts_with(c.clearing)) << c.term << ": " << text;
        EXPECT_EQ(text.find_first_not_of(std::string(1, '\0'), c.clearing.size()),
                  std::string::npos)
            << c.term << ": " << text;
    }
    ::close(fd);
    if (saved != nullptr)
        ::setenv("TERM", previous.c_str(), 1);
    else
        ::unsetenv("TERM");
}

}  // namespace
}  // namespace quillset
