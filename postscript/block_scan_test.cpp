#include "postscript/block_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quillset {
namespace {

// The kinds overlap: a tab at offset 5 sets 20h in both special and control, an A0h there sets it
// in special and upper, and a parenthesis in special alone.
block_masks expected_masks(const unsigned char* block)
{
    block_masks masks = {};
    for (std::size_t i = 0; i < block_size; ++i) {
        // The one is 64 bits wide before the shift, since shifting an int by 32 or more is
        // undefined.
        const std::uint64_t bit = std::uint64_t{1} << i;
        masks.special |= is_plain(block[i]) ? 0 : bit;
        masks.control |= block[i] < 0x20 ? bit : 0;
        masks.upper |= block[i] >= 0x80 ? bit : 0;
    }
    return masks;
}

::testing::AssertionResult same_masks(const block_masks& got, const block_masks& expected)
{
    if (got.special == expected.special && got.control == expected.control &&
        got.upper == expected.upper)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << std::hex << "special " << got.special << ", control " << got.control << ", upper "
           << got.upper << "; expected " << expected.special << ", " << expected.control << ", "
           << expected.upper;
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
                    block_masks masks[3];
                    scanner.scan(text.data(), 3, masks);
                    ASSERT_TRUE(same_masks(masks[0], {}));
                    ASSERT_TRUE(same_masks(masks[1], expected_masks(text.data() + block_size)))
                        << "byte " << byte << " at " << at << " among " << int{around};
                    ASSERT_TRUE(same_masks(masks[2], {}));
                    const line_ends ends = scanner.find_line_ends(text.data() + block_size);
                    const std::uint64_t bit = std::uint64_t{1} << at;
                    ASSERT_EQ(ends.line_feeds, byte == '\n' ? bit : 0)
                        << "byte " << byte << " at " << at;
                    ASSERT_EQ(ends.returns, byte == '\r' ? bit : 0)
                        << "byte " << byte << " at " << at;
                }
            }
        }
    }
}

TEST(block_scan, every_scanner_finds_the_leads_of_utf_8_characters)
{
    // Every byte, and after it a byte that goes on with a character or one
    // that does not, at the offsets where vectors meet and at the block's
    // end, whose next byte is the next block's first.
    const unsigned char nexts[] = {'a', '\r', 0x1A, 0x7F, 0x80, 0xBF, 0xC0, 0xFF};
    for (const auto& scanner : every_scanner()) {
        SCOPED_TRACE(scanner.name);
        for (int byte = 0; byte < 256; ++byte) {
            for (const unsigned char next : nexts) {
                for (std::size_t at : {0, 1, 15, 16, 31, 32, 47, 48, 62, 63}) {
                    std::array<unsigned char, 2 * block_size> text;
                    text.fill(0xC3);  // a lead, before a byte that breaks it
                    text[at] = static_cast<unsigned char>(byte);
                    text[at + 1] = next;
                    std::uint64_t expected = 0;
                    for (std::size_t k = 0; k < block_size; ++k) {
                        const unsigned char after = text[k + 1];
                        const bool goes_on =
                            (after & 0xC0) == 0x80 || after == '\r' || after == 0x1A;
                        if (text[k] >= 0xC2 && text[k] <= 0xF4 && goes_on)
                            expected |= std::uint64_t{1} << k;
                    }
                    ASSERT_EQ(scanner.find_leads(text.data()), expected)
                        << "byte " << byte << " before " << int{next} << " at " << at;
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
        // The top four bits are below 3 for 3 of their 16 values, and then any byte may come;
        // otherwise r % 95 is 0 to 94, which gives 20h to 7Eh.
        c = (state >> 28) < 3 ? r : static_cast<unsigned char>(' ' + r % 95);
    }
    for (const auto& scanner : every_scanner()) {
        std::array<block_masks, 512> masks;
        scanner.scan(text.data(), masks.size(), masks.data());
        for (std::size_t b = 0; b < masks.size(); ++b)
            ASSERT_TRUE(same_masks(masks[b], expected_masks(text.data() + block_size * b)))
                << scanner.name << ", block " << b;
    }
}

// Runs of every length up to a few vectors, of every byte value, each
// escaped in its own four bytes and nothing written past them.
TEST(block_scan, every_scanner_escapes_runs_of_every_length_and_nothing_past_them)
{
    std::array<unsigned char, 300> text;
    // Steps of 7, cut to a byte (3, 10, 17 and so on), make neighbours differ, so an escape
    // written to the wrong four bytes shows.
    for (std::size_t at = 0; at < text.size(); ++at)
        text[at] = static_cast<unsigned char>(at * 7 + 3);
    for (const auto& scanner : every_scanner()) {
        for (std::size_t count = 0; count <= 140; ++count) {
            for (std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{150}}) {
                std::string expected;
                char escape[8];
                for (std::size_t at = from; at < from + count; ++at) {
                    std::snprintf(escape, sizeof escape, "\\%03o", text[at]);
                    expected += escape;
                }
                // An escape holds no '#', so a store that runs up to 16 bytes past the last one
                // changes the tail.
                std::string out(4 * count + 16, '#');
                scanner.escape(text.data() + from, count,
                               reinterpret_cast<unsigned char*>(out.data()));
                ASSERT_EQ(out, expected + std::string(16, '#'))
                    << scanner.name << ", " << count << " bytes from " << from;
            }
        }
    }
}

// A run's string form under every kind of mask: none, all, each byte
// alone, and some from a fixed sequence, from starts on and off each four
// and 16 and of every length to the block's end (a run ending in mid-four and mid-escape-run among
// them): each escape in its own four bytes, each plain byte as itself, and
// nothing written past the spill.
TEST(block_scan, every_scanner_shows_a_run_as_its_mask_says)
{
    std::array<unsigned char, 2 * block_size> text;
    for (std::size_t at = 0; at < text.size(); ++at)
        text[at] = static_cast<unsigned char>(at * 37 + 11);
    std::vector<std::uint64_t> masks = {0, ~std::uint64_t{0}, 0x8000000000000001,
                                        0x0F0F0F0F0F0F0F0F, 0xFFFF0000FFFF0000};
    for (std::size_t at = 0; at < block_size; ++at)
        masks.push_back(std::uint64_t{1} << at);
    std::uint64_t state = 7;
    for (int k = 0; k < 12; ++k) {
        state = state * 6364136223846793005 + 1442695040888963407;
        masks.push_back(state ^ (state >> 29));
    }
    for (const auto& scanner : every_scanner()) {
        for (const std::uint64_t mask : masks) {
            for (std::size_t first : {0, 1, 2, 3, 5, 15, 16, 17, 31, 47, 60, 63}) {
                for (std::size_t count = 0; first + count <= block_size; ++count) {
                    const std::uint64_t special = mask >> first;
                    std::string expected;
                    char escape[8];
                    for (std::size_t at = 0; at < count; ++at) {
                        if ((special >> at & 1) != 0) {
                            std::snprintf(escape, sizeof escape, "\\%03o", text[first + at]);
                            expected += escape;
                        } else {
                            expected += static_cast<char>(text[first + at]);
                        }
                    }
                    std::string out(4 * block_size + shown_run_spill + 8, '#');
                    auto* start = reinterpret_cast<unsigned char*>(out.data());
                    const unsigned char* end =
                        scanner.show(text.data() + first, special, count, start);
                    const std::string trace = std::string(scanner.name) + ", mask " +
                                              std::to_string(mask) + ", " + std::to_string(count) +
                                              " from " + std::to_string(first);
                    ASSERT_EQ(static_cast<std::size_t>(end - start), expected.size()) << trace;
                    ASSERT_EQ(out.substr(0, expected.size()), expected) << trace;
                    ASSERT_EQ(out.substr(expected.size() + shown_run_spill),
                              std::string(out.size() - expected.size() - shown_run_spill, '#'))
                        << trace;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quillset
