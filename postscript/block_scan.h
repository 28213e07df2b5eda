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

// For each of the count blocks at text, a mask of the bytes that are not
// plain: bit i of masks[b] stands for text[64 * b + i]. Exact both ways.
struct block_scanner {
    const char* name;
    void (*scan)(const unsigned char* text, std::size_t count, std::uint64_t* masks);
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
