// The text that quillset writes on the console, and its conversion from code
// page 437 to the user's character set.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/ascii.h"  // lower_case, for the names typed on the command line

namespace quillset {

// Where to send the payment: name, firm, street, town.
inline constexpr std::array<std::string_view, 4> payee_address = {
    "Quillset Registrations",
    "Brindlewave",
    "1 Placeholder Lane",
    "Sampletown, ST 00000",
};

// Converts code page 437 text to the character set of the locale in force
// (setlocale must have run). A character the set lacks becomes an ASCII
// look-alike: "-" for a single line, "=" for a double one, "+" for a corner.
std::string from_cp437(std::string_view text);

// text with its control characters written as escapes such as \n, \033 and
// \302\233, so that a file name, a port's value or a printer's words cannot
// drive the terminal or split a message: the bytes below 20h and 7Fh, and
// the C1 controls of the locale's character set (U+0080 to U+009F in UTF-8,
// the bytes 80h to 9Fh in any other). Every other byte as typed.
std::string shown(std::string_view text);

// The warning for a point size above 36.
std::string caution_message(std::int16_t point_size);

// The banner line, the rule line and the processing line.
std::string banner_message(std::string_view input_path);

// The thanks and the request for payment, written once the job is sent. It
// ends without a line end, as it always has; with on_terminal, it ends with
// one, so that the shell's prompt starts on a line of its own.
std::string closing_message(bool on_terminal);

}  // namespace quillset
