// Finding, 64 bytes at a time, the bytes of a text that cannot go into a
// PostScript string as they are: the fast converter copies everything else
// and patches only these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillset {

// A block of text; its mask holds one bit for each of its bytes.
inline constexpr std::size_t block_size = 64;

// True for the bytes that go into a string as they are: printable ASCII
// but the parentheses and the backslash.
constexpr bool is_plain(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E && c != '(' && c != ')' && c != '\\';
}

// The octal escape of c, "\\ooo", four bytes from out: how a byte that is
// not plain goes into a string, its value the byte itself. (The vector
// scanners write the same digits, a lane each.)
template <class byte> constexpr void escape_byte(unsigned char c, byte* out)
{
    out[0] = '\\';
    out[1] = static_cast<byte>('0' + (c >> 6));
    out[2] = static_cast<byte>('0' + ((c >> 3) & 7));
    out[3] = static_cast<byte>('0' + (c & 7));
}

// The string form of count bytes at text (up to 64), a byte at a time:
// each as itself where its bit of special is clear, as its octal escape
// where it is set; returns the end of what it wrote at out.
inline unsigned char* show_bytes(const unsigned char* text, std::uint64_t special,
                                 std::size_t count, unsigned char* out)
{
    for (std::size_t at = 0; at < count; ++at) {
        if ((special >> at & 1) != 0) {
            escape_byte(text[at], out);
            out += 4;
        } else {
            *out++ = text[at];
        }
    }
    return out;
}

// A block's bytes by kind, one bit for each: bit i stands for byte i.
struct block_masks {
    std::uint64_t special;  // not plain
    std::uint64_t control;  // below 20h: line ends, tabs, form feeds and the rare others
    std::uint64_t upper;    // 80h and up
};

// The line feeds and the CRs of a block, a bit for each as in its masks.
struct line_ends {
    std::uint64_t line_feeds;
    std::uint64_t returns;
};

// A run's string form may be written this many bytes past its end.
inline constexpr std::size_t shown_run_spill = 16;

// For each of the count blocks at text, the masks of its bytes: masks[b]
// stands for the 64 bytes from text[64 * b]. Exact both ways. Beside the
// scan, the same instructions write runs of escapes: the octal escape of
// each of count bytes at text, "\\ooo", four bytes each, into out; and the
// string form of a run of up to 64 bytes at text: each as itself where its
// bit of special (bit k for text[k]) is clear and as its octal escape where
// it is set, into out, which show returns the end of. It reads the whole
// 16-byte steps that hold the run, and may write shown_run_spill bytes past
// its end. And the line ends of a block, for the block pass's blocks of
// short lines alone; and for its blocks of UTF-8 text with bytes above 7Fh,
// the bytes that may begin a character: C2h to F4h, the byte after each a
// continuation byte, a CR or a Ctrl-Z (it reads the byte after the block).
struct block_scanner {
    const char* name;
    void (*scan)(const unsigned char* text, std::size_t count, block_masks* masks);
    void (*escape)(const unsigned char* text, std::size_t count, unsigned char* out);
    unsigned char* (*show)(const unsigned char* text, std::uint64_t special, std::size_t count,
                           unsigned char* out);
    line_ends (*find_line_ends)(const unsigned char* block);
    std::uint64_t (*find_leads)(const unsigned char* block);
};

// Eight bytes a step in a 64-bit word: runs on any processor, in any build.
block_scanner plain_scanner();

// The widest SIMD scanner the processor runs, chosen at the first call (the
// plain scanner in a build without SIMD).
block_scanner best_scanner();

// Every scanner of the build that the processor runs, the plain one first,
// so that tests can hold each to the same results.
std::vector<block_scanner> every_scanner();

}  // namespace quillset
