// The table of a job's ready fragments: everything the block pass copies
// into the job, formatted once and then only copied, a slot each.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "postscript/block_scan.h"
#include "postscript/fragments.h"
#include "postscript/glyphs.h"
#include "postscript/job_deck.h"
#include "postscript/page.h"

namespace quillset {

// The block pass copies every fragment as a whole slot of this many bytes,
// whatever its size, which takes no branch on the size: every fragment it
// copies is at most this long (checked below), and the table has this much
// room behind the last.
inline constexpr std::size_t slot_size = 48;

// The block pass has the tab stop fragments ready for tabs up to this column.
inline constexpr std::int64_t most_tab_columns = 256;
inline constexpr int most_columns_between_stops = 80;

// The longest fragments the block pass copies fit in a slot: a line break
// with three six-character numbers, a tab's fragment with its byte, and the
// fragment of the farthest tab stop ready; a page start with a form feed's
// byte fits in two, as does a change of font (at most 50 bytes).
inline constexpr std::int16_t longest_number = INT16_MIN;
static_assert(line_break_fragment(longest_number, longest_number).size <= slot_size);
static_assert(numbered_line_break_fragment(longest_number).size <= slot_size);
static_assert(marked_fold_fragment(longest_number, longest_number).size <= slot_size);
static_assert(tab_fragment(longest_number).size + 4 <= slot_size);
static_assert(tab_stop_fragment(longest_number, longest_number,
                                most_tab_columns + most_columns_between_stops)
                  .size <= slot_size);
static_assert(page_start_fragment(longest_number).size + 4 <= 2 * slot_size);
static_assert(
    page_start_fragment({longest_number, longest_number, 0, false, 0, longest_number, true}).size +
        4 <=
    2 * slot_size);

// A fragment as the block pass copies it: slot_size bytes (two slots for a
// page start or a change of font) from offset in the table, of which the
// first size count.
struct ready_fragment {
    std::uint32_t offset;
    std::uint32_t size;
};

// A tab's move to the next tab stop, as the block pass takes it: the
// fragment, and the width of the line at the stop.
struct tab_move {
    ready_fragment fragment;
    std::int64_t units;
    bool ends_block_pass;  // left to the byte loop
};

// What the block pass's quick loop does with a byte it patches: copies a
// slot (the line feed's is picked by the line) and widens the line by
// units, or leaves the byte to the walk, the slower way that takes all.
struct byte_action {
    ready_fragment fragment;
    std::int64_t units;
    bool walks;
};

// Where the block pass shows a UTF-8 character: as code in a font, or as
// "?" in the font in use for want of a glyph.
enum class utf_8_place { in_font, without_glyph };
struct utf_8_glyph {
    utf_8_place place;
    font_code code;
};

// What the block pass does with the bytes above 7Fh: leaves them to the
// byte loop, escapes them as any other byte (code page 437 and Latin-1 once
// the fonts are set up), or reads them as UTF-8 in the font in use.
enum class upper_bytes { left, escaped, utf_8 };

// The fragments that come again and again in a job with the same bytes,
// formatted once and then only copied: the tab's, the page start's, the
// moves to the tab stops up to most_tab_columns, and the line break's of
// each line of a page, whose numbers depend on nothing but the line and the
// point size, and the page as each line feed leaves it. Lines are ready from
// the first to blank_lines past the one whose line feed fills the page (the
// blank lines of a full page, which start no new page), or to the
// thousandth; each is formatted the first time it is asked for, so that a
// short job formats no more than it uses.
//
// All of them lie in one table, the slots: the octal escapes, then the tab's
// fragment and "\\011", then the page start and "\\014" in two slots, then
// the changes to each font in two each (filled once the text turns out to
// be UTF-8), then a slot for each tab stop, then one for each line.
class job_fragments {
public:
    // For a job whose pages each start as page does, with tab stops every
    // tab_columns (0: none).
    job_fragments(const page_state& page, int tab_columns);

    // Whether the block pass leaves the bytes above 7Fh to the byte loop,
    // where they are read in the text's character set; once the fonts are
    // set up for a text whose bytes are its characters (code page 437,
    // Latin-1), they are escaped as any other byte.
    void leave_upper_bytes(bool left);
    // From here on the block pass reads UTF-8 and shows the characters that
    // font, now in use, has, the font's others too and "?" for those without
    // a glyph; before the font program (no font), only those "?".
    void read_utf_8_in(std::optional<shown_font> font);
    // The font in use for UTF-8 text; the block pass changes it where a
    // character needs the other, with the fragment that switches to it.
    std::optional<shown_font> utf_8_font() const { return utf_8_font_; }
    void switch_utf_8_font(shown_font font) { utf_8_font_ = font; }
    ready_fragment font_switch_slot(shown_font to) const
    {
        return {static_cast<std::uint32_t>(switch_offset(to)),
                switch_sizes_[static_cast<std::size_t>(to)]};
    }
    upper_bytes upper() const { return upper_; }
    const byte_action* byte_actions() const { return actions_.data(); }
    // The pages that the job's page starts have ended, counted by both
    // ways of setting the text, so that a job cut short can say on which
    // page it was.
    std::uint64_t& pages_ended() { return pages_ended_; }

    std::string_view tab() const { return {&slots_[tab_offset], tab_size_}; }
    std::size_t lines() const { return pages_.size() - 1; }
    // Formats the line breaks of the lines before line (up to lines()).
    void prepare(std::size_t line)
    {
        if (std::min(line, lines()) > formatted_)
            format_lines(std::min(line, lines()));
    }
    // The line break that ends line (0 the first) of a page at a line
    // feed, and at a fold, once prepared.
    std::string_view line_break(std::size_t line) const
    {
        return {&slots_[line_breaks_[line].offset], line_breaks_[line].size};
    }
    std::string_view fold_break(std::size_t line) const
    {
        return {&slots_[fold_breaks()[line].offset], fold_breaks()[line].size};
    }
    // The page after line_feeds line feeds from its top (up to lines()).
    const page_state& page_at(std::size_t line_feeds) const { return pages_[line_feeds]; }
    // How many line feeds fill the page; more than lines() where none does.
    std::size_t full_at() const { return full_at_; }

    // For the block pass: the slots, with slot_size bytes readable from the
    // offset of each fragment (twice that from the page start's); the line
    // breaks by line, once prepared, the tab's fragment with its byte, and
    // the page start, which a form feed's byte may follow.
    const char* slots() const { return slots_.get(); }
    const ready_fragment* line_break_slots() const { return line_breaks_.data(); }
    // The longest of the line feeds' line breaks prepared so far that end
    // the lines of a page before it is full.
    std::size_t longest_page_line_break() const { return longest_page_line_break_; }
    // Where the pages number their lines or mark folds, a fold's line break
    // is not a line feed's, and has slots of its own; else they are the
    // same.
    const ready_fragment* fold_break_slots() const { return fold_breaks(); }
    ready_fragment tab_slot() const
    {
        return {tab_offset, static_cast<std::uint32_t>(tab_size_ + 4)};
    }
    ready_fragment page_start_slot() const { return {page_start_offset, page_start_size_}; }
    // What a tab does with tab stops, by the column it is in; the last
    // stands for every column further on, and ends the block pass.
    std::span<const tab_move> tab_moves() const { return tab_moves_; }
    // Where UTF-8 character code_point is shown, once read_utf_8_in has
    // run. Neither font has a character from U+3000 on (CJK, Hangul):
    // those are looked up in no table.
    utf_8_glyph utf_8_code(char32_t code_point)
    {
        if (code_point >= utf_8_table_size)
            return {utf_8_place::without_glyph, {}};
        std::uint16_t& known = utf_8_codes_[code_point];
        if (known == 0)
            known = look_up(code_point);
        if (known == no_glyph)
            return {utf_8_place::without_glyph, {}};
        return {
            utf_8_place::in_font,
            {static_cast<shown_font>((known >> 8) & 1), static_cast<unsigned char>(known & 0xFF)}};
    }
    // The characters that neither 8-bit font has, for the byte loop and the
    // block pass alike.
    job_deck& deck() { return deck_; }
    const job_deck& deck() const { return deck_; }

    // Counts a character shown as "?" in the block pass, for want of a
    // glyph; hands over the count so far and starts it again.
    void count_without_glyph(std::size_t count = 1) { without_glyph_ += count; }
    std::size_t take_without_glyph() { return std::exchange(without_glyph_, 0); }
    // The same for the bytes of UTF-8 text that are part of no character.
    void count_stray_bytes(std::size_t count = 1) { stray_bytes_ += count; }
    std::size_t take_stray_bytes() { return std::exchange(stray_bytes_, 0); }

private:
    void lay_out_pages(const page_state& page);
    void place_fixed_fragments(const page_state& page);
    void place_tab_stops(const page_state& page, int tab_columns, std::int64_t stops);
    void set_byte_actions();
    void place_font_switches();
    void format_lines(std::size_t end);
    const ready_fragment* fold_breaks() const
    {
        return fold_breaks_.empty() ? line_breaks_.data() : fold_breaks_.data();
    }
    void set_upper(upper_bytes upper);
    // A character's entry in utf_8_codes_: 0 before it is looked up.
    static std::uint16_t look_up(char32_t code_point);

    static constexpr std::size_t most_lines = 1000;
    static constexpr std::size_t blank_lines = 2 * block_size + block_size / 2;
    static constexpr std::uint32_t tab_offset = sizeof octal_escapes;
    static constexpr std::uint32_t page_start_offset = tab_offset + slot_size;
    static constexpr std::size_t switches_offset = page_start_offset + 2 * slot_size;
    static constexpr std::size_t stops_offset = switches_offset + 4 * slot_size;
    static constexpr std::size_t switch_offset(shown_font to)
    {
        return switches_offset + 2 * slot_size * static_cast<std::size_t>(to);
    }
    static constexpr char32_t utf_8_table_size = 0x3000;
    static constexpr std::uint16_t no_glyph = 1;
    std::int16_t point_size_;
    std::uint64_t pages_ended_ = 0;
    std::array<std::uint32_t, 2> switch_sizes_ = {};
    std::size_t lines_offset_ = 0;
    std::unique_ptr<char[]> slots_;
    std::size_t tab_size_ = 0;
    std::uint32_t page_start_size_ = 0;
    std::vector<page_state> pages_;  // from the top, after each line feed
    std::size_t full_at_ = most_lines + 1;
    std::vector<ready_fragment> line_breaks_;
    std::vector<ready_fragment> fold_breaks_;  // empty where they are line_breaks_
    std::size_t formatted_ = 0;
    std::vector<tab_move> tab_moves_;  // by column
    std::array<byte_action, 256> actions_;
    upper_bytes upper_ = upper_bytes::left;
    std::optional<shown_font> utf_8_font_;
    std::vector<std::uint16_t> utf_8_codes_;  // by code point: font and code
    std::size_t without_glyph_ = 0;
    std::size_t stray_bytes_ = 0;
    job_deck deck_;
    std::size_t longest_page_line_break_ = 0;
};

}  // namespace quillset
