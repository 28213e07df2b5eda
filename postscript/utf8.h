// UTF-8 read from DOS text, one character at a time, for text whose bytes
// above 7Fh are UTF-8. A byte that is not part of a well-formed sequence
// stands for itself: the text is never cut short at it.
#pragma once

#include <cstdint>

#include "postscript/dos_text.h"

namespace quillset {

// What a byte above 7Fh began: one character of a well-formed sequence, or
// bytes that belong to none, each of which stands for itself.
struct utf8_read {
    char32_t code_point = 0;  // when well_formed
    bool well_formed = false;
    unsigned char bytes[4] = {};  // the bytes taken from the text
    int count = 0;                // how many: 1 to 4
};

// Reads the sequence that lead, a byte above 7Fh just taken from input,
// begins. Well-formed means the shortest form, no surrogate halves, at most
// U+10FFFF. The continuation bytes come through next_char, so the DOS
// rules hold inside a sequence too (a CR is dropped, a Ctrl-Z ends the
// text); the first byte that cannot continue the sequence is left to be
// read again, as the start of what follows.
utf8_read read_utf8(unsigned char lead, dos_text& input);

}  // namespace quillset
