// How a job shows the characters of a UTF-8 text that neither of its 8-bit
// fonts has: from the deck of the system's glyphs (postscript/glyph_deck.h),
// as "?" where no font here has one, or as nothing at all (the characters
// that only join or select others). It also counts their columns as a
// terminal does. The byte loop and the block pass share one, so that a text
// comes out the same whichever of them takes a character.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "postscript/glyph_deck.h"
#include "postscript/glyphs.h"

namespace quillset {

// What a character of no 8-bit font takes on the line and prints as.
enum class extra_kind : unsigned char {
    unknown,  // not yet looked up: the byte loop looks it up
    deck,     // a glyph of the deck
    missing,  // "?", counted, for want of a glyph
    blank,    // nothing: no column, no glyph, not counted
};

struct extra_glyph {
    extra_kind kind = extra_kind::unknown;
    int columns = 1;  // 0 for a combining mark, which goes on the character before
    deck_code code;   // for deck
};

// The columns a character of no 8-bit font takes as a terminal counts them
// (utf8proc's width): 2 for East Asian wide and fullwidth characters and
// wide emoji, 0 for a combining mark, 1 for the rest; and whether it prints
// nothing at all (the default ignorables: ZWJ, ZWNJ, variation selectors, a
// byte order mark).
int extra_columns(char32_t code_point);
bool prints_nothing(char32_t code_point);

// Whether two decks have given the same codes to the same characters: a
// missing deck is an empty one.
bool same_deck(const glyph_deck* a, const glyph_deck* b);

// What the finder of a threaded job has looked at of the characters, for
// its guess of the deck: each character is looked up once. The readers of
// the text look over their chunks with it too, on their threads, while the
// finder adds to it: each word is atomic, and a bit once set stays set.
struct deck_guess {
    std::vector<std::atomic<std::uint64_t>> seen;  // a bit by code point
    // The same by a character's first two bytes, for the quick look over
    // the text (postscript/job_deck.cpp).
    std::vector<std::atomic<std::uint64_t>> by_first_two;
};

// Makes the guess's tables, of nothing looked at yet, where the first
// deck_after has not made them. Throws std::bad_alloc.
void start_guess(deck_guess& guess);

// How far from its start text holds nothing that would change the guess as
// it stands: to the first character above 7Fh it has not looked at, or to
// where the last 66 bytes start. Safe on another thread while deck_after
// adds to the guess: what the guess passes now, it passes from then on.
std::size_t seen_up_to(const deck_guess& guess, std::span<const unsigned char> text);

// The deck that UTF-8 text leaves, read after a text that left before: the
// codes the converter gives as it shows text, as far as text alone tells
// (a character with a CR inside is not seen). A guess, which the sender
// holds to the true reading. The characters that begin in text from
// passed_from up to passed_to are taken to be ones that seen_up_to has
// passed already, with this guess as it stood then, and are passed over.
std::shared_ptr<const glyph_deck> deck_after(std::shared_ptr<const glyph_deck> before,
                                             std::span<const unsigned char> text, deck_guess& guess,
                                             std::size_t passed_from = 0,
                                             std::size_t passed_to = 0);

class job_deck {
public:
    // Starts a part of a job set at point_size from the deck the text
    // before it left (null: none yet). What the part before looked up is
    // kept where it started from the same deck and gave no code.
    void start(std::shared_ptr<const glyph_deck> from, std::int16_t point_size);

    // An entry of the table: the kind in the top two bits, the columns in
    // the next two and the deck's font and code in the twelve below.
    static extra_glyph unpacked(std::uint16_t entry)
    {
        return {static_cast<extra_kind>(entry >> 14),
                (entry >> 12) & 3,
                {(entry >> 8) & 0xF, static_cast<unsigned char>(entry & 0xFF)}};
    }
    // The table by code point, for the block pass's quick way: as far as
    // the highest character looked up in the part (table_size() entries).
    const std::uint16_t* table() const { return table_.data(); }
    char32_t table_size() const { return static_cast<char32_t>(table_.size()); }

    // What the character is, if it has been looked up in this part.
    extra_glyph known(char32_t code_point) const
    {
        if (code_point < table_limit)
            return code_point < table_.size() ? unpacked(table_[code_point]) : extra_glyph{};
        auto found = far_.find(code_point);
        return found == far_.end() ? extra_glyph{} : unpacked(found->second);
    }

    // Looks the character up as far as it can without the system's fonts
    // (in the deck, or where the deck is full): unknown where they are to be
    // asked.
    extra_glyph look_up_at_hand(char32_t code_point);

    // Looks the character up, in the system's fonts where the deck has not
    // got it; for a new code of the deck, definition is what must go into
    // the job, outside any string, before it is shown.
    extra_glyph look_up(char32_t code_point, std::string& definition);

    // The deck font open in the job's strings, if one is: a run of deck
    // characters stays in it, and it is closed (the font in use selected
    // again) before anything else is shown.
    //
    // A deck character comes to some 4 bytes of the text and is shown in
    // one of up to 16 fonts, which a run of them hops between; the changes
    // are short procedures, defined with each deck font, so that they cost
    // a few bytes each: ") Q0o (" opens deck font 0 (it shows the string so
    // far and keeps the font in use on the operand stack), ") Q1s (" changes
    // to font 1 and ") Qc (" selects the kept font again.
    std::optional<int> open;
    // The change into deck font font from the strings as they stand, and
    // the one back to the font in use.
    std::string_view change_to(int font) const
    {
        return open ? switches_[static_cast<std::size_t>(font)]
                    : openings_[static_cast<std::size_t>(font)];
    }
    static constexpr std::string_view closing = ") Qc (";
    // The same changes for the block pass's quick way, eight bytes each
    // (the longest is ") Q15o ("), of which size count: the openings of the
    // fonts in order, then the changes to them from another.
    struct change_bytes {
        char bytes[8];
        std::uint32_t size;
    };
    const change_bytes* changes() const { return changes_.data(); }
    int fonts() const { return static_cast<int>(openings_.size()); }
    // What follows a glyph's definition (deck_definition) to show it in
    // font: the procedures of a new font, and a string opened in it.
    std::string after_definition(deck_code where) const;

    // The deck as the part leaves it, for the reading after it: null where
    // no code has been given. It is shared from here on, and copied again
    // where the part gives another code.
    std::shared_ptr<const glyph_deck> take_snapshot();

    // The characters shown as "?" for want of a glyph, and the first of them.
    std::uint64_t missing = 0;
    char32_t first_missing = 0;
    void count_missing(char32_t code_point, std::uint64_t count = 1)
    {
        if (missing == 0)
            first_missing = code_point;
        missing += count;
    }

private:
    // Characters below this are looked up in table_, which grows in steps
    // of 4096 as far as they go, the rest in far_.
    static constexpr char32_t table_limit = 0x30000;
    static std::uint16_t packed(const extra_glyph& glyph);
    void remember(char32_t code_point, const extra_glyph& glyph);

    // The deck as the part found it, and the part's own copy once it gives
    // a code.
    const glyph_deck& deck() const { return own_ ? *own_ : *base_; }
    std::shared_ptr<const glyph_deck> base_;
    std::optional<glyph_deck> own_;
    std::vector<std::uint16_t> table_;  // by code point: 0 unknown
    std::vector<char32_t> touched_;     // the entries of table_ set
    std::unordered_map<char32_t, std::uint16_t> far_;
    std::vector<std::string> openings_;  // by font
    std::vector<std::string> switches_;
    std::vector<change_bytes> changes_;
    std::int16_t point_size_ = 0;
};

}  // namespace quillset
