// UTF-8 read from DOS text: every well-formed character as one code point,
// every other byte as itself, never a byte lost or read twice, wherever the
// reads of the file happen to split a sequence.
#include "postscript/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/changed_calls.h"

namespace quillset {
namespace {

// The text read one byte a read, so that every sequence is split by reads.
std::string_view text_being_read;

ssize_t read_one_byte(int, void* data, std::size_t size)
{
    if (size == 0 || text_being_read.empty())
        return 0;
    std::memcpy(data, text_being_read.data(), 1);
    text_being_read.remove_prefix(1);
    return 1;
}

// What the reader makes of text: ASCII as it is, a character as <U+XXXX>,
// a byte that belongs to no character as [XX].
std::string read_all(dos_text& input)
{
    std::string seen;
    char number[16];
    for (int c; (c = next_char(input)) != end_of_text;) {
        if (c < 0x80) {
            seen += static_cast<char>(c);
            continue;
        }
        utf8_read read = read_utf8(static_cast<unsigned char>(c), input);
        if (read.well_formed) {
            std::snprintf(number, sizeof number, "<U+%04X>",
                          static_cast<unsigned>(read.code_point));
            seen += number;
            continue;
        }
        for (int at = 0; at < read.count; ++at) {
            std::snprintf(number, sizeof number, "[%02X]", read.bytes[at]);
            seen += number;
        }
    }
    return seen;
}

struct utf8_case {
    const char* name;
    std::string text;
    std::string seen;
};
const utf8_case cases[] = {
    {"two, three and four bytes", "\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80",
     "<U+00E9><U+2554><U+1F600>"},
    {"the edges of each form",
     "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     "<U+0080><U+07FF><U+0800><U+FFFF><U+10000><U+10FFFF>"},
    {"a lone continuation byte", "a\x82z", "a[82]z"},
    {"overlong forms", "\xC0\xAF\xC1\xBF\xE0\x9F\xBF\xF0\x8F\xBF\xBF",
     "[C0][AF][C1][BF][E0][9F][BF][F0][8F][BF][BF]"},
    {"surrogate halves", "\xED\xA0\x80\xED\x9F\xBF", "[ED][A0][80]<U+D7FF>"},
    {"past U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", "[F4][90][80][80][F5][80]"},
    {"a sequence cut short by a plain byte", "\xE2\x95z\xC3", "[E2][95]z[C3]"},
    {"a sequence cut short by a lead byte", "\xE2\xC3\xA9", "[E2]<U+00E9>"},
    {"a sequence cut short by a line feed", "\xE2\x95\n", "[E2][95]\n"},
    {"a CR inside a sequence, dropped as everywhere", "\xE2\r\x95\r\x94", "<U+2554>"},
    {"a Ctrl-Z inside a sequence ends the text", "\xE2\x95\x1A\x94", "[E2][95]"},
    {"the text ends inside a sequence", "\xF0\x9F\x98", "[F0][9F][98]"},
    // Code page 437 box bytes: C9 begins a sequence CD cannot continue,
    // and CD BB is one of its own.
    {"code page 437 box bytes", "\xC9\xCD\xBB", "[C9]<U+037B>"},
};

TEST(utf8, reads_each_well_formed_character_and_leaves_every_other_byte_itself)
{
    for (const auto& c : cases) {
        dos_text in_memory = dos_text_from_memory(
            reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size());
        EXPECT_EQ(read_all(in_memory), c.seen) << c.name;

        static const system_calls one_byte_reads =
            testing::changed_calls([](system_calls& changed) { changed.read = read_one_byte; });
        text_being_read = c.text;
        dos_text from_file = dos_text_from_fd(0, one_byte_reads);
        EXPECT_EQ(read_all(from_file), c.seen) << c.name << ", one byte a read";
    }
}

// Bytes at hand decode as they read, but for a sequence with a CR or a
// Ctrl-Z inside, which is left to the reader.
TEST(utf8, decodes_bytes_at_hand_as_they_read_but_a_sequence_with_a_cr_or_ctrl_z_inside)
{
    for (const auto& c : cases) {
        const std::string_view name = c.name;
        const bool inside = name.starts_with("a CR inside") || name.starts_with("a Ctrl-Z inside");
        std::string padded = c.text + std::string(4, '\0');
        const auto* bytes = reinterpret_cast<const unsigned char*>(padded.data());
        std::string seen;
        char number[16];
        for (std::size_t at = 0; at < c.text.size();) {
            const utf8_char read = bytes[at] < 0x80 ? utf8_char{} : decode_utf8(bytes + at);
            if (read.length > 0) {
                std::snprintf(number, sizeof number, "<U+%04X>",
                              static_cast<unsigned>(read.code_point));
                at += static_cast<std::size_t>(read.length);
            } else if (bytes[at] >= 0x80) {
                std::snprintf(number, sizeof number, "[%02X]", bytes[at++]);
            } else {
                number[0] = static_cast<char>(bytes[at++]);
                number[1] = 0;
            }
            seen += number;
        }
        if (inside)
            EXPECT_NE(seen, c.seen) << c.name;
        else
            EXPECT_EQ(seen, c.seen) << c.name;
    }
}

}  // namespace
}  // namespace quillset
