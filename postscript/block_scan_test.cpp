#include "postscript/block_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace quillset {
namespace {

std::uint64_t expected_mask(const unsigned char* block)
{
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < block_size; ++i)
        if (!is_plain(block[i]))
            mask |= std::uint64_t{1} << i;
    return mask;
}

TEST(block_scan, every_scanner_marks_each_byte_value_in_each_lane_and_nothing_else)
{
    auto scanners = every_scanner();
    ASSERT_STREQ(scanners.front().name, "plain");
    for (const auto& scanner : scanners) {
        SCOPED_TRACE(scanner.name);
        // Between two blocks of plain bytes, one byte of every value at
        // every offset of a block of plain bytes or of 8-bit bytes.
        for (unsigned char around : {'a', '~', ' ', '\xA0'}) {
            for (int byte = 0; byte < 256; ++byte) {
                for (std::size_t at = 0; at < block_size; ++at) {
                    std::array<unsigned char, 3 * block_size> text;
                    text.fill('x');
                    std::fill(text.begin() + block_size, text.begin() + 2 * block_size, around);
                    text[block_size + at] = static_cast<unsigned char>(byte);
                    std::uint64_t masks[3];
                    scanner.scan(text.data(), 3, masks);
                    ASSERT_EQ(masks[0], 0u);
                    ASSERT_EQ(masks[1], expected_mask(text.data() + block_size))
                        << "byte " << byte << " at " << at << " among " << int{around};
                    ASSERT_EQ(masks[2], 0u);
                }
            }
        }
    }
}

TEST(block_scan, every_scanner_agrees_on_many_blocks_of_mixed_bytes)
{
    // Mostly plain, with some of every other kind, from a fixed sequence.
    std::array<unsigned char, 512 * block_size> text;
    std::uint32_t state = 1;
    for (auto& c : text) {
        state = state * 1103515245 + 12345;
        auto r = static_cast<unsigned char>(state >> 16);
        c = (state >> 28) < 3 ? r : static_cast<unsigned char>(' ' + r % 95);
    }
    for (const auto& scanner : every_scanner()) {
        std::array<std::uint64_t, 512> masks;
        scanner.scan(text.data(), masks.size(), masks.data());
        for (std::size_t b = 0; b < masks.size(); ++b)
            ASSERT_EQ(masks[b], expected_mask(text.data() + block_size * b))
                << scanner.name << ", block " << b;
    }
}

}  // namespace
}  // namespace quillset
