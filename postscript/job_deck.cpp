#include "postscript/job_deck.h"

#include <utf8proc.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "os/shared_library.h"
#include "postscript/glyph_sources.h"
#include "postscript/utf8.h"

namespace quillset {

namespace {

// utf8proc, loaded on the first character that neither 8-bit font has
// rather than linked: a job of ASCII, code page 437 or Latin-1 never needs
// it, and start-up does not pay for it. Its header gives the types alone.
struct width_functions {
    decltype(&::utf8proc_get_property) get_property;
    decltype(&::utf8proc_charwidth) charwidth;
};

// The functions, or null where the library cannot be loaded: every such
// character is then one column wide, and none prints nothing.
const width_functions* width_library()
{
    static const width_functions* const loaded = []() -> const width_functions* {
        static width_functions functions{};
        shared_library utf8proc;
        std::string why;
        if (!utf8proc.open({"libutf8proc.so.2"}, why) ||
            !utf8proc.find("utf8proc_get_property", functions.get_property, why) ||
            !utf8proc.find("utf8proc_charwidth", functions.charwidth, why))
            return nullptr;
        utf8proc.keep();
        return &functions;
    }();
    return loaded;
}

}  // namespace

int extra_columns(char32_t code_point)
{
    const width_functions* utf8proc = width_library();
    if (utf8proc == nullptr)
        return 1;
    const auto c = static_cast<utf8proc_int32_t>(code_point);
    const utf8proc_property_t* property = utf8proc->get_property(c);
    if (property->category == UTF8PROC_CATEGORY_MN || property->category == UTF8PROC_CATEGORY_ME)
        return 0;
    return utf8proc->charwidth(c) >= 2 ? 2 : 1;
}

bool prints_nothing(char32_t code_point)
{
    const width_functions* utf8proc = width_library();
    return utf8proc != nullptr &&
           utf8proc->get_property(static_cast<utf8proc_int32_t>(code_point))->ignorable;
}

bool same_deck(const glyph_deck* a, const glyph_deck* b)
{
    if (a == b)
        return true;
    const bool a_empty = a == nullptr || a->given == 0;
    const bool b_empty = b == nullptr || b->given == 0;
    if (a_empty || b_empty)
        return a_empty == b_empty;
    return a->max_fonts == b->max_fonts && a->given == b->given && a->codes == b->codes;
}

namespace {

// The code points the guess keeps a bit for: all of them.
constexpr char32_t code_point_count = 0x110000;

// The guess's quick look goes over a text a block of this many bytes at a
// time, each a bit of a 64-bit mask.
constexpr std::size_t block_bytes = 64;

// by_first_two is by the first two bytes of a character, its lead byte less
// C0h times 256 plus the byte after it: for a character of two bytes all
// ones once it has been looked at, and for one of three a bit for the low
// six bits of its third byte. Two bytes that begin no character whole, which
// changes no guess, are all ones from the start, so that a stray byte above
// 7Fh is passed too. A character of four bytes is looked up in seen.
std::size_t first_two_index(unsigned char lead, unsigned char second)
{
    return static_cast<std::size_t>(lead & 0x3F) << 8 | second;
}

// The guess's words, read and set by the finder and read by the readers:
// each is only ever set, by the one finder, so the order in which others
// see them does not matter.
std::uint64_t word_of(const std::atomic<std::uint64_t>& word)
{
    return word.load(std::memory_order_relaxed);
}

void set_bits(std::atomic<std::uint64_t>& word, std::uint64_t bits)
{
    word.store(word_of(word) | bits, std::memory_order_relaxed);
}

bool has_seen(const deck_guess& guess, char32_t code_point)
{
    return (word_of(guess.seen[code_point / 64]) >> (code_point % 64) & 1) != 0;
}

// Whether the guess has looked at the character yet; it has from here on.
bool first_look(deck_guess& guess, char32_t code_point)
{
    if (has_seen(guess, code_point))
        return false;
    set_bits(guess.seen[code_point / 64], std::uint64_t{1} << (code_point % 64));
    const utf8_bytes bytes = utf8_encoded(code_point);
    std::atomic<std::uint64_t>& quick =
        guess.by_first_two[first_two_index(bytes.bytes[0], bytes.bytes[1])];
    if (bytes.count == 2)
        set_bits(quick, ~std::uint64_t{0});
    else if (bytes.count == 3)
        set_bits(quick, std::uint64_t{1} << (bytes.bytes[2] & 0x3F));
    return true;
}

// Whether what the lead byte at lead begins, with three bytes after it at
// hand, changes no guess: a character looked at already, or bytes of none.
bool seen_at(const deck_guess& guess, const std::atomic<std::uint64_t>* by_first_two,
             const unsigned char* lead)
{
    if (lead[0] < 0xF0)
        return (word_of(by_first_two[first_two_index(lead[0], lead[1])]) >> (lead[2] & 0x3F) & 1) !=
               0;
    const utf8_char read = decode_utf8(lead);
    return read.length == 0 || has_seen(guess, read.code_point);
}

// The lead bytes (11xxxxxx) of eight bytes, as the low bits of a byte.
std::uint64_t lead_bytes_of(const unsigned char* bytes)
{
    std::uint64_t eight;
    std::memcpy(&eight, bytes, 8);
    if constexpr (std::endian::native == std::endian::big)
        eight = __builtin_bswap64(eight);
    // The top bit of each byte where its top two are set, gathered by the
    // multiplication into the top byte, the first byte lowest.
    const std::uint64_t leads = eight & eight << 1 & 0x8080808080808080;
    return (leads >> 7) * 0x0102040810204080 >> 56;
}

// Passes over what changes no guess from at, a block at a time while a
// character of four bytes fits: returns where the first other character
// starts, or where the blocks end. Once a text has shown its characters,
// this is all the guess does, over the whole text on the one thread that
// hands the parts out. Every character above 7Fh that the guess reads
// begins at a lead byte, and every lead byte begins a character or bytes
// of none (the bytes inside a character carry it on): so it looks at each
// lead byte on its own, a mask of them at a time, without a branch on the
// length of a character, and never at ASCII.
std::size_t past_seen(const deck_guess& guess, std::span<const unsigned char> text, std::size_t at)
{
    const std::atomic<std::uint64_t>* by_first_two = guess.by_first_two.data();
    for (; text.size() - at >= block_bytes + 3; at += block_bytes) {
        std::uint64_t leads = 0;
        for (std::size_t word = 0; word < block_bytes / 8; ++word)
            leads |= lead_bytes_of(&text[at + 8 * word]) << (8 * word);
        for (; leads != 0; leads &= leads - 1) {
            const std::size_t lead = at + static_cast<std::size_t>(std::countr_zero(leads));
            if (!seen_at(guess, by_first_two, &text[lead]))
                return lead;
        }
    }
    return at;
}

}  // namespace

void start_guess(deck_guess& guess)
{
    if (!guess.seen.empty())
        return;
    guess.by_first_two = std::vector<std::atomic<std::uint64_t>>(std::size_t{64} * 256);
    for (unsigned lead = 0xC0; lead <= 0xFF; ++lead) {
        const utf8_lead form = utf8_lead_of(static_cast<unsigned char>(lead));
        for (unsigned second = 0; second <= 0xFF; ++second)
            if (form.length == 0 || !fits_second(form, static_cast<unsigned char>(second)))
                set_bits(guess.by_first_two[first_two_index(static_cast<unsigned char>(lead),
                                                            static_cast<unsigned char>(second))],
                         ~std::uint64_t{0});
    }
    guess.seen = std::vector<std::atomic<std::uint64_t>>(code_point_count / 64);
}

std::size_t seen_up_to(const deck_guess& guess, std::span<const unsigned char> text)
{
    return past_seen(guess, text, 0);
}

std::shared_ptr<const glyph_deck> deck_after(std::shared_ptr<const glyph_deck> before,
                                             std::span<const unsigned char> text, deck_guess& guess,
                                             std::size_t passed_from, std::size_t passed_to)
{
    start_guess(guess);
    std::optional<glyph_deck> deck;  // a copy, once a code is given
    passed_to = std::min(passed_to, text.size());
    for (std::size_t at = 0;;) {
        at = past_seen(guess, text, at >= passed_from && at < passed_to ? passed_to : at);
        if (at == text.size())
            break;
        if (text[at] < 0x80) {
            ++at;
            continue;
        }
        const utf8_lead form = utf8_lead_of(text[at]);
        const utf8_char read =
            form.length == 0 || text.size() - at < static_cast<std::size_t>(form.length)
                ? utf8_char{}
                : decode_utf8(&text[at]);
        if (read.length == 0) {
            ++at;
            continue;
        }
        at += static_cast<std::size_t>(read.length);
        const char32_t code_point = read.code_point;
        if (!first_look(guess, code_point) || font_code_for(code_point) ||
            prints_nothing(code_point))
            continue;
        // Not a copy of the deck, as a conditional expression of it and an
        // empty one would be, for each character.
        const glyph_deck* now = deck ? &*deck : before.get();
        if (now != nullptr && now->given >= now->max_fonts * deck_font_size)
            break;
        if (find_glyph(code_point, extra_columns(code_point)).status != system_glyph_status::found)
            continue;
        if (!deck)
            deck = before ? *before : glyph_deck{};
        add_to_deck(*deck, code_point);
    }
    if (!deck)
        return before;
    return std::make_shared<const glyph_deck>(std::move(*deck));
}

void job_deck::start(std::shared_ptr<const glyph_deck> from, std::int16_t point_size)
{
    static const auto empty = std::make_shared<const glyph_deck>();
    if (from == nullptr)
        from = empty;
    // What the part before found of its characters holds for this one where
    // it starts from the very deck that one started from and left: a deck
    // is never changed once shared, so each character would be found the
    // same again. A threaded job's parts mostly do, once its characters
    // have been seen, and the converter of each need not look up again the
    // characters of its part (9 % of its instructions in UTF-8).
    const bool same_deck_as_before = from == base_ && !own_ && point_size == point_size_;
    base_ = std::move(from);
    own_.reset();
    if (!same_deck_as_before) {
        for (char32_t code_point : touched_)
            table_[code_point] = 0;
        touched_.clear();
        far_.clear();
    }
    open.reset();
    missing = 0;
    first_missing = 0;
    point_size_ = point_size;
    if (openings_.empty()) {
        for (int font = 0; font < base_->max_fonts; ++font) {
            const std::string name = deck_font_name(font);
            openings_.push_back(") " + name + "o (");
            switches_.push_back(") " + name + "s (");
        }
        for (const auto* changes : {&openings_, &switches_}) {
            for (const std::string& change : *changes) {
                change_bytes bytes{};
                change.copy(bytes.bytes, sizeof bytes.bytes);
                bytes.size = static_cast<std::uint32_t>(change.size());
                changes_.push_back(bytes);
            }
        }
    }
}

std::string job_deck::after_definition(deck_code where) const
{
    std::string text;
    if (where.code == 0) {
        // The font at the job's size, and the changes to it.
        const std::string name = deck_font_name(where.font);
        text += "/" + name + "f /" + name + " findfont " + std::to_string(point_size_) +
                " scalefont def\n\r/" + name + "o {show currentfont " + name +
                "f setfont} bind def /" + name + "s {show " + name + "f setfont} bind def\n\r";
        if (where.font == 0)
            text += "/Qc {show setfont} bind def\n\r";
    }
    if (open != where.font)
        text += std::string(open ? "" : "currentfont ") + deck_font_name(where.font) + "f setfont ";
    return text + "(";
}

// The table's entry for glyph, as unpacked reads it.
std::uint16_t job_deck::packed(const extra_glyph& glyph)
{
    return static_cast<std::uint16_t>(
        static_cast<unsigned>(glyph.kind) << 14 | static_cast<unsigned>(glyph.columns) << 12 |
        static_cast<unsigned>(glyph.code.font) << 8 | glyph.code.code);
}

void job_deck::remember(char32_t code_point, const extra_glyph& glyph)
{
    if (code_point >= table_limit) {
        far_[code_point] = packed(glyph);
        return;
    }
    if (code_point >= table_.size())
        table_.resize((code_point | 0xFFF) + 1, 0);
    table_[code_point] = packed(glyph);
    touched_.push_back(code_point);
}

extra_glyph job_deck::look_up_at_hand(char32_t code_point)
{
    extra_glyph glyph = known(code_point);
    if (glyph.kind != extra_kind::unknown)
        return glyph;
    glyph.columns = extra_columns(code_point);
    if (prints_nothing(code_point)) {
        glyph = {extra_kind::blank, 0, {}};
    } else if (std::optional<deck_code> given = deck_code_of(deck(), code_point)) {
        glyph.kind = extra_kind::deck;
        glyph.code = *given;
    } else if (deck().given >= deck().max_fonts * deck_font_size) {
        // The system's fonts are asked only where the deck has room: a full
        // deck never loads them.
        glyph.kind = extra_kind::missing;
    } else {
        return {};
    }
    remember(code_point, glyph);
    return glyph;
}

extra_glyph job_deck::look_up(char32_t code_point, std::string& definition)
{
    extra_glyph glyph = look_up_at_hand(code_point);
    if (glyph.kind != extra_kind::unknown)
        return glyph;
    glyph.columns = extra_columns(code_point);
    glyph.kind = extra_kind::missing;
    const system_glyph found = find_glyph(code_point, glyph.columns);
    if (found.status == system_glyph_status::found) {
        glyph.kind = extra_kind::deck;
        // The deck the part started from is shared: copied once it changes.
        if (!own_)
            own_ = *base_;
        glyph.code = *add_to_deck(*own_, code_point);
        definition = deck_definition(glyph.code, found.procedure);
    }
    remember(code_point, glyph);
    return glyph;
}

std::shared_ptr<const glyph_deck> job_deck::take_snapshot()
{
    if (deck().given == 0)
        return nullptr;
    if (own_) {
        base_ = std::make_shared<const glyph_deck>(std::move(*own_));
        own_.reset();
    }
    return base_;
}

}  // namespace quillset
