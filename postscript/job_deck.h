// How a job shows the characters of a UTF-8 text that neither of its 8-bit
// fonts has: from the deck of the system's glyphs (postscript/glyph_deck.h),
// as "?" where no font here has one, or as nothing at all (the characters
// that only join or select others). It also counts their columns as a
// terminal does. The byte loop and the block pass share one, so that a text
// comes out the same whichever of them takes a character.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

class job_deck {
public:
    // Starts a part of a job set at point_size in font_name (the font in use
    // before the font program) from the deck the text before it left (null:
    // none yet).
    void start(const glyph_deck* from, std::string_view font_name, std::int16_t point_size);

    // What the character is, if it has been looked up in this part.
    extra_glyph known(char32_t code_point) const
    {
        if (code_point < table_size) {
            if (table_.empty())
                return {};
            return unpacked(table_[code_point]);
        }
        auto found = far_.find(code_point);
        return found == far_.end() ? extra_glyph{} : unpacked(found->second);
    }

    // Looks the character up, in the system's fonts where the deck has not
    // got it; for a new code of the deck, definition is what must go into
    // the job, outside any string, before it is shown.
    extra_glyph look_up(char32_t code_point, std::string& definition);

    // The deck font open in the job's strings, if one is: a run of deck
    // characters stays in it, and it is closed (the font in use selected
    // again) before anything else is shown.
    std::optional<int> open;
    // The change into deck font font, and back to the font in use.
    const std::string& opening(int font);
    const std::string& closing(std::optional<shown_font> in_use) const
    {
        return in_use ? closing_[1 + static_cast<int>(*in_use)] : closing_[0];
    }

    // The deck as the part leaves it, for the reading after it: null where
    // no code has been given.
    std::shared_ptr<const glyph_deck> snapshot() const;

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
    static constexpr char32_t table_size = 0x30000;
    static std::uint16_t packed(const extra_glyph& glyph);
    static extra_glyph unpacked(std::uint16_t entry);
    void remember(char32_t code_point, const extra_glyph& glyph);

    glyph_deck deck_;
    std::vector<std::uint16_t> table_;  // by code point, once needed: 0 unknown
    std::vector<char32_t> touched_;     // the entries of table_ set
    std::unordered_map<char32_t, std::uint16_t> far_;
    std::vector<std::string> openings_;
    std::string closing_[3];  // to the job's font, cp437, latin1
    std::int16_t point_size_ = 0;
};

}  // namespace quillset
