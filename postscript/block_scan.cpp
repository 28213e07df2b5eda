// The block scanners. With Google Highway this file is compiled once for each
// of the x86 instruction sets SSSE3, SSE4, AVX2 and AVX-512 (elsewhere once,
// for the processor the build is for), and the widest that the processor
// has is picked when the program runs; the plain scanner needs nothing but
// 64-bit words.
//
// Only Highway's headers are used. Its library would pick the target too,
// but it spends some 5 ms on every start of a program that links it, more
// than a short job takes; so the choice is made here, from the processor's
// own feature flags, and only for targets that need no more than those.
#include "postscript/block_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if QUILLSET_HAVE_HIGHWAY
// The scan needs none of these, and each would need a check of its own.
#define HWY_DISABLE_PCLMUL_AES
#define HWY_DISABLE_BMI2_FMA
#define HWY_DISABLE_F16C
#include <hwy/detect_compiler_arch.h>
#if !HWY_ARCH_X86
#define HWY_COMPILE_ONLY_STATIC  // no feature checks but on x86
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "postscript/block_scan.cpp"
#include <hwy/foreach_target.h>  // compiles this file again for each target
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace quillset::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// StoreMaskBits may write this many bytes wherever it stores, however few
// lanes it has, so the last store of a block needs that much room behind it.
constexpr std::size_t mask_store_bytes = 8;

// The lanes of one vector of bytes, as StoreMaskBits has just stored them
// at bits: read back in loads of the size stored, which the processor
// forwards from the store (a wider load across several stores waits for
// them to reach the cache, many times longer than the scan).
template <std::size_t lanes> std::uint64_t lane_bits(const std::uint8_t* bits)
{
    std::uint64_t mask = 0;
    for (std::size_t k = 0; k < lanes / 8; ++k)
        mask |= std::uint64_t{bits[k]} << (8 * k);
    return mask;
}

// The same test as is_plain, a vector of bytes at a time: adding 60h moves
// 20h..7Eh to 80h..DEh, the signed bytes up to -34, so any byte above that
// is a control byte, 7Fh or an 8-bit byte; OR 1 makes both parentheses 29h.
// As signed bytes the 8-bit bytes are the negative ones, and the control
// bytes the others below 20h.
void scan_blocks(const unsigned char* text, std::size_t count, block_masks* masks)
{
    const hn::CappedTag<std::uint8_t, block_size> bytes;
    const hn::RebindToSigned<decltype(bytes)> signed_bytes;
    constexpr std::size_t lanes = hn::MaxLanes(bytes);
    const auto shift = hn::Set(bytes, 0x60);
    const auto last_printable = hn::Set(signed_bytes, -34);
    const auto zero = hn::Zero(signed_bytes);
    const auto blank = hn::Set(signed_bytes, 0x20);
    const auto one = hn::Set(bytes, 1);
    const auto parenthesis = hn::Set(bytes, 0x29);
    const auto backslash = hn::Set(bytes, 0x5C);
    for (std::size_t b = 0; b < count; ++b) {
        const unsigned char* block = text + block_size * b;
        block_masks m = {};
        for (std::size_t i = 0; i < block_size; i += lanes) {
            const auto v = hn::LoadU(bytes, block + i);
            const auto s = hn::BitCast(signed_bytes, v);
            const auto unprintable = hn::RebindMask(
                bytes, hn::Gt(hn::BitCast(signed_bytes, hn::Add(v, shift)), last_printable));
            const auto special = hn::Or(
                unprintable, hn::Or(hn::Eq(hn::Or(v, one), parenthesis), hn::Eq(v, backslash)));
            const auto upper = hn::Lt(s, zero);
            const auto control = hn::AndNot(upper, hn::Lt(s, blank));
            std::uint8_t bits[3][lanes / 8 + mask_store_bytes];
            hn::StoreMaskBits(bytes, special, bits[0]);
            hn::StoreMaskBits(signed_bytes, control, bits[1]);
            hn::StoreMaskBits(signed_bytes, upper, bits[2]);
            m.special |= lane_bits<lanes>(bits[0]) << i;
            m.control |= lane_bits<lanes>(bits[1]) << i;
            m.upper |= lane_bits<lanes>(bits[2]) << i;
        }
        masks[b] = m;
    }
}

line_ends find_line_ends(const unsigned char* block)
{
    const hn::CappedTag<std::uint8_t, block_size> bytes;
    constexpr std::size_t lanes = hn::MaxLanes(bytes);
    const auto line_feed = hn::Set(bytes, '\n');
    const auto carriage_return = hn::Set(bytes, '\r');
    line_ends ends = {};
    for (std::size_t i = 0; i < block_size; i += lanes) {
        const auto v = hn::LoadU(bytes, block + i);
        std::uint8_t bits[2][lanes / 8 + mask_store_bytes];
        hn::StoreMaskBits(bytes, hn::Eq(v, line_feed), bits[0]);
        hn::StoreMaskBits(bytes, hn::Eq(v, carriage_return), bits[1]);
        ends.line_feeds |= lane_bits<lanes>(bits[0]) << i;
        ends.returns |= lane_bits<lanes>(bits[1]) << i;
    }
    return ends;
}

// The leads of a block: the bytes C2h to F4h, which begin a character of
// UTF-8, followed by a byte that may go on with one (a continuation byte,
// or a CR or a Ctrl-Z, which the byte loop reads past). XOR 80h makes the
// leads the signed bytes 42h to 74h.
std::uint64_t find_leads(const unsigned char* block)
{
    const hn::CappedTag<std::uint8_t, block_size> bytes;
    const hn::RebindToSigned<decltype(bytes)> signed_bytes;
    constexpr std::size_t lanes = hn::MaxLanes(bytes);
    const auto sign = hn::Set(bytes, 0x80);
    const auto before_first = hn::Set(signed_bytes, 0x41);
    const auto after_last = hn::Set(signed_bytes, 0x75);
    const auto top_bits = hn::Set(bytes, 0xC0);
    const auto carriage_return = hn::Set(bytes, '\r');
    const auto ctrl_z = hn::Set(bytes, 0x1A);
    std::uint64_t leads = 0;
    for (std::size_t i = 0; i < block_size; i += lanes) {
        const auto s = hn::BitCast(signed_bytes, hn::Xor(hn::LoadU(bytes, block + i), sign));
        const auto next = hn::LoadU(bytes, block + i + 1);
        const auto goes_on = hn::Or(hn::Eq(hn::And(next, top_bits), sign),
                                    hn::Or(hn::Eq(next, carriage_return), hn::Eq(next, ctrl_z)));
        const auto lead = hn::And(hn::Gt(s, before_first), hn::Lt(s, after_last));
        std::uint8_t bits[lanes / 8 + mask_store_bytes];
        hn::StoreMaskBits(bytes, hn::And(hn::RebindMask(bytes, lead), goes_on), bits);
        leads |= lane_bits<lanes>(bits) << i;
    }
    return leads;
}

// The escapes of the lanes of v, as escape_byte writes them: the backslash
// and the three octal digits of each, stored interleaved from out.
template <class D> void escape_lanes(D bytes, hn::Vec<D> v, unsigned char* out)
{
    const auto zero = hn::Set(bytes, '0');
    const auto seven = hn::Set(bytes, 7);
    hn::StoreInterleaved4(hn::Set(bytes, '\\'), hn::Add(hn::ShiftRight<6>(v), zero),
                          hn::Add(hn::And(hn::ShiftRight<3>(v), seven), zero),
                          hn::Add(hn::And(v, seven), zero), bytes, out);
}

// The escapes of count bytes a vector at a time, in vectors of up to 32
// lanes, the narrowest that fits the run at its end; the last vector of a
// run overlaps the one before it rather than leave a tail byte by byte.
template <std::size_t lanes>
bool escape_vectors(const unsigned char* text, std::size_t count, unsigned char* out)
{
    const hn::CappedTag<std::uint8_t, lanes> bytes;
    if (hn::Lanes(bytes) != lanes || count < lanes)
        return false;
    for (std::size_t at = 0;; at += lanes) {
        at = std::min(at, count - lanes);
        escape_lanes(bytes, hn::LoadU(bytes, text + at), out + 4 * at);
        if (at + lanes == count)
            return true;
    }
}

void escape_bytes(const unsigned char* text, std::size_t count, unsigned char* out)
{
    if (escape_vectors<32>(text, count, out) || escape_vectors<16>(text, count, out) ||
        escape_vectors<8>(text, count, out))
        return;
    for (std::size_t at = 0; at < count; ++at)
        escape_byte(text[at], out + 4 * at);
}

// Where show_block's shuffle takes each byte of the string form of four
// bytes, by which of the four are escaped (bit k for byte k): from the
// escapes of all four, laid side by side with each plain byte in the place
// of its escape's backslash, all of an escape or the first byte of a plain
// byte's place. And how many bytes that form has.
struct four_shown {
    std::uint8_t from[16];
    std::uint8_t size;
};
constexpr std::array<four_shown, 16> four_shown_forms = [] {
    std::array<four_shown, 16> forms{};
    for (unsigned escaped = 0; escaped < 16; ++escaped) {
        std::uint8_t size = 0;
        for (std::uint8_t k = 0; k < 4; ++k)
            for (unsigned j = 0; j < ((escaped >> k & 1) != 0 ? 4U : 1U); ++j)
                forms[escaped].from[size++] = static_cast<std::uint8_t>(4 * k + j);
        forms[escaped].size = size;
    }
    return forms;
}();

constexpr std::uint8_t halves_of_pair[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr std::uint8_t bit_of_lane[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};

// The string form of a run, 16 bytes at a time: the escapes of all 16 and
// the plain bytes among them laid out four bytes each, and then the form of
// each four of them taken out by a shuffle, one store each; 16 bytes with
// nothing to escape are stored as they are. Past the run's end the bytes
// count as plain (their bits cleared), and the ends of the stores that
// hold them are written over by what follows.
unsigned char* show_run(const unsigned char* text, std::uint64_t special, std::size_t count,
                        unsigned char* out)
{
#if HWY_TARGET == HWY_SCALAR || HWY_HAVE_SCALABLE
    // No vectors of 16 bytes to shuffle: a byte at a time.
    return show_bytes(text, special, count, out);
#else
    const hn::Full128<std::uint8_t> bytes;
    const hn::Repartition<std::uint16_t, decltype(bytes)> pairs;
    const auto zero = hn::Set(bytes, std::uint8_t{'0'});
    const auto seven = hn::Set(bytes, std::uint8_t{7});
    const auto backslash = hn::Set(bytes, std::uint8_t{'\\'});
    if (count < block_size)
        special &= (std::uint64_t{1} << count) - 1;
    for (std::size_t i = 0; i < count; i += 16) {
        const auto v = hn::LoadU(bytes, text + i);
        const auto escaped = static_cast<unsigned>(special >> i) & 0xFFFF;
        if (escaped == 0) {
            hn::StoreU(v, bytes, out);
            out += std::min<std::size_t>(16, count - i);
            continue;
        }
        // The lanes escaped, from the bits of special: the low byte of the
        // 16 bits in the first eight lanes and the high byte in the others,
        // each lane tested for its own bit.
        const auto spread = hn::TableLookupBytes(
            hn::BitCast(bytes, hn::Set(pairs, static_cast<std::uint16_t>(escaped))),
            hn::LoadU(bytes, halves_of_pair));
        const auto is_escaped = hn::TestBit(spread, hn::LoadU(bytes, bit_of_lane));
        const auto first = hn::IfThenElse(is_escaped, backslash, v);
        const auto second = hn::Add(hn::ShiftRight<6>(v), zero);
        const auto third = hn::Add(hn::And(hn::ShiftRight<3>(v), seven), zero);
        const auto fourth = hn::Add(hn::And(v, seven), zero);
        const auto low_1 = hn::BitCast(pairs, hn::InterleaveLower(bytes, first, second));
        const auto high_1 = hn::BitCast(pairs, hn::InterleaveUpper(bytes, first, second));
        const auto low_2 = hn::BitCast(pairs, hn::InterleaveLower(bytes, third, fourth));
        const auto high_2 = hn::BitCast(pairs, hn::InterleaveUpper(bytes, third, fourth));
        const hn::Vec<decltype(bytes)> fours[4] = {
            hn::BitCast(bytes, hn::InterleaveLower(pairs, low_1, low_2)),
            hn::BitCast(bytes, hn::InterleaveUpper(pairs, low_1, low_2)),
            hn::BitCast(bytes, hn::InterleaveLower(pairs, high_1, high_2)),
            hn::BitCast(bytes, hn::InterleaveUpper(pairs, high_1, high_2))};
        // Up to the four that holds the run's last byte; the plain bytes
        // past it that four counted taken back.
        std::size_t k = 0;
        for (; k < 4 && i + 4 * k < count; ++k) {
            const four_shown& form = four_shown_forms[(escaped >> (4 * k)) & 15];
            hn::StoreU(hn::TableLookupBytes(fours[k], hn::LoadU(bytes, form.from)), bytes, out);
            out += form.size;
        }
        if (i + 4 * k > count)
            out -= i + 4 * k - count;
    }
    return out;
#endif
}

// A vector of 16, 32 or 64 bytes, as on x86, divides a block into whole
// vectors of at least eight lanes; a scalable one (SVE, RISC-V) need not.
bool fits_blocks()
{
    const hn::CappedTag<std::uint8_t, block_size> bytes;
    const std::size_t lanes = hn::Lanes(bytes);
    return lanes == hn::MaxLanes(bytes) && lanes >= 8 && block_size % lanes == 0;
}

}  // namespace quillset::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif

#if !QUILLSET_HAVE_HIGHWAY || HWY_ONCE
namespace quillset {

namespace {

// Each test leaves the high bit of a byte's lane set where the byte is what
// it looks for; none carries into the next lane, so each lane is exact.
void scan_words(const unsigned char* text, std::size_t count, block_masks* masks)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = ones * 0x80;
    constexpr std::uint64_t lows = ones * 0x7F;
    auto zero_bytes = [](std::uint64_t w) { return ~(((w & lows) + lows) | w) & highs; };
    // Gathers the eight high bits into one byte, lane j to bit j.
    auto gather = [](std::uint64_t high_bits) {
        return (high_bits >> 7) * 0x0102040810204080 >> 56;
    };
    for (std::size_t b = 0; b < count; ++b) {
        block_masks m = {};
        for (std::size_t k = 0; k < block_size / 8; ++k) {
            std::uint64_t w;
            std::memcpy(&w, text + block_size * b + 8 * k, 8);
            if constexpr (std::endian::native == std::endian::big)
                w = __builtin_bswap64(w);
            std::uint64_t seven_bits = w & lows;
            std::uint64_t below_blank = ~(seven_bits + ones * (0x80 - 0x20)) & highs;
            std::uint64_t delete_byte = (seven_bits + ones) & highs;
            std::uint64_t upper = w & highs;
            std::uint64_t special = upper | below_blank | delete_byte |
                                    zero_bytes((w | ones) ^ (ones * ')')) |
                                    zero_bytes(w ^ (ones * '\\'));
            m.special |= gather(special) << (8 * k);
            m.control |= gather(below_blank & ~upper) << (8 * k);
            m.upper |= gather(upper) << (8 * k);
        }
        masks[b] = m;
    }
}

line_ends find_line_ends_in_words(const unsigned char* block)
{
    line_ends ends = {};
    for (std::size_t k = 0; k < block_size; ++k) {
        ends.line_feeds |= std::uint64_t{block[k] == '\n'} << k;
        ends.returns |= std::uint64_t{block[k] == '\r'} << k;
    }
    return ends;
}

std::uint64_t find_leads_in_words(const unsigned char* block)
{
    std::uint64_t leads = 0;
    for (std::size_t k = 0; k < block_size; ++k) {
        const unsigned char next = block[k + 1];
        const bool goes_on = (next & 0xC0) == 0x80 || next == '\r' || next == 0x1A;
        leads |= std::uint64_t{block[k] >= 0xC2 && block[k] <= 0xF4 && goes_on} << k;
    }
    return leads;
}

void escape_words(const unsigned char* text, std::size_t count, unsigned char* out)
{
    for (std::size_t at = 0; at < count; ++at)
        escape_byte(text[at], out + 4 * at);
}

unsigned char* show_words(const unsigned char* text, std::uint64_t special, std::size_t count,
                          unsigned char* out)
{
    return show_bytes(text, special, count, out);
}

}  // namespace

block_scanner plain_scanner()
{
    return {"plain",
            scan_words,
            escape_words,
            show_words,
            find_line_ends_in_words,
            find_leads_in_words};
}

#if QUILLSET_HAVE_HIGHWAY

namespace {

using scan_function = void (*)(const unsigned char*, std::size_t, block_masks*);
using escape_function = void (*)(const unsigned char*, std::size_t, unsigned char*);
using show_function = unsigned char* (*)(const unsigned char*, std::uint64_t, std::size_t,
                                         unsigned char*);
using line_ends_function = line_ends (*)(const unsigned char*);
using leads_function = std::uint64_t (*)(const unsigned char*);

// What a target needs of the processor, as bits.
enum feature : unsigned { ssse3 = 1, sse4 = 2, avx2 = 4, avx512 = 8 };

// The processor's features (and the system's: it must save the wide
// registers, which __builtin_cpu_supports asks too).
unsigned processor_features()
{
    unsigned features = 0;
#if HWY_ARCH_X86
    if (__builtin_cpu_supports("ssse3"))
        features |= ssse3;
    if (__builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2"))
        features |= sse4;
    if (__builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2"))
        features |= avx2;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw"))
        features |= avx512;
#endif
    return features;
}

struct compiled_scanner {
    const char* name;
    unsigned needs;
    scan_function scan;
    escape_function escape;
    show_function show;
    line_ends_function find_line_ends;
    leads_function find_leads;
    bool (*fits)();
};

// Best first: each target this file was compiled for.
const compiled_scanner compiled[] = {
#if HWY_ARCH_X86
#if HWY_TARGETS & HWY_AVX3
    {"AVX512", ssse3 | sse4 | avx2 | avx512, N_AVX3::scan_blocks, N_AVX3::escape_bytes,
     N_AVX3::show_run, N_AVX3::find_line_ends, N_AVX3::find_leads, N_AVX3::fits_blocks},
#endif
#if HWY_TARGETS & HWY_AVX2
    {"AVX2", ssse3 | sse4 | avx2, N_AVX2::scan_blocks, N_AVX2::escape_bytes, N_AVX2::show_run,
     N_AVX2::find_line_ends, N_AVX2::find_leads, N_AVX2::fits_blocks},
#endif
#if HWY_TARGETS & HWY_SSE4
    {"SSE4", ssse3 | sse4, N_SSE4::scan_blocks, N_SSE4::escape_bytes, N_SSE4::show_run,
     N_SSE4::find_line_ends, N_SSE4::find_leads, N_SSE4::fits_blocks},
#endif
#if HWY_TARGETS & HWY_SSSE3
    {"SSSE3", ssse3, N_SSSE3::scan_blocks, N_SSSE3::escape_bytes, N_SSSE3::show_run,
     N_SSSE3::find_line_ends, N_SSSE3::find_leads, N_SSSE3::fits_blocks},
#endif
#else
    // What the build is for runs wherever the program does.
    {hwy::TargetName(HWY_STATIC_TARGET), 0, HWY_STATIC_DISPATCH(scan_blocks),
     HWY_STATIC_DISPATCH(escape_bytes), HWY_STATIC_DISPATCH(show_run),
     HWY_STATIC_DISPATCH(find_line_ends), HWY_STATIC_DISPATCH(find_leads),
     HWY_STATIC_DISPATCH(fits_blocks)},
#endif
};

bool usable(const compiled_scanner& scanner)
{
    static const unsigned features = processor_features();
    return (features & scanner.needs) == scanner.needs && scanner.fits();
}

block_scanner widest_scanner()
{
    for (const auto& scanner : compiled)
        if (usable(scanner))
            return {scanner.name, scanner.scan,           scanner.escape,
                    scanner.show, scanner.find_line_ends, scanner.find_leads};
    return plain_scanner();
}

}  // namespace

block_scanner best_scanner()
{
    static const block_scanner best = widest_scanner();
    return best;
}

std::vector<block_scanner> every_scanner()
{
    std::vector<block_scanner> scanners = {plain_scanner()};
    for (const auto& scanner : compiled)
        if (usable(scanner))
            scanners.push_back({scanner.name, scanner.scan, scanner.escape, scanner.show,
                                scanner.find_line_ends, scanner.find_leads});
    return scanners;
}

#else

block_scanner best_scanner() { return plain_scanner(); }

std::vector<block_scanner> every_scanner() { return {plain_scanner()}; }

#endif

}  // namespace quillset
#endif
