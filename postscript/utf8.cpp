#include "postscript/utf8.h"

namespace quillset {

utf8_read read_utf8(unsigned char lead, dos_text& input)
{
    utf8_read read;
    read.bytes[read.count++] = lead;
    const utf8_lead form = utf8_lead_of(lead);
    char32_t code_point = form.bits;
    for (int at = 1; at < form.length; ++at) {
        int c = next_char(input);
        if (c == end_of_text)
            return read;
        const auto byte = static_cast<unsigned char>(c);
        if (at == 1 ? !fits_second(form, byte) : !is_utf8_continuation(byte)) {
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
