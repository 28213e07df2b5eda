// What --charset=auto reads a text as: settled once, before the job starts,
// from the bytes above 7Fh in the text's first 64 KB, so that the converter
// and every part on threads read the whole text alike.
#pragma once

#include <cstddef>
#include <span>

#include "postscript/dos_text.h"
#include "postscript/job_settings.h"

namespace quillset {

// How much of the text the choice looks at.
inline constexpr std::size_t charset_window_bytes = 65536;

// What the start of a text makes of auto_detect.
struct charset_choice {
    // utf_8 where every byte above 7Fh is part of a well-formed UTF-8
    // character, else cp437 or latin_1, whichever the bytes fit better;
    // auto_detect where there is none (the first one after the window then
    // settles it, as the converter reads it).
    text_charset charset = text_charset::auto_detect;
    // The other reading the bytes fit too, for the user to be told of:
    // latin_1, cp437, utf_8 (a text that is UTF-8 but for a few bytes), or
    // auto_detect for none.
    text_charset also_fits = text_charset::auto_detect;
};

// The choice for window, the file's first bytes as they are (CRs are
// dropped and a Ctrl-Z ends the text here, as the converter reads it).
// more_follows says that the text may go on past the window, so that a
// character cut at its end is not held against UTF-8.
charset_choice choose_charset(std::span<const unsigned char> window, bool more_follows);

// The same for the text of input, read from its start, which is held ahead
// for it (hold_text_ahead): the converter then reads the same bytes.
charset_choice choose_charset_ahead(dos_text& input);

}  // namespace quillset
