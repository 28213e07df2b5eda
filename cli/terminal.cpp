#include "cli/terminal.h"

// terminfo's headers define a macro for every capability name, so they stay
// in this one file.
#include <curses.h>
#include <term.h>

namespace quillset {

namespace {

std::string* collected = nullptr;

int collect(int c)
{
    *collected += static_cast<char>(c);
    return c;
}

}  // namespace

std::string screen_clearing_text(int fd)
{
    int status = 0;
    TERMINAL* previous = cur_term;
    if (setupterm(nullptr, fd, &status) != OK)
        return {};
    std::string text;
    char* clear_text = tigetstr("clear");
    if (clear_text != nullptr && clear_text != reinterpret_cast<char*>(-1)) {
        // tputs adds the padding that slow terminals need.
        collected = &text;
        tputs(clear_text, 1, collect);
        collected = nullptr;
    }
    del_curterm(set_curterm(previous));
    return text;
}

}  // namespace quillset
