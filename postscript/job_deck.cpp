#include "postscript/job_deck.h"

#include <utf8proc.h>

#include "postscript/font_setup.h"
#include "postscript/fragments.h"
#include "postscript/system_fonts.h"

namespace quillset {

int extra_columns(char32_t code_point)
{
    const auto c = static_cast<utf8proc_int32_t>(code_point);
    const utf8proc_property_t* property = utf8proc_get_property(c);
    if (property->category == UTF8PROC_CATEGORY_MN || property->category == UTF8PROC_CATEGORY_ME)
        return 0;
    return utf8proc_charwidth(c) >= 2 ? 2 : 1;
}

bool prints_nothing(char32_t code_point)
{
    return utf8proc_get_property(static_cast<utf8proc_int32_t>(code_point))->ignorable;
}

bool same_deck(const glyph_deck* a, const glyph_deck* b)
{
    const bool a_empty = a == nullptr || a->given == 0;
    const bool b_empty = b == nullptr || b->given == 0;
    if (a_empty || b_empty)
        return a_empty == b_empty;
    return a->max_fonts == b->max_fonts && a->given == b->given && a->codes == b->codes;
}

void job_deck::start(const glyph_deck* from, std::string_view font_name, std::int16_t point_size)
{
    deck_ = from != nullptr ? *from : glyph_deck{};
    for (char32_t code_point : touched_)
        table_[code_point] = 0;
    touched_.clear();
    far_.clear();
    open.reset();
    missing = 0;
    first_missing = 0;
    if (point_size_ != point_size || closing_[0].empty()) {
        point_size_ = point_size;
        openings_.clear();
        closing_[0] = ") show " + font_selection(font_name, point_size) + " (";
        closing_[1] = font_switch(point_size, shown_font::cp437);
        closing_[2] = font_switch(point_size, shown_font::latin1);
    }
}

// An entry: the kind in the top two bits, the columns in the next two and
// the deck's font and code in the twelve below.
std::uint16_t job_deck::packed(const extra_glyph& glyph)
{
    return static_cast<std::uint16_t>(
        static_cast<unsigned>(glyph.kind) << 14 | static_cast<unsigned>(glyph.columns) << 12 |
        static_cast<unsigned>(glyph.code.font) << 8 | glyph.code.code);
}

extra_glyph job_deck::unpacked(std::uint16_t entry)
{
    return {static_cast<extra_kind>(entry >> 14),
            (entry >> 12) & 3,
            {(entry >> 8) & 0xF, static_cast<unsigned char>(entry & 0xFF)}};
}

void job_deck::remember(char32_t code_point, const extra_glyph& glyph)
{
    if (code_point >= table_size) {
        far_[code_point] = packed(glyph);
        return;
    }
    if (table_.empty())
        table_.assign(table_size, 0);
    table_[code_point] = packed(glyph);
    touched_.push_back(code_point);
}

extra_glyph job_deck::look_up(char32_t code_point, std::string& definition)
{
    extra_glyph glyph = known(code_point);
    if (glyph.kind != extra_kind::unknown)
        return glyph;
    glyph.columns = extra_columns(code_point);
    if (prints_nothing(code_point)) {
        glyph = {extra_kind::blank, 0, {}};
    } else if (std::optional<deck_code> given = deck_code_of(deck_, code_point)) {
        glyph.kind = extra_kind::deck;
        glyph.code = *given;
    } else {
        glyph.kind = extra_kind::missing;
        // The system's fonts are asked only where the deck has room: a full
        // deck never loads them.
        if (deck_.given < deck_.max_fonts * deck_font_size) {
            const system_glyph found = find_system_glyph(code_point, glyph.columns);
            if (found.status == system_glyph_status::found) {
                glyph.kind = extra_kind::deck;
                glyph.code = *add_to_deck(deck_, code_point);
                definition = deck_definition(glyph.code, found.procedure);
            }
        }
    }
    remember(code_point, glyph);
    return glyph;
}

const std::string& job_deck::opening(int font)
{
    while (static_cast<int>(openings_.size()) <= font)
        openings_.push_back(deck_font_switch(point_size_, static_cast<int>(openings_.size())));
    return openings_[static_cast<std::size_t>(font)];
}

std::shared_ptr<const glyph_deck> job_deck::snapshot() const
{
    if (deck_.given == 0)
        return nullptr;
    return std::make_shared<const glyph_deck>(deck_);
}

}  // namespace quillset
