#include "postscript/page_starts.h"

#include <array>
#include <bit>
#include <cstring>

#include "postscript/page.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillset {

namespace {

// Sixteen bytes at a time, each test gives one bit a byte: bit i for byte i.
constexpr std::size_t run_size = 16;

struct run_bits {
    unsigned line_feeds;
    unsigned page_or_text_ends;  // form feeds and Ctrl-Z
    unsigned set_on_page;        // bytes that are neither line feeds nor CR
};

#if defined(__SSE2__)
run_bits bits_of_run(const unsigned char* bytes)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    auto equal = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const __m128i line_feeds = equal('\n');
    const auto mask = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
    return {mask(line_feeds), mask(_mm_or_si128(equal('\f'), equal('\x1A'))),
            ~mask(_mm_or_si128(line_feeds, equal('\r'))) & 0xFFFFu};
}

bool has_upper_byte(const unsigned char* bytes)
{
    return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))) != 0;
}
#else
// Without SSE2, in 64-bit words: the high bit of each lane that is zero.
run_bits bits_of_run(const unsigned char* bytes)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t lows = ones * 0x7F;
    auto zero_lanes = [](std::uint64_t w) { return ~(((w & lows) + lows) | w | lows); };
    auto gather = [](std::uint64_t highs) {
        return static_cast<unsigned>((highs >> 7) * 0x0102040810204080 >> 56);
    };
    run_bits bits = {0, 0, 0};
    for (std::size_t half = 0; half < 2; ++half) {
        std::uint64_t w;
        std::memcpy(&w, bytes + 8 * half, 8);
        if constexpr (std::endian::native == std::endian::big)
            w = __builtin_bswap64(w);
        const std::uint64_t line_feeds = zero_lanes(w ^ (ones * '\n'));
        const std::uint64_t ends = zero_lanes(w ^ (ones * '\f')) | zero_lanes(w ^ (ones * 0x1A));
        const std::uint64_t blank = line_feeds | zero_lanes(w ^ (ones * '\r'));
        const unsigned shift = 8 * static_cast<unsigned>(half);
        bits.line_feeds |= gather(line_feeds) << shift;
        bits.page_or_text_ends |= gather(ends) << shift;
        bits.set_on_page |= (~gather(blank) & 0xFFu) << shift;
    }
    return bits;
}

bool has_upper_byte(const unsigned char* bytes)
{
    std::uint64_t words[2];
    std::memcpy(words, bytes, sizeof words);
    return ((words[0] | words[1]) & 0x8080808080808080) != 0;
}
#endif

// The count of a block of 64 bytes.
unsigned char block_count(const unsigned char* block)
{
    constexpr std::size_t counted_bytes = line_feed_counts::block_size;
#if defined(__SSE2__)
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i form_feed = _mm_set1_epi8('\f');
    const __m128i text_end = _mm_set1_epi8('\x1A');
    const __m128i zero = _mm_setzero_si128();
    __m128i line_feeds = zero;  // in each lane, less one for each found
    __m128i ends = zero;
    __m128i uppers = zero;
    for (std::size_t run = 0; run < counted_bytes; run += run_size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + run));
        line_feeds = _mm_add_epi8(line_feeds, _mm_cmpeq_epi8(v, line_feed));
        ends = _mm_or_si128(
            ends, _mm_or_si128(_mm_cmpeq_epi8(v, form_feed), _mm_cmpeq_epi8(v, text_end)));
        uppers = _mm_or_si128(uppers, v);
    }
    const unsigned char upper =
        _mm_movemask_epi8(uppers) != 0 ? line_feed_counts::upper_in_block : 0;
    if (_mm_movemask_epi8(ends) != 0)
        return upper | line_feed_counts::ends_in_block;
    const __m128i sums = _mm_sad_epu8(_mm_sub_epi8(zero, line_feeds), zero);
    return static_cast<unsigned char>(upper |
                                      (_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4)));
#else
    unsigned count = 0;
    bool ends = false;
    unsigned char upper = 0;
    for (std::size_t i = 0; i < counted_bytes; ++i) {
        ends = ends || block[i] == '\f' || block[i] == 0x1A;
        count += block[i] == '\n';
        if (block[i] >= 0x80)
            upper = line_feed_counts::upper_in_block;
    }
    return static_cast<unsigned char>(upper | (ends ? line_feed_counts::ends_in_block : count));
#endif
}

// Blocks counted at once where none of them fills the page: the line feeds
// of a text of lines a page long come to a block's in a few of them.
constexpr std::size_t chunk_blocks = 4;
constexpr std::size_t chunk_bytes = chunk_blocks * line_feed_counts::block_size;

// What chunk_count gives for bytes that hold a form feed or a Ctrl-Z.
constexpr unsigned chunk_ends = ~0u;

// The line feeds of chunk_bytes bytes, or chunk_ends where they hold a form
// feed or a Ctrl-Z: block_count for several blocks, added up once.
unsigned chunk_count(const unsigned char* bytes)
{
#if defined(__SSE2__)
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i form_feed = _mm_set1_epi8('\f');
    const __m128i text_end = _mm_set1_epi8('\x1A');
    const __m128i zero = _mm_setzero_si128();
    __m128i line_feeds = zero;  // in each lane, less one for each found (16 at most)
    __m128i ends = zero;
    for (std::size_t run = 0; run < chunk_bytes; run += run_size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + run));
        line_feeds = _mm_add_epi8(line_feeds, _mm_cmpeq_epi8(v, line_feed));
        ends = _mm_or_si128(
            ends, _mm_or_si128(_mm_cmpeq_epi8(v, form_feed), _mm_cmpeq_epi8(v, text_end)));
    }
    if (_mm_movemask_epi8(ends) != 0)
        return chunk_ends;
    const __m128i sums = _mm_sad_epu8(_mm_sub_epi8(zero, line_feeds), zero);
    return static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
#else
    unsigned count = 0;
    for (std::size_t at = 0; at < chunk_bytes; at += line_feed_counts::block_size) {
        const unsigned char block = block_count(bytes + at) & line_feed_counts::count_bits;
        if (block == line_feed_counts::ends_in_block)
            return chunk_ends;
        count += block;
    }
    return count;
#endif
}

// Over the text from at while the page is not full and no page fills, and
// no form feed or Ctrl-Z comes: most of a text, in which only the line
// feeds count. By the counts where they reach, else by whole blocks of the
// text. Returns where it stopped.
std::size_t skip_unfilled_blocks(page_finder& finder, std::span<const unsigned char> text,
                                 std::size_t at, const line_feed_counts& counts)
{
    constexpr std::size_t counted_bytes = line_feed_counts::block_size;
    const std::uint64_t room = *finder.fill - finder.line_feeds;
    std::uint64_t counted = 0;
    // Up to the first block that the counts cover, a byte at a time; then
    // over those blocks.
    const auto here = static_cast<std::ptrdiff_t>(at) - counts.first;
    const std::size_t blocks_before =
        here <= 0 ? 0 : (static_cast<std::size_t>(here) + counted_bytes - 1) / counted_bytes;
    const auto block_start = static_cast<std::size_t>(
        counts.first + static_cast<std::ptrdiff_t>(blocks_before * counted_bytes));
    if (blocks_before < counts.counts.size() && block_start + counted_bytes <= text.size()) {
        std::size_t to = at;
        std::uint64_t before = 0;
        for (; to < block_start; ++to) {
            const unsigned char c = text[to];
            if (c == '\f' || c == 0x1A)
                break;
            before += c == '\n';
        }
        if (to == block_start && before < room) {
            counted = before;
            at = block_start;
            for (std::size_t k = blocks_before;
                 k < counts.counts.size() && at + counted_bytes <= text.size(); ++k) {
                const unsigned char count = counts.counts[k] & line_feed_counts::count_bits;
                if (count == line_feed_counts::ends_in_block || counted + count >= room)
                    break;
                counted += count;
                at += counted_bytes;
            }
        }
    }
    // Beyond the counts, several blocks at a time up to those in which the
    // page fills, and then a block at a time.
    for (; at + chunk_bytes <= text.size(); at += chunk_bytes) {
        const unsigned count = chunk_count(text.data() + at);
        if (count == chunk_ends || counted + count >= room)
            break;
        counted += count;
    }
    for (; at + counted_bytes <= text.size(); at += counted_bytes) {
        const unsigned char count = block_count(text.data() + at) & line_feed_counts::count_bits;
        if (count == line_feed_counts::ends_in_block || counted + count >= room)
            break;
        counted += count;
    }
    finder.line_feeds += counted;
    return at;
}

}  // namespace

void count_line_feeds(std::span<const unsigned char> text, unsigned char* counts)
{
    constexpr std::size_t counted_bytes = line_feed_counts::block_size;
    for (std::size_t at = 0; at + counted_bytes <= text.size(); at += counted_bytes)
        *counts++ = block_count(text.data() + at);
}

bool has_upper_byte(std::span<const unsigned char> text, const line_feed_counts& counts)
{
    constexpr auto counted_bytes = static_cast<std::ptrdiff_t>(line_feed_counts::block_size);
    const auto size = static_cast<std::ptrdiff_t>(text.size());
    // The blocks that lie wholly in text.
    const std::ptrdiff_t first_block =
        counts.first >= 0 ? 0 : (counted_bytes - 1 - counts.first) / counted_bytes;
    const std::ptrdiff_t end_block =
        std::min(static_cast<std::ptrdiff_t>(counts.counts.size()),
                 size >= counts.first ? (size - counts.first) / counted_bytes : 0);
    if (first_block >= end_block)
        return first_upper_byte(text) != text.size();
    const auto before = static_cast<std::size_t>(counts.first + first_block * counted_bytes);
    const auto after = static_cast<std::size_t>(counts.first + end_block * counted_bytes);
    if (first_upper_byte(text.first(before)) != before)
        return true;
    for (std::ptrdiff_t k = first_block; k < end_block; ++k)
        if ((counts.counts[static_cast<std::size_t>(k)] & line_feed_counts::upper_in_block) != 0)
            return true;
    return first_upper_byte(text.subspan(after)) != text.size() - after;
}

namespace {

// How many bits of a run's mask are set, without a popcount instruction,
// which the processors that SSE2 stands for need not have.
constexpr std::array<unsigned char, 256> byte_bits = [] {
    std::array<unsigned char, 256> bits{};
    for (unsigned b = 0; b < 256; ++b)
        bits[b] = static_cast<unsigned char>(std::popcount(b));
    return bits;
}();

unsigned bits_set(unsigned mask) { return byte_bits[mask & 0xFF] + byte_bits[(mask >> 8) & 0xFF]; }

// The bits of a run's mask after bit: for the bytes behind that one.
unsigned bits_after(int bit) { return bit >= 15 ? 0 : (0xFFFFu << (bit + 1)) & 0xFFFFu; }

}  // namespace

// Whether a block of 64 bytes holds a byte above 7Fh: one test for four
// runs.
bool has_upper_byte_in_block(const unsigned char* bytes)
{
#if defined(__SSE2__)
    const auto load = [&](std::size_t run) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + run * run_size));
    };
    return _mm_movemask_epi8(
               _mm_or_si128(_mm_or_si128(load(0), load(1)), _mm_or_si128(load(2), load(3)))) != 0;
#else
    return has_upper_byte(bytes) || has_upper_byte(bytes + run_size) ||
           has_upper_byte(bytes + 2 * run_size) || has_upper_byte(bytes + 3 * run_size);
#endif
}

std::size_t first_upper_byte(std::span<const unsigned char> text)
{
    std::size_t at = 0;
    while (at + line_feed_counts::block_size <= text.size() &&
           !has_upper_byte_in_block(text.data() + at))
        at += line_feed_counts::block_size;
    while (at + run_size <= text.size() && !has_upper_byte(text.data() + at))
        at += run_size;
    while (at < text.size() && text[at] < 0x80)
        ++at;
    return at;
}

std::size_t last_upper_byte(std::span<const unsigned char> text)
{
    std::size_t end = text.size();
    while (end >= run_size && !has_upper_byte(text.data() + end - run_size))
        end -= run_size;
    while (end > 0 && text[end - 1] < 0x80)
        --end;
    return end == 0 ? text.size() : end - 1;
}

page_finder page_finder_for(const job_settings& settings)
{
    page_finder finder;
    finder.fill = feeds_that_fill_a_page(settings);
    finder.folds = settings.wrap;
    finder.widths = widths_for(settings);
    finder.upper_one_column = settings.charset == text_charset::raw;
    return finder;
}

namespace {

// Whether a byte is a character one column wide for the folded finder,
// set by the run: neither a line feed, CR, tab, form feed or Ctrl-Z nor
// above 7Fh.
constexpr std::array<bool, 256> one_column = [] {
    std::array<bool, 256> plain{};
    for (std::size_t c = 0; c < 0x80; ++c)
        plain[c] = c != '\n' && c != '\r' && c != '\t' && c != '\f' && c != 0x1A;
    return plain;
}();

// The bits set in bits, in a few instructions anywhere (std::popcount
// calls the runtime library where the build cannot assume an instruction).
constexpr unsigned count_bits(std::uint64_t bits)
{
    bits -= (bits >> 1) & 0x5555555555555555;
    bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<unsigned>((bits * 0x0101010101010101) >> 56);
}

// The bytes of a block of 64 from bytes that are not one column wide, bit
// i for byte i.
std::uint64_t break_bits(const unsigned char* bytes)
{
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    for (std::size_t run = 0; run < line_feed_counts::block_size; run += run_size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + run));
        auto equal = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
        // Below 20h the line feed, CR, tab, form feed and Ctrl-Z; at or
        // above 80h every byte (its top bit).
        const __m128i breaks = _mm_or_si128(_mm_or_si128(_mm_or_si128(equal('\n'), equal('\r')),
                                                         _mm_or_si128(equal('\t'), equal('\f'))),
                                            _mm_or_si128(equal('\x1A'), v));
        bits |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(breaks))} << run;
    }
#else
    for (std::size_t i = 0; i < line_feed_counts::block_size; ++i)
        bits |= std::uint64_t{!one_column[bytes[i]]} << i;
#endif
    return bits;
}

// The line feeds and the tabs of a block of 64 bytes, bit i for byte i,
// and how many line feeds; and whether it holds any other control byte or
// byte above 7Fh: most blocks hold none, and need no closer look
// (break_bits) than this.
struct block_lines {
    std::uint64_t line_feeds;
    unsigned count;
    std::uint64_t tabs;
    bool others;
};

block_lines lines_of_block(const unsigned char* bytes)
{
    block_lines lines = {0, 0, 0, false};
#if defined(__SSE2__)
    // As signed bytes those above 7Fh are below 20h too.
    const __m128i blank = _mm_set1_epi8(0x20);
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    __m128i unusual = zero;  // bytes below 20h that are not line feeds
    __m128i counts = zero;   // in each lane, less one for each line feed
    for (std::size_t run = 0; run < line_feed_counts::block_size; run += run_size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + run));
        const __m128i line_feeds = _mm_cmpeq_epi8(v, line_feed);
        counts = _mm_add_epi8(counts, line_feeds);
        unusual = _mm_or_si128(unusual, _mm_andnot_si128(line_feeds, _mm_cmplt_epi8(v, blank)));
        lines.line_feeds |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(line_feeds))}
                            << run;
    }
    const __m128i sums = _mm_sad_epu8(_mm_sub_epi8(zero, counts), zero);
    lines.count = static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    // Most blocks hold nothing else; the tabs of those that do, and the
    // rest, apart.
    if (_mm_movemask_epi8(unusual) != 0) {
        const __m128i tab = _mm_set1_epi8('\t');
        __m128i others = zero;
        for (std::size_t run = 0; run < line_feed_counts::block_size; run += run_size) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + run));
            const __m128i tabs = _mm_cmpeq_epi8(v, tab);
            others = _mm_or_si128(others,
                                  _mm_andnot_si128(_mm_or_si128(tabs, _mm_cmpeq_epi8(v, line_feed)),
                                                   _mm_cmplt_epi8(v, blank)));
            lines.tabs |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(tabs))} << run;
        }
        lines.others = _mm_movemask_epi8(others) != 0;
    }
#else
    for (std::size_t i = 0; i < line_feed_counts::block_size; ++i) {
        lines.line_feeds |= std::uint64_t{bytes[i] == '\n'} << i;
        lines.tabs |= std::uint64_t{bytes[i] == '\t'} << i;
        lines.others = lines.others || ((bytes[i] < 0x20 || bytes[i] >= 0x80) && bytes[i] != '\n' &&
                                        bytes[i] != '\t');
    }
    lines.count = count_bits(lines.line_feeds);
#endif
    return lines;
}

// A line break, a line feed's or a fold's: it may fill the page.
[[gnu::always_inline]] inline void count_line_break(page_finder& finder)
{
    end_line(finder.widths);
    if (!finder.full && finder.fill && ++finder.line_feeds >= *finder.fill)
        finder.full = true;
}

[[gnu::always_inline]] inline void start_page(page_finder& finder)
{
    finder.line_feeds = 0;
    finder.full = false;
}

// Sets a character width units wide (a tab: as wide as tab_units makes it)
// as the converter sets it: folded in front where it does not fit, and on
// a new page where this one is full. Returns whether it starts a page that
// a part may start at.
[[gnu::always_inline]] inline bool set_character(page_finder& finder, std::int64_t width, bool tab)
{
    line_widths& widths = finder.widths;
    bool folded = false;
    if (folds_before(widths.units, width, widths.fold_beyond)) {
        count_line_break(finder);
        folded = true;
        if (tab)
            width = tab_units(widths);
    }
    bool starts = false;
    if (finder.full) {
        start_page(finder);
        if (folded)
            ++finder.fold_page_starts;
        else
            starts = true;
    }
    widths.units += width;
    return starts;
}

// A run of count characters one column wide from at; returns the offset of
// the first of them that starts a page at or after from, having read it,
// or at + count where none does.
[[gnu::always_inline]] inline std::size_t set_run(page_finder& finder, std::size_t at,
                                                  std::size_t count, std::size_t from)
{
    line_widths& widths = finder.widths;
    const std::size_t end = at + count;
    while (at < end) {
        if (!finder.full) {
            // The characters that go on the line before one folds it.
            const std::size_t fit = bytes_before_fold(widths.units, end - at, widths.fold_beyond);
            at += fit;
            widths.units += static_cast<std::int64_t>(fit) * character_units;
            if (at == end)
                break;
        }
        if (set_character(finder, character_units, false) && at >= from)
            return at;
        ++at;
    }
    return end;
}

// The width of the bytes of a block from from up to to, where they are
// characters one column wide and, in tabs (bit i for byte i), classic
// tabs, which are as wide wherever they are.
[[gnu::always_inline]] inline std::int64_t width_between(std::uint64_t tabs, std::size_t from,
                                                         std::size_t to)
{
    std::int64_t width = static_cast<std::int64_t>(to - from) * character_units;
    if (tabs != 0 && from < to) [[unlikely]] {
        const std::uint64_t below_to = to >= 64 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} << to);
        width +=
            static_cast<std::int64_t>(count_bits(tabs & below_to & (~std::uint64_t{0} << from))) *
            (classic_tab_units - character_units);
    }
    return width;
}

// Sets a block of 64 bytes at once where it holds nothing but characters
// one column wide, line feeds and classic tabs (without tab stops every tab
// is as wide), on a page it does not fill, and no line in it folds: most
// blocks of a text of lines narrower than the paper. Returns false, having
// set nothing, where the block needs a closer look. The lines between its
// first line feed and its last are together narrower than the bytes
// between, and the first and the last (which goes on into the next block,
// and must not fold in this one) are measured.
[[gnu::always_inline]] inline bool passes_over_block(page_finder& finder, const block_lines& lines)
{
    constexpr std::size_t block = line_feed_counts::block_size;
    line_widths& widths = finder.widths;
    if (finder.full || !finder.fill || (lines.tabs != 0 && widths.tab_columns != 0))
        return false;
    if (lines.line_feeds == 0) {
        const std::int64_t width = width_between(lines.tabs, 0, block);
        if (!fits_before_fold(widths.units, width, widths.fold_beyond))
            return false;
        widths.units += width;
        return true;
    }
    const auto first = static_cast<std::size_t>(std::countr_zero(lines.line_feeds));
    const auto last = static_cast<std::size_t>(63 - std::countl_zero(lines.line_feeds));
    const std::int64_t first_line = widths.units + width_between(lines.tabs, 0, first);
    if (finder.line_feeds + lines.count >= *finder.fill || first_line > widths.fold_beyond ||
        (first < last &&
         width_between(lines.tabs, first + 1, last) > std::min(widths.fold_beyond, widths.edge)))
        return false;
    const std::int64_t last_line = width_between(lines.tabs, last + 1, block);
    if (last_line > widths.fold_beyond)
        return false;
    finder.line_feeds += lines.count;
    // The first line may run past the edge where it does not fold.
    if (first_line > widths.edge)
        count_past_edge(widths, first_line);
    widths.units = last_line;
    return true;
}

// What none of the bytes of a text is: no page start found.
constexpr std::size_t none_found = static_cast<std::size_t>(-1);

// Sets the byte at at, one that is not a character one column wide, as
// the converter sets it. Returns the page start it makes at or after from,
// the line start after it where those will do, text.size() at a Ctrl-Z,
// or none_found. A lost finder is given only form feeds and Ctrl-Zs.
[[gnu::always_inline]] inline std::size_t set_break(page_finder& finder,
                                                    std::span<const unsigned char> text,
                                                    std::size_t at, std::size_t from)
{
    const unsigned char c = text[at];
    // The line feed and the tab first: nearly every break is one.
    if (c == '\n') [[likely]] {
        count_line_break(finder);
        if (finder.line_starts_too && at + 1 < text.size() && at + 1 >= from && !finder.full &&
            finder.line_feeds > 0) {
            finder.at_line_start = true;
            return at + 1;
        }
        return none_found;
    }
    if (c == '\t') {
        if (set_character(finder, tab_units(finder.widths), true) && at >= from)
            return at;
        return none_found;
    }
    if (c == 0x1A) {
        finder.text_ended = true;
        return text.size();
    }
    if (c == '\f') {
        // The form feed is set at the top of the new page, a column wide.
        finder.lost = false;
        end_line(finder.widths);
        start_page(finder);
        finder.widths.units = character_units;
        return at >= from ? at : none_found;
    }
    if (c == '\r')
        return none_found;
    if (c >= 0x80 && !finder.upper_one_column) {
        finder.lost = finder.ever_lost = true;
        return none_found;
    }
    if (set_character(finder, character_units, false) && at >= from)
        return at;
    return none_found;
}

// The offset of the first form feed or Ctrl-Z from at on, or text.size().
std::size_t next_page_or_text_end(std::span<const unsigned char> text, std::size_t at)
{
    while (at + run_size <= text.size() && bits_of_run(text.data() + at).page_or_text_ends == 0)
        at += run_size;
    while (at < text.size() && text[at] != '\f' && text[at] != 0x1A)
        ++at;
    return at;
}

// The last form feed in front of from, or text.size() where none is or a
// Ctrl-Z comes first (which ends the text: text_ended is set).
std::size_t last_form_feed_before(page_finder& finder, std::span<const unsigned char> text,
                                  std::size_t from)
{
    std::size_t last = text.size();
    for (std::size_t at = next_page_or_text_end(text.first(from), 0); at < from;
         at = next_page_or_text_end(text.first(from), at + 1)) {
        if (text[at] == 0x1A) {
            finder.text_ended = true;
            return text.size();
        }
        last = at;
    }
    return last;
}

// Sets the bytes from next up to end, those of breaks (bit i for the byte
// at base + i, none in front of next) as set_break sets them and the runs
// between as set_run does. Returns the page start found, as set_break
// does, else none_found with next at end, or just after the byte that lost
// the finder.
[[gnu::always_inline]] inline std::size_t
set_bytes(page_finder& finder, std::span<const unsigned char> text, std::size_t base,
          std::uint64_t breaks, std::size_t& next, std::size_t end, std::size_t from)
{
    // Invariant: the bytes in front of next are set.
    for (; breaks != 0; breaks &= breaks - 1) {
        const std::size_t brk = base + static_cast<std::size_t>(std::countr_zero(breaks));
        if (brk > next) {
            const std::size_t found = set_run(finder, next, brk - next, from);
            if (found < brk)
                return found;
        }
        const std::size_t found = set_break(finder, text, brk, from);
        if (found != none_found)
            return found;
        next = brk + 1;
        if (finder.lost)
            return none_found;
    }
    if (end > next) {
        const std::size_t found = set_run(finder, next, end - next, from);
        if (found < end)
            return found;
    }
    next = end;
    return none_found;
}

// find_page_start for a job that folds lines: every character's width
// counted, as the converter folds it, a block of 64 bytes at a time: the
// runs of characters one column wide between the other bytes by their
// lengths alone.
std::size_t find_folded_page_start(page_finder& finder, std::span<const unsigned char> text,
                                   std::size_t from)
{
    constexpr std::size_t block = line_feed_counts::block_size;
    const std::size_t size = text.size();
    std::size_t at = 0;
    // A form feed sets the finder as it stands wherever it was: the text
    // up to the last in front of from is passed over by its form feeds.
    if (from > 0) {
        const std::size_t skipped = last_form_feed_before(finder, text, from);
        if (finder.text_ended)
            return size;
        if (skipped != size) {
            const std::size_t found = set_break(finder, text, skipped, from);
            if (found != none_found)
                return found;
            at = skipped + 1;
        }
    }
    while (at < size) {
        if (finder.lost) {
            at = next_page_or_text_end(text, at);
            if (at == size)
                break;
        }
        const std::size_t end = std::min(size, at + block);
        std::uint64_t breaks = 0;
        if (end - at == block) {
            const block_lines lines = lines_of_block(text.data() + at);
            // (No line start in it is looked for.)
            if (!lines.others && (!finder.line_starts_too || at + block < from)) {
                if (passes_over_block(finder, lines)) {
                    at = end;
                    continue;
                }
            }
            breaks = lines.others ? break_bits(text.data() + at) : lines.line_feeds | lines.tabs;
        } else {
            for (std::size_t i = at; i < end; ++i)
                breaks |= std::uint64_t{!one_column[text[i]]} << (i - at);
        }
        std::size_t next = at;
        const std::size_t found = set_bytes(finder, text, at, breaks, next, end, from);
        if (found != none_found)
            return found;
        at = next;
    }
    return size;
}

}  // namespace

std::size_t find_page_start(page_finder& finder, std::span<const unsigned char> text,
                            std::size_t from, const line_feed_counts& counts)
{
    if (finder.folds) {
        finder.at_line_start = false;
        return find_folded_page_start(finder, text, from);
    }
    const std::size_t size = text.size();
    std::size_t at = 0;
    finder.at_line_start = false;
    // Line starts from from on are looked for a byte at a time.
    const std::size_t runs_end = finder.line_starts_too ? std::min(from, size) : size;
    // Set once the page fills within a block from here, so that the bytes
    // up to there go a run at a time without looking for blocks again.
    bool filling = false;
    while (at < size) {
        // Whole runs without a form feed or a Ctrl-Z, by their bits: the
        // line feed that fills the page, and the first byte set after it.
        for (; at + run_size <= runs_end; at += run_size) {
            if (!finder.full && finder.fill && !filling) {
                at = skip_unfilled_blocks(finder, text.first(runs_end), at, counts);
                filling = true;
                if (at + run_size > runs_end)
                    break;
            }
            const run_bits bits = bits_of_run(text.data() + at);
            if (bits.page_or_text_ends != 0)
                break;
            unsigned line_feeds = bits.line_feeds;
            unsigned set = bits.set_on_page;
            for (;;) {
                if (!finder.full) {
                    if (!finder.fill)
                        break;
                    const std::uint64_t needed = *finder.fill - finder.line_feeds;
                    const unsigned count = bits_set(line_feeds);
                    if (count < needed) {
                        finder.line_feeds += count;
                        break;
                    }
                    for (std::uint64_t more = needed; more > 1; --more)
                        line_feeds &= line_feeds - 1;
                    const unsigned after = bits_after(std::countr_zero(line_feeds));
                    finder.line_feeds = *finder.fill;
                    finder.full = true;
                    line_feeds &= after;
                    set &= after;
                }
                if (set == 0)
                    break;
                const auto start = static_cast<std::size_t>(std::countr_zero(set));
                finder.line_feeds = 0;
                filling = false;
                finder.full = false;
                if (at + start >= from)
                    return at + start;
                const unsigned after = bits_after(static_cast<int>(start));
                line_feeds &= after;
                set &= after;
            }
        }
        // The rest of the run, a byte at a time, as the converter reads it.
        for (const std::size_t end = std::min(size, at + run_size); at < end; ++at) {
            if (finder.line_starts_too && at >= from && at > 0 && text[at - 1] == '\n' &&
                !finder.full && finder.line_feeds > 0) {
                finder.at_line_start = true;
                return at;
            }
            const unsigned char c = text[at];
            if (c == 0x1A) {
                finder.text_ended = true;
                return size;
            }
            if (c == '\r')
                continue;
            if (c == '\n') {
                if (!finder.full && finder.fill && ++finder.line_feeds >= *finder.fill)
                    finder.full = true;
                continue;
            }
            if (c != '\f' && !finder.full)
                continue;
            finder.line_feeds = 0;
            finder.full = false;
            filling = false;
            if (at >= from)
                return at;
        }
    }
    return size;
}

}  // namespace quillset
