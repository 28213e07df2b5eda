// The user's terminal, as its terminfo description tells how to drive it.
#pragma once

#include <string>

namespace quillset {

// The bytes that clear the screen of the terminal named by $TERM and put the
// cursor at its top left, for writing to fd; empty where $TERM is unset or
// unknown or the terminal cannot clear.
std::string screen_clearing_text(int fd);

}  // namespace quillset
