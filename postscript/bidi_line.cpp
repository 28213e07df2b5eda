#include "postscript/bidi_line.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "postscript/columns.h"

namespace quillset {

namespace {

// Where a line ends: a line feed, a form feed, or a Ctrl-Z, which ends the
// text.
constexpr bool ends_line(unsigned char c) { return c == '\n' || c == '\f' || c == 0x1A; }

// The first byte from from on that ends a line, or text.size().
std::size_t line_end(std::span<const unsigned char> text, std::size_t from)
{
    while (from < text.size() && !ends_line(text[from]))
        ++from;
    return from;
}

// Where the line that holds the byte at lies starts: after the last byte
// in front of it, from from on, that ends a line; from where none does.
std::size_t line_start_before(std::span<const unsigned char> text, std::size_t from, std::size_t at)
{
    while (at > from && !ends_line(text[at - 1]))
        --at;
    return at;
}

// Whether the 64 bytes at text hold one from 80h up, in vector registers of
// 16 bytes, which every processor the program builds for has (SSE2, NEON):
// most of a text that holds none is passed over in a few instructions.
bool holds_upper_byte(const unsigned char* text)
{
    using bytes16 = unsigned char __attribute__((vector_size(16)));
    bytes16 vectors[4];
    std::memcpy(vectors, text, sizeof vectors);
    const bytes16 any = (vectors[0] | vectors[1] | vectors[2] | vectors[3]) & 0x80;
    std::uint64_t words[2];
    std::memcpy(words, &any, sizeof words);
    return (words[0] | words[1]) != 0;
}

// Whether a byte may begin a right-to-left character: D6h-DFh (U+0580 to
// U+07FF), E0h (U+0800 to U+0FFF), E2h (the marks) and EFh (the
// presentation forms); may_begin_right_to_left tells.
constexpr bool may_lead_right_to_left(unsigned char c)
{
    return (c >= 0xD6 && c <= 0xDF) || c == 0xE0 || c == 0xE2 || c == 0xEF;
}

// The bytes of the 64 at text that may begin a right-to-left character, a
// bit each (bit k for text[k]): in vectors of 16 where the processor has
// them, since CJK and Cyrillic text has a byte above 7Fh in nearly every
// block and only a few of its bytes need a closer look.
std::uint64_t right_to_left_leads(const unsigned char* text)
{
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(static_cast<char>(0xD6));
    const __m128i span = _mm_set1_epi8(0xDF - 0xD6);
    for (std::size_t k = 0; k < 4; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * k));
        const __m128i over = _mm_sub_epi8(bytes, first);
        const __m128i in_span = _mm_cmpeq_epi8(_mm_min_epu8(over, span), over);
        const __m128i marks = _mm_or_si128(
            _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xE0))),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xE2))),
                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xEF)))));
        bits |=
            std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(in_span, marks)))}
            << (16 * k);
    }
#else
    for (std::size_t k = 0; k < 64; ++k)
        bits |= std::uint64_t{may_lead_right_to_left(text[k])} << k;
#endif
    return bits;
}

// The first byte from from on that may begin a right-to-left character, or
// text.size(). Text without a byte above 7Fh is passed over 64 bytes at a
// time, and in the rest only the possible first bytes are looked at.
std::size_t next_sign(std::span<const unsigned char> text, std::size_t from)
{
    while (text.size() - from >= 64) {
        if (holds_upper_byte(text.data() + from))
            for (std::uint64_t leads = right_to_left_leads(text.data() + from); leads != 0;
                 leads &= leads - 1) {
                const std::size_t at = from + static_cast<std::size_t>(std::countr_zero(leads));
                if (may_begin_right_to_left(text, at))
                    return at;
            }
        from += 64;
    }
    for (; from < text.size(); ++from)
        if (may_lead_right_to_left(text[from]) && may_begin_right_to_left(text, from))
            return from;
    return from;
}

}  // namespace

bool may_begin_right_to_left(std::span<const unsigned char> text, std::size_t at)
{
    // The bytes after the first as DOS text reads them, past the CRs it
    // drops: -1 past the text's end (the character may go on where more
    // is read; a long line is then looked at again).
    std::size_t next = at + 1;
    auto byte = [&] {
        while (next < text.size() && text[next] == '\r')
            ++next;
        return next < text.size() ? int{text[next++]} : -1;
    };
    auto continues = [](int b) { return b < 0 || (b >= 0x80 && b <= 0xBF); };
    const unsigned char c = text[at];
    const int second = byte();
    if (c >= 0xD7 && c <= 0xDF)
        return continues(second);  // U+05C0 to U+07FF
    if (c == 0xD6)
        return second < 0 || (second >= 0x90 && second <= 0xBF);  // U+0590 up; below, Armenian
    if (c != 0xE0 && c != 0xE2 && c != 0xEF)
        return false;
    const int third = byte();
    if (second < 0)
        return true;
    if (!continues(third))
        return false;
    if (c == 0xE0)
        return second >= 0xA0 && second <= 0xA3;  // U+0800 to U+08FF
    if (c == 0xE2)
        return (second == 0x80 && (third < 0 || third == 0x8F || third == 0xAB || third == 0xAE)) ||
               (second == 0x81 && (third < 0 || third == 0xA7));
    // U+FB00 to U+FDFF and U+FE40 to U+FEFE; not the byte order mark, nor
    // the variation selectors of U+FE00 on.
    return (second >= 0xAC && second <= 0xB7) || second == 0xB9 || second == 0xBA ||
           (second == 0xBB && third != 0xBF);
}

bool may_hold_right_to_left(std::span<const unsigned char> text)
{
    return next_sign(text, 0) != text.size();
}

bidi_look look_for_bidi_lines(std::span<const unsigned char> text, bool line_start)
{
    const std::size_t size = text.size();
    std::size_t at = 0;
    if (!line_start) {
        const std::size_t end = line_end(text, 0);
        if (end == size)
            return {size, false};
        at = end + 1;
    }
    // Invariant: at is a line start, and the lines in front of it need not
    // be left to the byte loop.
    while (at < size) {
        const std::size_t sign = next_sign(text, at);
        const std::size_t start = line_start_before(text, at, sign);
        const std::size_t end = line_end(text, sign);
        if (end == size) {
            // A line whose end is not at hand: one already too long to
            // reorder is not, and the rest are looked at once it is.
            if (size - start > bidi_line_limit)
                return {size, false};
            return {start, true};
        }
        if (end - start <= bidi_line_limit)
            return {start, true};
        at = end + 1;
    }
    return {at, true};
}

bool lay_out_bidi_line(const bidi_library& fribidi, std::span<const char32_t> logical,
                       std::int64_t (*units_of)(char32_t), std::int64_t fold_beyond,
                       bidi_work& work)
{
    const auto count = static_cast<FriBidiStrIndex>(logical.size());
    const std::size_t size = logical.size();
    work.text.assign(logical.begin(), logical.end());
    work.types.resize(size);
    work.brackets.resize(size);
    work.levels.resize(size);
    work.joining.resize(size);
    fribidi.fribidi_get_bidi_types(work.text.data(), count, work.types.data());
    fribidi.fribidi_get_bracket_types(work.text.data(), count, work.types.data(),
                                      work.brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;  // the first strong character's
    if (fribidi.fribidi_get_par_embedding_levels_ex(work.types.data(), work.brackets.data(), count,
                                                    &direction, work.levels.data()) == 0)
        return false;
    // Only the letters of the Arabic block, U+0621 to U+06D3, take joined
    // forms: a line without one (Hebrew) is mirrored alone.
    if (std::ranges::any_of(logical, [](char32_t c) { return c >= 0x0600 && c <= 0x06FF; })) {
        fribidi.fribidi_get_joining_types(work.text.data(), count, work.joining.data());
        fribidi.fribidi_join_arabic(work.types.data(), count, work.levels.data(),
                                    work.joining.data());
        fribidi.fribidi_shape(FRIBIDI_FLAG_SHAPE_MIRRORING | FRIBIDI_FLAGS_ARABIC,
                              work.levels.data(), count, work.joining.data(), work.text.data());
    } else {
        fribidi.fribidi_shape(FRIBIDI_FLAG_SHAPE_MIRRORING, work.levels.data(), count, nullptr,
                              work.text.data());
    }

    // Folded in the order the line is read, at the widths of the shaped
    // characters, which are the ones shown.
    bidi_layout& layout = work.layout;
    layout.piece_ends.clear();
    layout.piece_units.clear();
    layout.right_to_left = FRIBIDI_IS_RTL(direction);
    std::int64_t units = 0;
    for (std::size_t at = 0; at < size; ++at) {
        const std::int64_t width = units_of(work.text[at]);
        if (folds_before(units, width, fold_beyond)) {
            layout.piece_ends.push_back(at);
            layout.piece_units.push_back(units);
            units = 0;
        }
        units += width;
    }
    layout.piece_ends.push_back(size);
    layout.piece_units.push_back(units);

    std::size_t start = 0;
    for (std::size_t end : layout.piece_ends) {
        if (end > start &&
            fribidi.fribidi_reorder_line(FRIBIDI_FLAG_REORDER_NSM, work.types.data(),
                                         static_cast<FriBidiStrIndex>(end - start),
                                         static_cast<FriBidiStrIndex>(start), direction,
                                         work.levels.data(), work.text.data(), nullptr) == 0)
            return false;
        start = end;
    }
    layout.shown.assign(work.text.begin(), work.text.end());
    return true;
}

}  // namespace quillset
