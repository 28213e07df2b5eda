#include "postscript/utf8.h"

namespace quillset {

namespace {

// What a lead byte asks of the sequence: how many bytes in all, the bits
// it carries, and the range of the byte after it, which is where overlong
// forms, surrogate halves and code points past U+10FFFF are told apart.
struct utf8_lead {
    int length;  // 0: the byte begins no sequence
    unsigned char bits;
    unsigned char second_low;
    unsigned char second_high;
};

constexpr utf8_lead lead_of(unsigned char c)
{
    if (c >= 0xC2 && c <= 0xDF)
        return {2, static_cast<unsigned char>(c & 0x1F), 0x80, 0xBF};
    if (c == 0xE0)
        return {3, 0x00, 0xA0, 0xBF};
    if (c == 0xED)
        return {3, 0x0D, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF)
        return {3, static_cast<unsigned char>(c & 0x0F), 0x80, 0xBF};
    if (c == 0xF0)
        return {4, 0x00, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3)
        return {4, static_cast<unsigned char>(c & 0x07), 0x80, 0xBF};
    if (c == 0xF4)
        return {4, 0x04, 0x80, 0x8F};
    return {0, 0, 0, 0};
}

}  // namespace

utf8_read read_utf8(unsigned char lead, dos_text& input)
{
    utf8_read read;
    read.bytes[read.count++] = lead;
    const utf8_lead form = lead_of(lead);
    char32_t code_point = form.bits;
    for (int at = 1; at < form.length; ++at) {
        int c = next_char(input);
        if (c == end_of_text)
            return read;
        const auto byte = static_cast<unsigned char>(c);
        const unsigned char low = at == 1 ? form.second_low : 0x80;
        const unsigned char high = at == 1 ? form.second_high : 0xBF;
        if (byte < low || byte > high) {
            // next_char has just handed it out from the bytes at hand, so
            // it is still there, behind any CR it passed over.
            --input.next;
            return read;
        }
        read.bytes[read.count++] = byte;
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    read.well_formed = form.length != 0;
    read.code_point = code_point;
    return read;
}

}  // namespace quillset
