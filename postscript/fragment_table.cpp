#include "postscript/fragment_table.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "postscript/columns.h"
#include "postscript/font_setup.h"

namespace quillset {

job_fragments::job_fragments(const page_state& page, int tab_columns) : point_size_(page.line_step)
{
    lay_out_pages(page);
    const bool stops_ready = tab_columns > 0 && tab_columns <= most_columns_between_stops;
    const std::int64_t stops = stops_ready ? (most_tab_columns - 1) / tab_columns + 1 : 0;
    lines_offset_ = stops_offset + static_cast<std::size_t>(stops) * slot_size;
    const bool folds_apart = page.numbered || page.marks_folds;
    const std::size_t breaks_per_line = folds_apart ? 2 : 1;
    slots_ = std::make_unique_for_overwrite<char[]>(lines_offset_ +
                                                    breaks_per_line * lines() * slot_size);
    line_breaks_.resize(lines());
    if (folds_apart)
        fold_breaks_.resize(lines());
    place_fixed_fragments(page);
    place_tab_stops(page, tab_columns, stops);
    set_byte_actions();
    set_upper(upper_);
}

// The page after each line feed from the top, by feed_line: up to
// blank_lines past the one that fills it, or to most_lines.
void job_fragments::lay_out_pages(const page_state& page)
{
    page_state after = page;
    pages_.push_back(after);
    while (lines() < most_lines && (!after.full || lines() < full_at_ + blank_lines)) {
        feed_line(after);
        pages_.push_back(after);
        if (after.full && full_at_ > most_lines)
            full_at_ = lines();
    }
}

// The escapes, the tab's fragment with its byte, and the page start with
// room for a form feed's byte behind it.
void job_fragments::place_fixed_fragments(const page_state& page)
{
    std::memcpy(&slots_[0], octal_escapes.data(), sizeof octal_escapes);
    const fragment tab = tab_fragment(page.line_step);
    tab_size_ = tab.size;
    std::memset(&slots_[tab_offset], 0, slot_size);
    std::memcpy(&slots_[tab_offset], tab.bytes, tab.size);
    std::memcpy(&slots_[tab_offset + tab.size], octal_escape('\t'), 4);
    const fragment start = page_start_fragment(page);
    page_start_size_ = static_cast<std::uint32_t>(start.size);
    std::memset(&slots_[page_start_offset], 0, 2 * slot_size);
    std::memcpy(&slots_[page_start_offset], start.bytes, start.size);
    std::memcpy(&slots_[page_start_offset + start.size], octal_escape('\f'), 4);
}

// A slot for each of the stops tab stops, and the move that a tab makes
// from each column up to most_tab_columns; the last move, for the columns
// beyond, ends the block pass.
void job_fragments::place_tab_stops(const page_state& page, int tab_columns, std::int64_t stops)
{
    for (std::int64_t stop = 1; stop <= stops; ++stop) {
        const fragment f = tab_stop_fragment(page.x, page.line_step, stop * tab_columns);
        const std::size_t offset = stops_offset + static_cast<std::size_t>(stop - 1) * slot_size;
        std::memset(&slots_[offset], 0, slot_size);
        std::memcpy(&slots_[offset], f.bytes, f.size);
        for (std::int64_t column = (stop - 1) * tab_columns;
             column < std::min(stop * tab_columns, most_tab_columns); ++column)
            tab_moves_.push_back(
                {{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(f.size)},
                 stop * tab_columns * character_units,
                 false});
    }
    tab_moves_.push_back({{0, 0}, 0, true});
}

// Every byte is escaped and one column wide but the tab, the line ends,
// which the line feed's entry does not use, and the bytes the walk takes.
void job_fragments::set_byte_actions()
{
    for (std::uint32_t c = 0; c < 256; ++c)
        actions_[c] = {{4 * c, 4}, character_units, false};
    actions_['\t'] = {tab_slot(), classic_tab_units, false};
    actions_['\r'] = {{0, 0}, 0, false};  // dropped from DOS text
    actions_['\n'] = {{0, 0}, 0, false};
    actions_['\f'].walks = true;  // a page start
    actions_[0x1A].walks = true;  // the end of the text
}

void job_fragments::leave_upper_bytes(bool left)
{
    set_upper(left ? upper_bytes::left : upper_bytes::escaped);
}

void job_fragments::read_utf_8_in(std::optional<shown_font> font)
{
    if (utf_8_codes_.empty()) {
        utf_8_codes_.resize(utf_8_table_size);
        place_font_switches();
    }
    set_upper(upper_bytes::utf_8);
    utf_8_font_ = font;
}

// The changes to each font, in two slots each.
void job_fragments::place_font_switches()
{
    for (shown_font to : {shown_font::cp437, shown_font::latin1}) {
        const std::string change = font_switch(point_size_, to);
        const std::size_t offset = switch_offset(to);
        std::memset(&slots_[offset], 0, 2 * slot_size);
        std::memcpy(&slots_[offset], change.data(), std::min(change.size(), 2 * slot_size));
        switch_sizes_[static_cast<std::size_t>(to)] = static_cast<std::uint32_t>(change.size());
    }
}

void job_fragments::format_lines(std::size_t end)
{
    for (; formatted_ < end; ++formatted_) {
        const page_state& after = pages_[formatted_ + 1];
        const fragment f = line_break_for(after, false);
        const std::size_t offset = lines_offset_ + formatted_ * slot_size;
        std::memcpy(&slots_[offset], f.bytes, f.size);
        line_breaks_[formatted_] = {static_cast<std::uint32_t>(offset),
                                    static_cast<std::uint32_t>(f.size)};
        if (formatted_ < full_at_)
            longest_page_line_break_ = std::max(longest_page_line_break_, f.size);
        if (fold_breaks_.empty())
            continue;
        // The folds' slots follow the line feeds'.
        const fragment fold = line_break_for(after, true);
        const std::size_t fold_offset = offset + lines() * slot_size;
        std::memcpy(&slots_[fold_offset], fold.bytes, fold.size);
        fold_breaks_[formatted_] = {static_cast<std::uint32_t>(fold_offset),
                                    static_cast<std::uint32_t>(fold.size)};
    }
}

void job_fragments::set_upper(upper_bytes upper)
{
    upper_ = upper;
    // In UTF-8 the quick way is given a byte above 7Fh only where it is
    // part of no character, and escaped (the block pass's stray_escapes);
    // the blocks with any other go to the walk.
    for (std::size_t c = 0x80; c < 256; ++c)
        actions_[c].walks = upper == upper_bytes::left;
}

std::uint16_t job_fragments::look_up(char32_t code_point)
{
    const std::optional<font_code> code = font_code_for(code_point);
    if (!code)
        return no_glyph;
    return static_cast<std::uint16_t>(0x8000 | static_cast<unsigned>(code->font) << 8 | code->code);
}

}  // namespace quillset
