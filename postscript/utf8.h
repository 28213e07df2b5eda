// UTF-8 read from DOS text, one character at a time, for text whose bytes
// above 7Fh are UTF-8. A byte that is not part of a well-formed sequence
// stands for itself: the text is never cut short at it.
#pragma once

#include <cstdint>

#include "postscript/dos_text.h"

namespace quillset {

// A byte that carries on a sequence: 80h to BFh, 10xxxxxx.
constexpr bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// What a lead byte asks of the sequence: how many bytes in all, the bits
// it carries, and the range of the byte after it, which is where overlong
// forms, surrogate halves and code points past U+10FFFF are told apart.
// Every byte after that is a continuation byte.
struct utf8_lead {
    int length;  // 0: the byte begins no sequence
    unsigned char bits;
    unsigned char second_low;
    unsigned char second_high;
};

// The form of the sequence that byte c leads: C2h to DFh lead two bytes,
// E0h to EFh three and F0h to F4h four; C0h, C1h and F5h up lead none,
// as no continuation byte does.
constexpr utf8_lead utf8_lead_of(unsigned char c)
{
    if (c >= 0xC2 && c <= 0xDF)
        return {2, static_cast<unsigned char>(c & 0x1F), 0x80, 0xBF};
    if (c == 0xE0)
        return {3, 0x00, 0xA0, 0xBF};  // U+0800 up: no overlong forms
    if (c == 0xED)
        return {3, 0x0D, 0x80, 0x9F};  // no surrogate halves
    if (c >= 0xE1 && c <= 0xEF)
        return {3, static_cast<unsigned char>(c & 0x0F), 0x80, 0xBF};
    if (c == 0xF0)
        return {4, 0x00, 0x90, 0xBF};  // U+10000 up
    if (c >= 0xF1 && c <= 0xF3)
        return {4, static_cast<unsigned char>(c & 0x07), 0x80, 0xBF};
    if (c == 0xF4)
        return {4, 0x04, 0x80, 0x8F};  // up to U+10FFFF
    return {0, 0, 0, 0};
}

// Whether byte is the one that may follow lead in a sequence of form.
constexpr bool fits_second(const utf8_lead& form, unsigned char byte)
{
    return byte >= form.second_low && byte <= form.second_high;
}

// The first byte of code_point's sequence, at most U+10FFFF: the lead of
// the shortest form.
constexpr unsigned char utf8_first_byte(char32_t code_point)
{
    if (code_point < 0x80)
        return static_cast<unsigned char>(code_point);
    if (code_point < 0x800)
        return static_cast<unsigned char>(0xC0 | code_point >> 6);
    if (code_point < 0x10000)
        return static_cast<unsigned char>(0xE0 | code_point >> 12);
    return static_cast<unsigned char>(0xF0 | code_point >> 18);
}

// A code point in UTF-8: its shortest form.
struct utf8_bytes {
    unsigned char bytes[4] = {};
    int count = 0;
};

// The UTF-8 form of code_point, at most U+10FFFF.
constexpr utf8_bytes utf8_encoded(char32_t code_point)
{
    utf8_bytes encoded;
    encoded.bytes[0] = utf8_first_byte(code_point);
    encoded.count = code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
    for (int at = encoded.count - 1; at > 0; --at, code_point >>= 6)
        encoded.bytes[at] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    return encoded;
}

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

// A well-formed character found whole in bytes already at hand.
struct utf8_char {
    char32_t code_point = 0;
    int length = 0;  // 0: no well-formed character starts here
};

// The character that the bytes from lead begin, by the same rules as
// read_utf8, for a caller that has the four bytes from lead at hand. A byte
// that cannot continue the sequence, a CR or a Ctrl-Z among them, makes it
// length 0, and the caller leaves the sequence to read_utf8.
inline utf8_char decode_utf8(const unsigned char* lead)
{
    const utf8_lead form = utf8_lead_of(lead[0]);
    if (form.length == 0 || !fits_second(form, lead[1]))
        return {};
    char32_t code_point = form.bits;
    for (int at = 1; at < form.length; ++at) {
        if (at > 1 && !is_utf8_continuation(lead[at]))
            return {};
        code_point = (code_point << 6) | (lead[at] & 0x3F);
    }
    return {code_point, form.length};
}

// Whether the byte at lead, where decode_utf8 finds no character, is part
// of none as read_utf8 reads it, for a caller that has the four bytes from
// lead at hand: a byte that cannot begin a sequence, or one whose sequence
// is broken by a byte other than a CR or a Ctrl-Z (read_utf8 passes over
// a CR, and ends at a Ctrl-Z). The bytes that carried on the sequence so
// far are then part of none either, each on its own.
inline bool breaks_utf8(const unsigned char* lead)
{
    const utf8_lead form = utf8_lead_of(lead[0]);
    for (int at = 1; at < form.length; ++at) {
        const unsigned char byte = lead[at];
        if (byte == '\r' || byte == 0x1A)
            return false;
        if (at == 1 ? !fits_second(form, byte) : !is_utf8_continuation(byte))
            return true;
    }
    return form.length == 0;
}

}  // namespace quillset
