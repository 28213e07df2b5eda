#include "postscript/converter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "postscript/charset.h"
#include "postscript/columns.h"
#include "postscript/font_setup.h"
#include "postscript/glyphs.h"
#include "postscript/utf8.h"

namespace quillset {

namespace {

// The job's numbers are 16-bit integers: sums and products wrap round.
constexpr std::int16_t wrap16(int value) { return static_cast<std::int16_t>(value); }

// Where the converter stands on the page.
struct page_state {
    std::int16_t x;          // left margin: 3 x point size
    std::int16_t y;          // baseline of the current line
    std::int16_t line_step;  // the point size
    bool full;               // the page takes no more text: see feed_line
    std::size_t line;        // of the page, 0 the first: the line feeds since it started
};

constexpr std::int16_t top_baseline = 750;
constexpr std::int16_t bottom_margin = 36;

// Moves to the next line, as a line feed does. The line feed that takes the
// baseline to the bottom margin or below fills the page, and it stays full
// until the next page starts: the baseline wraps round 16 bits under a long
// run of blank lines and comes back onto the paper every 5,461 lines at 12
// points, and a test of y alone would set text over the page.
void feed_line(page_state& page)
{
    page.y = wrap16(page.y - page.line_step);
    page.full = page.full || page.y <= bottom_margin;
    ++page.line;
}

// The most text taken between two looks at a stop request: a signal ends
// the job within this much of the text.
constexpr std::size_t stop_check_bytes = 4096;

// A number of fifths, written as a decimal with one digit after the point
// when it is not whole: 216 is "43.2", 215 is "43".
struct fifths {
    std::int64_t value;
};

// A fragment is built here and then sent whole. It keeps the size of what
// it holds, not a pointer into it, so that it can be returned and copied,
// and it can be built at compile time, so that the block pass's room for
// fragments is checked against the longest there. Every fragment is a fixed
// text with at most three numbers of up to six characters ("-32768"), or
// one of up to 21 (a tab stop's position), well under the size of this
// buffer.
struct fragment {
    char bytes[64] = {};
    std::size_t size = 0;

    constexpr fragment& operator<<(std::string_view text)
    {
        std::copy(text.begin(), text.end(), bytes + size);
        size += text.size();
        return *this;
    }
    constexpr fragment& operator<<(std::int16_t number)
    {
        return *this << static_cast<std::int64_t>(number);
    }
    constexpr fragment& operator<<(std::int64_t number)
    {
        if (number < 0)
            bytes[size++] = '-';
        char digits[19];  // backwards
        std::size_t count = 0;
        for (std::uint64_t rest = number < 0 ? 0 - static_cast<std::uint64_t>(number)
                                             : static_cast<std::uint64_t>(number);
             count == 0 || rest != 0; rest /= 10)
            digits[count++] = static_cast<char>('0' + rest % 10);
        while (count > 0)
            bytes[size++] = digits[--count];
        return *this;
    }
    constexpr fragment& operator<<(fifths number)
    {
        const std::int64_t tenths = 2 * (number.value % 5);
        if (number.value < 0 && number.value > -5)
            bytes[size++] = '-';  // the whole part, 0, has no sign of its own
        *this << number.value / 5;
        if (tenths != 0) {
            bytes[size++] = '.';
            bytes[size++] = static_cast<char>('0' + (tenths < 0 ? -tenths : tenths));
        }
        return *this;
    }
    constexpr std::string_view text() const { return {bytes, size}; }
    void send(printer_port& port) const { send_string(text(), port); }
};

// What each input byte needs. Inside a PostScript string the printer's channel
// is only ever shown printable ASCII: the parentheses, the backslash, control
// bytes and 8-bit bytes go as octal escapes, which keeps the strings closed,
// keeps a stray 04h from ending the job early, and lets the text pass any
// 7-bit link, while the string's value stays the byte itself. CR and Ctrl-Z
// never get here: the DOS text reader drops the one and ends at the other.
enum byte_kind : unsigned char { plain, escaped, line_feed, tab, form_feed };

constexpr std::array<byte_kind, 256> byte_kinds = [] {
    std::array<byte_kind, 256> kinds{};
    for (std::size_t c = 0; c < 256; ++c)
        kinds[c] = is_plain(static_cast<unsigned char>(c)) ? plain : escaped;
    kinds[0x0A] = line_feed;
    kinds[0x09] = tab;
    kinds[0x0C] = form_feed;
    return kinds;
}();

// The block pass copies every fragment as a whole slot of this many bytes,
// whatever its size, which takes no branch on the size: every fragment it
// copies is at most this long (checked below the fragments), and its table
// of them has this much room behind the last.
constexpr std::size_t slot_size = 48;

// The octal escape of every byte, four bytes each: "\\000" to "\\377".
using escape_table = std::array<char, 4 * std::size_t{256}>;
constexpr escape_table octal_escapes = [] {
    escape_table octal{};
    for (std::size_t c = 0; c < 256; ++c) {
        octal[4 * c] = '\\';
        octal[4 * c + 1] = static_cast<char>('0' + (c >> 6));
        octal[4 * c + 2] = static_cast<char>('0' + ((c >> 3) & 7));
        octal[4 * c + 3] = static_cast<char>('0' + (c & 7));
    }
    return octal;
}();

// The escape of c, four bytes.
const char* octal_escape(unsigned char c) { return octal_escapes.data() + 4 * std::size_t{c}; }

void send_escaped(unsigned char c, printer_port& port)
{
    send_string(std::string_view(octal_escape(c), 4), port);
}

constexpr fragment line_break_fragment(std::int16_t x, std::int16_t y)
{
    fragment f;
    f << ") show\n\r/y " << y << " def\n\r\n" << x << " " << y << " moveto\n\r(";
    return f;
}

// A tab moves right by 5 x the point size from where the text ended, and
// the tab byte itself then opens the new string (as \011), just as a form
// feed's byte opens the first string of its page. Courier shows each as one
// blank, so a tab advances the move and one character. That is how jobs
// have always come out: dropping the byte would shift every tabbed column
// by a character on every page printed before.
constexpr fragment tab_fragment(std::int16_t point_size)
{
    fragment f;
    f << ") show \n\r" << wrap16(5 * point_size) << " 0 rmoveto\n(";
    return f;
}

// With tab stops a tab moves to the stop's place on the line instead, where
// the text from it on starts a string of its own, without the tab's byte:
// the stop is where the next character goes.
constexpr fragment tab_stop_fragment(std::int16_t x, std::int16_t point_size, std::int64_t stop)
{
    fragment f;
    f << ") show\n\r" << fifths{5 * std::int64_t{x} + 3 * stop * point_size} << " y moveto\n\r(";
    return f;
}

// The block pass has the tab stop fragments ready for tabs up to this column.
constexpr std::int64_t most_tab_columns = 256;
constexpr int most_columns_between_stops = 80;

// The end of a page, in front of the top of the next.
constexpr std::string_view page_end = ") show\n\r\nshowpage\n\r";

// The top of a page, where its first string opens.
constexpr fragment page_top_fragment(const page_state& page)
{
    fragment f;
    f << "/x " << page.x << " def\n\r/y " << page.y << " def\n\rx y moveto\n\r(";
    return f;
}

// A new page in front of the byte that needs one: every page starts at the
// top baseline, so this is the same all through a job.
constexpr fragment page_start_fragment(std::int16_t x)
{
    fragment f;
    f << page_end << page_top_fragment({x, top_baseline, 0, false, 0}).text();
    return f;
}

// The longest fragments the block pass copies fit in a slot: a line break
// with three six-character numbers, a tab's fragment with its byte, and the
// fragment of the farthest tab stop ready; a page start with a form feed's
// byte fits in two, as does a change of font (at most 50 bytes).
constexpr std::int16_t longest_number = INT16_MIN;
static_assert(line_break_fragment(longest_number, longest_number).size <= slot_size);
static_assert(tab_fragment(longest_number).size + 4 <= slot_size);
static_assert(tab_stop_fragment(longest_number, longest_number,
                                most_tab_columns + most_columns_between_stops)
                  .size <= slot_size);
static_assert(page_start_fragment(longest_number).size + 4 <= 2 * slot_size);

// A fragment as the block pass copies it: slot_size bytes (two slots for a
// page start) from offset in the job's table of fragments, of which the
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
    job_fragments(const page_state& page, int tab_columns) : point_size_(page.line_step)
    {
        page_state after = page;
        pages_.push_back(after);
        while (lines() < most_lines && (!after.full || lines() < full_at_ + blank_lines)) {
            feed_line(after);
            pages_.push_back(after);
            if (after.full && full_at_ > most_lines)
                full_at_ = lines();
        }
        const bool stops_ready = tab_columns > 0 && tab_columns <= most_columns_between_stops;
        const std::int64_t stops = stops_ready ? (most_tab_columns - 1) / tab_columns + 1 : 0;
        lines_offset_ = stops_offset + static_cast<std::size_t>(stops) * slot_size;
        slots_ = std::make_unique_for_overwrite<char[]>(lines_offset_ + lines() * slot_size);
        line_breaks_.resize(lines());

        std::memcpy(&slots_[0], octal_escapes.data(), sizeof octal_escapes);
        fragment tab = tab_fragment(page.line_step);
        tab_size_ = tab.size;
        std::memset(&slots_[tab_offset], 0, slot_size);
        std::memcpy(&slots_[tab_offset], tab.bytes, tab.size);
        std::memcpy(&slots_[tab_offset + tab.size], octal_escape('\t'), 4);
        fragment start = page_start_fragment(page.x);
        page_start_size_ = static_cast<std::uint32_t>(start.size);
        std::memset(&slots_[page_start_offset], 0, 2 * slot_size);
        std::memcpy(&slots_[page_start_offset], start.bytes, start.size);
        std::memcpy(&slots_[page_start_offset + start.size], octal_escape('\f'), 4);

        for (std::int64_t stop = 1; stop <= stops; ++stop) {
            fragment f = tab_stop_fragment(page.x, page.line_step, stop * tab_columns);
            const std::size_t offset =
                stops_offset + static_cast<std::size_t>(stop - 1) * slot_size;
            std::memset(&slots_[offset], 0, slot_size);
            std::memcpy(&slots_[offset], f.bytes, f.size);
            for (std::int64_t column = (stop - 1) * tab_columns;
                 column < std::min(stop * tab_columns, most_tab_columns); ++column)
                tab_moves_.push_back(
                    {{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(f.size)},
                     stop * tab_columns * character_units,
                     false});
        }
        tab_moves_.push_back({{0, 0}, 0, true});  // further on: left to the byte loop

        for (std::uint32_t c = 0; c < 256; ++c)
            actions_[c] = {{4 * c, 4}, character_units, false};
        actions_['\t'] = {tab_slot(), classic_tab_units, false};
        actions_['\r'] = {{0, 0}, 0, false};  // dropped from DOS text
        actions_['\n'] = {{0, 0}, 0, false};
        actions_['\f'].walks = true;  // a page start
        actions_[0x1A].walks = true;  // the end of the text
        set_upper(upper_);
    }

    // Whether the block pass leaves the bytes above 7Fh to the byte loop,
    // where they are read in the text's character set; once the fonts are
    // set up for a text whose bytes are its characters (code page 437,
    // Latin-1), they are escaped as any other byte.
    void leave_upper_bytes(bool left)
    {
        set_upper(left ? upper_bytes::left : upper_bytes::escaped);
    }
    // From here on the block pass reads UTF-8 and shows the characters that
    // font, now in use, has, the font's others too and "?" for those without
    // a glyph; before the font program (no font), only those "?".
    void read_utf_8_in(std::optional<shown_font> font)
    {
        if (utf_8_codes_.empty()) {
            utf_8_codes_.resize(utf_8_table_size);
            for (shown_font to : {shown_font::cp437, shown_font::latin1}) {
                const std::string change = font_switch(point_size_, to);
                const std::size_t offset = switch_offset(to);
                std::memset(&slots_[offset], 0, 2 * slot_size);
                std::memcpy(&slots_[offset], change.data(), std::min(change.size(), 2 * slot_size));
                switch_sizes_[static_cast<std::size_t>(to)] =
                    static_cast<std::uint32_t>(change.size());
            }
        }
        set_upper(upper_bytes::utf_8);
        utf_8_font_ = font;
    }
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

    std::string_view tab() const { return {&slots_[tab_offset], tab_size_}; }
    std::size_t lines() const { return pages_.size() - 1; }
    // Formats the line breaks of the lines before line (up to lines()).
    void prepare(std::size_t line)
    {
        if (std::min(line, lines()) > formatted_)
            format_lines(std::min(line, lines()));
    }
    // The line break that ends line (0 the first) of a page, once prepared.
    std::string_view line_break(std::size_t line) const
    {
        return {&slots_[line_breaks_[line].offset], line_breaks_[line].size};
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
    // Counts a character shown as "?" in the block pass, for want of a
    // glyph; hands over the count so far and starts it again.
    void count_without_glyph(std::size_t count = 1) { without_glyph_ += count; }
    std::size_t take_without_glyph() { return std::exchange(without_glyph_, 0); }

private:
    void format_lines(std::size_t end)
    {
        for (; formatted_ < end; ++formatted_) {
            const page_state& after = pages_[formatted_ + 1];
            fragment f = line_break_fragment(after.x, after.y);
            const std::size_t offset = lines_offset_ + formatted_ * slot_size;
            std::memcpy(&slots_[offset], f.bytes, f.size);
            line_breaks_[formatted_] = {static_cast<std::uint32_t>(offset),
                                        static_cast<std::uint32_t>(f.size)};
        }
    }
    void set_upper(upper_bytes upper)
    {
        upper_ = upper;
        for (std::size_t c = 0x80; c < 256; ++c)
            actions_[c].walks = upper != upper_bytes::escaped;
    }
    // A character's entry in utf_8_codes_: 0 before it is looked up.
    static std::uint16_t look_up(char32_t code_point)
    {
        const std::optional<font_code> code = font_code_for(code_point);
        if (!code)
            return no_glyph;
        return static_cast<std::uint16_t>(0x8000 | static_cast<unsigned>(code->font) << 8 |
                                          code->code);
    }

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
    std::array<std::uint32_t, 2> switch_sizes_ = {};
    std::size_t lines_offset_;
    std::unique_ptr<char[]> slots_;
    std::size_t tab_size_;
    std::uint32_t page_start_size_;
    std::vector<page_state> pages_;  // from the top, after each line feed
    std::size_t full_at_ = most_lines + 1;
    std::vector<ready_fragment> line_breaks_;
    std::size_t formatted_ = 0;
    std::vector<tab_move> tab_moves_;  // by column
    std::array<byte_action, 256> actions_;
    upper_bytes upper_ = upper_bytes::left;
    std::optional<shown_font> utf_8_font_;
    std::vector<std::uint16_t> utf_8_codes_;  // by code point: font and code
    std::size_t without_glyph_ = 0;
};
// The width of the line being set, the paper's edge and the lines so far.
struct line_widths {
    std::int64_t units;        // of the line so far
    std::int64_t edge;         // the widest line that fits
    std::int64_t fold_beyond;  // a character that takes the line wider folds it
    int tab_columns;           // 0: the classic tab
    text_measures measures;
};

line_widths widths_for(const job_settings& settings)
{
    const std::int64_t edge = widest_fitting_units(settings);
    return {0, edge, settings.wrap ? edge : beyond_every_line, settings.tab_columns, {}};
}

// Counts a line that ends past the edge.
void count_past_edge(line_widths& widths)
{
    widths.measures.widest_units = std::max(widths.measures.widest_units, widths.units);
    ++widths.measures.lines_past_edge;
}

// Counts the line that ends here, and starts the next.
void end_line(line_widths& widths)
{
    if (widths.units > widths.edge)
        count_past_edge(widths);
    widths.units = 0;
}

// How much wider a tab makes the line: to the next tab stop, or by the
// classic move and its blank.
std::int64_t tab_units(const line_widths& widths)
{
    if (widths.tab_columns == 0)
        return classic_tab_units;
    return next_tab_stop(widths.units / character_units, widths.tab_columns) * character_units -
           widths.units;
}

void send_page_top(const page_state& page, printer_port& port)
{
    page_top_fragment(page).send(port);
}

// The first page's state.
page_state first_page(const job_settings& settings)
{
    return {wrap16(3 * settings.point_size), top_baseline, settings.point_size, false, 0};
}

void send_job_opening(const job_settings& settings, const page_state& page, printer_port& port)
{
    send_string(settings.frame == job_frame::printer ? "\x04/" : "%!PS\n/", port);
    send_string(settings.font_name, port);
    fragment f;
    f << " findfont " << settings.point_size << " scalefont setfont\n\r";
    f.send(port);
    send_page_top(page, port);
}

void send_page_start(page_state& page, printer_port& port)
{
    send_string(page_end, port);
    page.y = top_baseline;
    page.full = false;
    page.line = 0;
    send_page_top(page, port);
}

void send_line_break(page_state& page, job_fragments& ready, printer_port& port)
{
    const std::size_t line = page.line;
    feed_line(page);
    ready.prepare(line + 1);
    if (line < ready.lines())
        send_string(ready.line_break(line), port);
    else
        line_break_fragment(page.x, page.y).send(port);
}

// The fast path, the block pass. Most of a text is plain bytes, line feeds,
// tabs and escaped bytes on pages with room: a block of 64 bytes of it is
// copied into the port's buffer whole, and the few bytes in it that are not
// plain are then patched in, an escape's four bytes from the table of
// escapes and everything else from the table of ready fragments, one copy
// of a slot each.
//
// Invariant: for the bytes it takes it sends exactly what the byte loop in
// convert_file would send, and leaves the page as the byte loop would. For
// that it stops in front of a line feed whose line break is not ready, and
// in front of a Ctrl-Z, a tab beyond the ready tab stops and a byte above
// 7Fh that it cannot show as it stands; what is left goes to the byte loop,
// which hands back. Its copies of whole blocks and slots read and write past
// the bytes that count, so it takes a block only with a block of text
// behind it, and writes it straight into the port's buffer only where the
// longest job it can make fits there with a block to spare (elsewhere
// through send_string, which flushes).

// The most bytes patch_block writes for a block in which count bytes are
// patched and that folds at most folds times: the plain bytes, three slots
// for each patched byte and each fold (a fold's line break, a page start, a
// change of font and an escape come to 161 bytes, under the six slots of
// the two), and the copy of a whole block or of two slots that may start
// behind the last of them. A block folds at most once in front of each of
// its bytes.
constexpr std::size_t block_job_room(std::size_t count, std::size_t folds)
{
    return 2 * block_size + (count + folds) * 3 * slot_size;
}

// Each byte as a string holds it, for the dense runs: a plain byte as
// itself, any other as its escape, in the first four bytes of eight, and in
// the fifth how many of them count; one load of a line of the table each.
struct shown_byte {
    char bytes[4];
    unsigned char size;
    char unused[3];
};
constexpr std::array<shown_byte, 256> shown_bytes = [] {
    std::array<shown_byte, 256> shown{};
    for (std::size_t c = 0; c < 256; ++c) {
        const bool plain = is_plain(static_cast<unsigned char>(c));
        for (std::size_t k = 0; k < 4; ++k)
            shown[c].bytes[k] = plain && k == 0 ? static_cast<char>(c) : octal_escapes[4 * c + k];
        shown[c].size = plain ? 1 : 4;
    }
    return shown;
}();

// Sends c as a string holds it.
inline unsigned char* send_shown(unsigned char c, unsigned char* out)
{
    const shown_byte& shown = shown_bytes[c];
    std::memcpy(out, shown.bytes, 4);
    return out + shown.size;
}

// Runs of this many escapes or more are worth a call of the scanner's
// vector code.
constexpr std::size_t long_escapes = 8;
constexpr std::uint64_t long_run = (std::uint64_t{1} << long_escapes) - 1;

// A block with more escapes than this is set a byte at a time, one store of
// four bytes each, which beats a copy of the rest of the block at each
// escape once they are this close together.
constexpr int dense_escapes = 16;

// The bits set in bits. std::popcount is a call into the runtime library
// on processors the build cannot assume an instruction for; this is a few
// instructions anywhere.
constexpr int count_bits(std::uint64_t bits)
{
    bits -= (bits >> 1) & 0x5555555555555555;
    bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<int>((bits * 0x0101010101010101) >> 56);
}

// A block's job and how much of the text made it.
struct patched_block {
    unsigned char* end;  // of the job
    std::size_t taken;   // bytes from the block's first, past its end where a character runs on
    bool stopped;        // the block pass must stop behind them
};

// The bits of a block's mask for its bytes from from (up to 64) on.
constexpr std::uint64_t bits_from(std::size_t from)
{
    return from >= block_size ? 0 : ~std::uint64_t{0} << from;
}

// How many bytes of a run of plain bytes go on a line that is units wide
// before it folds: all of them, or those in front of the byte that folds
// it, and at least one on a line of its own.
std::size_t bytes_before_fold(std::int64_t units, std::size_t run, std::int64_t fold_beyond)
{
    const std::int64_t room = fold_beyond - units;
    if (room >= static_cast<std::int64_t>(run) * character_units)
        return run;
    const std::size_t fit = room > 0 ? static_cast<std::size_t>(room / character_units) : 0;
    return fit == 0 && units == 0 ? 1 : fit;
}

// The block pass comes in four kinds, for jobs with and without tab stops
// and folding, so that each job does only the work it needs at each byte.
// With tab stops a tab's move depends on the column it is in, which is
// looked up; with folding every run of bytes and every other byte set is
// held against the edge, and a fold sends a line feed's line break in front
// of the byte that does not fit, as the byte loop does.
//
// Both ways through a block keep everything they change in locals, never
// behind a reference or in a lambda that is not inlined: the copies into the
// job may alias anything as far as the compiler knows, and it would load
// such a value again after every one of them. The lambdas are forced
// inline for the same reason.
#define BLOCK_PASS_STEP __attribute__((always_inline))

// The slow way through a block, which takes everything: from the byte from
// on, it goes from one break to the next (the line feeds, CRs, tabs, form
// feeds and other control bytes, and the bytes above 7Fh that are not
// escaped as they are), and sets the runs between, plain and escaped bytes
// one column each. A run with many escapes is set a byte at a time.
template <bool tab_stops, bool folds>
[[gnu::noinline]] patched_block
walk_block(const unsigned char* block, std::size_t from, std::uint64_t breaks,
           std::uint64_t escapes, unsigned char* out, std::size_t& line_feeds, job_fragments& ready,
           line_widths& widths, const block_scanner& scanner)
{
    const char* const slots = ready.slots();
    const ready_fragment* const line_breaks = ready.line_break_slots();
    const std::size_t lines = ready.lines();
    const std::size_t full_at = ready.full_at();
    const ready_fragment tab = ready.tab_slot();
    const ready_fragment page_start = ready.page_start_slot();
    const std::span<const tab_move> moves = ready.tab_moves();
    const auto last_move = static_cast<std::int64_t>(moves.size() - 1);
    const std::int64_t edge = widths.edge;
    const std::int64_t fold_beyond = widths.fold_beyond;
    const bool utf_8 = ready.upper() == upper_bytes::utf_8;
    const bool dense = escapes != 0 && count_bits(escapes & bits_from(from)) > dense_escapes;
    std::size_t line = line_feeds;
    std::int64_t units = widths.units;

    auto done = [&](std::size_t taken, bool stopped) BLOCK_PASS_STEP {
        line_feeds = line;
        widths.units = units;
        return patched_block{out, taken, stopped};
    };
    auto copy_slot = [&](const ready_fragment& f) BLOCK_PASS_STEP {
        std::memcpy(out, slots + f.offset, slot_size);
        out += f.size;
    };
    auto end_line = [&]() BLOCK_PASS_STEP {
        if (units > edge) [[unlikely]] {
            widths.units = units;
            count_past_edge(widths);
        }
        units = 0;
    };
    // A line feed's line break, or a fold's: false where it is not ready.
    auto break_line = [&]() BLOCK_PASS_STEP {
        if (line == lines) [[unlikely]]
            return false;
        copy_slot(line_breaks[line]);
        end_line();
        ++line;
        return true;
    };
    // Every byte set on a full page starts a new one first.
    auto make_room = [&]() BLOCK_PASS_STEP {
        if (line >= full_at) [[unlikely]] {
            std::memcpy(out, slots + page_start.offset, 2 * slot_size);
            out += page_start.size;
            line = 0;
        }
    };
    // The bytes from from to to, plain and escaped, on one line.
    auto send_bytes = [&](std::size_t first, std::size_t end) BLOCK_PASS_STEP {
        // Dense escapes are set a byte at a time, with one store of four
        // bytes each; many come in runs (box drawing, shading), and a run
        // long enough is set a vector at a time.
        if (dense) {
            for (std::size_t at = first; at < end;) {
                const std::uint64_t ahead = escapes >> at;
                if ((ahead & long_run) == long_run && at + long_escapes <= end) {
                    const std::size_t count =
                        std::min(static_cast<std::size_t>(std::countr_one(ahead)), end - at);
                    scanner.escape(block + at, count, out);
                    out += 4 * count;
                    at += count;
                } else {
                    out = send_shown(block[at++], out);
                }
            }
            return;
        }
        for (std::uint64_t e = escapes & bits_from(first) & ~bits_from(end); e != 0; e &= e - 1) {
            const auto at = static_cast<std::size_t>(std::countr_zero(e));
            std::memcpy(out, block + first, block_size);
            out += at - first;
            std::memcpy(out, octal_escape(block[at]), 4);
            out += 4;
            first = at + 1;
        }
        std::memcpy(out, block + first, block_size);
        out += end - first;
    };
    // The run of bytes up to end, folded where it reaches the fold: false
    // where a fold's line break is not ready, with from at the byte in
    // front of which it stopped.
    auto send_run = [&](std::size_t end) BLOCK_PASS_STEP {
        while (from < end) {
            const std::size_t fit =
                folds ? bytes_before_fold(units, end - from, fold_beyond) : end - from;
            if (fit == 0) {
                if (!break_line())
                    return false;
                continue;
            }
            make_room();
            send_bytes(from, from + fit);
            units += static_cast<std::int64_t>(fit) * character_units;
            from += fit;
        }
        return true;
    };
    // Room for a character one column wide: the line folded in front of it
    // where it would reach past the fold (false where that line break is
    // not ready), and a new page where this one is full.
    auto room_for_character = [&]() BLOCK_PASS_STEP {
        if (folds && units > 0 && units + character_units > fold_beyond && !break_line())
            return false;
        make_room();
        return true;
    };
    // One character shown as code, one column wide.
    auto send_char = [&](unsigned char code) BLOCK_PASS_STEP {
        if (!room_for_character())
            return false;
        out = send_shown(code, out);
        units += character_units;
        return true;
    };
    // A tab: to the next tab stop, or the classic move and its blank.
    auto send_tab = [&]() BLOCK_PASS_STEP {
        if constexpr (tab_stops) {
            const tab_move* move =
                &moves[static_cast<std::size_t>(std::min(units / character_units, last_move))];
            if (move->ends_block_pass)
                return false;
            if (folds && move->units > fold_beyond && units > 0) {
                if (!break_line())
                    return false;
                move = &moves[0];
            }
            make_room();
            copy_slot(move->fragment);
            units = move->units;
        } else {
            if (folds && units + classic_tab_units > fold_beyond && units > 0 && !break_line())
                return false;
            make_room();
            copy_slot(tab);
            units += classic_tab_units;
        }
        return true;
    };
    // A form feed ends the line and starts a page, which its byte opens.
    auto send_form_feed = [&]() BLOCK_PASS_STEP {
        end_line();
        std::memcpy(out, slots + page_start.offset, 2 * slot_size);
        out += page_start.size + 4;
        units = character_units;
        line = 0;
    };
    // The UTF-8 character from at, in the font that has it or as "?": how
    // many bytes it takes, 0 where the byte loop must read it. A change of
    // font goes in front of its code, behind the line break and page start
    // it needs.
    auto show_utf_8 = [&](std::size_t at) BLOCK_PASS_STEP -> std::size_t {
        const utf8_char read = decode_utf8(block + at);
        if (read.length == 0)
            return 0;
        const utf_8_glyph shown = ready.utf_8_code(read.code_point);
        // The first character with a glyph brings in the font program,
        // which the byte loop sends.
        if (shown.place == utf_8_place::in_font && !ready.utf_8_font())
            return 0;
        if (!room_for_character())
            return 0;
        unsigned char code = '?';
        if (shown.place == utf_8_place::without_glyph) {
            ready.count_without_glyph();
        } else {
            code = shown.code.code;
            if (shown.code.font != ready.utf_8_font()) {
                const ready_fragment change = ready.font_switch_slot(shown.code.font);
                std::memcpy(out, slots + change.offset, 2 * slot_size);
                out += change.size;
                ready.switch_utf_8_font(shown.code.font);
            }
        }
        out = send_shown(code, out);
        units += character_units;
        return static_cast<std::size_t>(read.length);
    };
    // The UTF-8 characters that follow one another from at, shown: where
    // they end, at itself where the byte loop must read the first. Those of
    // two bytes from U+0400 on and of three from U+3000 on, which have no
    // glyph (most of a text in Cyrillic, Hebrew, Arabic, Chinese, Japanese
    // or Korean), each come to a "?" at once.
    auto show_utf_8_run = [&](std::size_t at) BLOCK_PASS_STEP -> std::size_t {
        std::size_t without_glyph = 0;
        while (at < block_size && block[at] >= 0x80) {
            const unsigned char lead = block[at];
            const bool two = lead >= 0xD0 && lead <= 0xDF;
            if ((two || (lead >= 0xE3 && lead <= 0xEF)) && (block[at + 1] & 0xC0) == 0x80 &&
                (two ||
                 ((block[at + 2] & 0xC0) == 0x80 && (lead != 0xED || block[at + 1] <= 0x9F)))) {
                if (!room_for_character())
                    break;
                *out++ = '?';
                units += character_units;
                ++without_glyph;
                at += two ? 2 : 3;
                continue;
            }
            const std::size_t length = show_utf_8(at);
            if (length == 0)
                break;
            at += length;
        }
        ready.count_without_glyph(without_glyph);
        return at;
    };

    for (breaks &= bits_from(from); breaks != 0;) {
        const auto at = static_cast<std::size_t>(std::countr_zero(breaks));
        breaks &= breaks - 1;
        if (!send_run(at))
            return done(from, true);
        const unsigned char c = block[at];
        from = at + 1;
        if (c >= 0x80) {
            const std::size_t end = utf_8 ? show_utf_8_run(at) : at;
            if (end == at)
                return done(at, true);
            from = end;
            breaks &= bits_from(from);
            if (from > block_size)
                return done(from, false);
            continue;
        }
        bool taken = true;  // false: left to the byte loop from at
        if (c == '\n')
            taken = break_line();
        else if (c == '\t')
            taken = send_tab();
        else if (c == '\f')
            send_form_feed();
        else if (c == 0x1A)
            taken = false;   // the end of the text
        else if (c != '\r')  // a CR is dropped from DOS text
            taken = send_char(c);
        if (!taken)
            return done(at, true);
    }
    if (!send_run(block_size))
        return done(from, true);
    return done(block_size, false);
}

// The quick way through a block. Most blocks of most texts have a few bytes
// to patch, line feeds, escapes and tabs on a page with room, which this
// takes with a copy of the rest of the block and of a whole slot at each,
// and no branch that guesses wrong at every other byte, and the page starts
// of a text of short lines. Everything else, and every block with many
// escapes, it leaves to walk_block, from the byte it stops at.
template <bool tab_stops, bool folds>
patched_block patch_block(const unsigned char* block, std::size_t start, std::uint64_t breaks,
                          std::uint64_t escapes, unsigned char* out, std::size_t& line_feeds,
                          job_fragments& ready, line_widths& widths, const block_scanner& scanner)
{
    // The line breaks are ready for every line feed and fold of the block
    // here.
    if (count_bits(escapes) > dense_escapes ||
        line_feeds + (folds ? 2 : 1) * block_size > ready.lines())
        return walk_block<tab_stops, folds>(block, start, breaks, escapes, out, line_feeds, ready,
                                            widths, scanner);
    const char* const slots = ready.slots();
    const ready_fragment* const line_breaks = ready.line_break_slots();
    const byte_action* const actions = ready.byte_actions();
    const ready_fragment page_start = ready.page_start_slot();
    const std::size_t full_at = ready.full_at();
    const std::span<const tab_move> moves = ready.tab_moves();
    const auto last_move = static_cast<std::int64_t>(moves.size() - 1);
    const std::int64_t edge = widths.edge;
    const std::int64_t fold_beyond = widths.fold_beyond;
    std::size_t line = line_feeds;
    std::int64_t units = widths.units;
    std::size_t from = start;  // the first byte of the block not yet sent

    auto start_page = [&]() BLOCK_PASS_STEP {
        std::memcpy(out, slots + page_start.offset, 2 * slot_size);
        out += page_start.size;
        line = 0;
    };
    auto walk = [&]() BLOCK_PASS_STEP {
        line_feeds = line;
        widths.units = units;
        return walk_block<tab_stops, folds>(block, from, breaks, escapes, out, line_feeds, ready,
                                            widths, scanner);
    };
    // Ends the line at a fold, in front of a byte set on the next, which
    // starts a page where the fold fills this one.
    auto fold_line = [&]() BLOCK_PASS_STEP {
        const ready_fragment& f = line_breaks[line];
        std::memcpy(out, slots + f.offset, slot_size);
        out += f.size;
        if (units > edge) [[unlikely]] {
            widths.units = units;
            count_past_edge(widths);
        }
        units = 0;
        if (++line >= full_at) [[unlikely]]
            start_page();
    };
    // The plain bytes up to end, folded where they reach the fold.
    auto send_run = [&](std::size_t end) BLOCK_PASS_STEP {
        std::memcpy(out, block + from, block_size);
        std::size_t run = end - from;
        if constexpr (folds) {
            for (std::size_t fit; (fit = bytes_before_fold(units, run, fold_beyond)) != run;) {
                out += fit;
                from += fit;
                run -= fit;
                units += static_cast<std::int64_t>(fit) * character_units;
                fold_line();
                std::memcpy(out, block + from, block_size);
            }
        }
        out += run;
        units += static_cast<std::int64_t>(run) * character_units;
        from = end;
    };
    for (std::uint64_t mask = breaks | escapes; mask != 0; mask &= mask - 1) {
        const auto at = static_cast<std::size_t>(std::countr_zero(mask));
        const unsigned char c = block[at];
        const byte_action& action = actions[c];
        const bool is_line_feed = c == '\n';
        // A full page starts anew in front of the first byte set on it,
        // where the walk does not start it. (The page test first: it is the
        // one that is hardly ever true.)
        if (line >= full_at) [[unlikely]] {
            if (at > from || (action.units > 0 && !action.walks))
                start_page();
        }
        send_run(at);
        const tab_move* move = nullptr;
        if (tab_stops && c == '\t') [[unlikely]]
            move = &moves[static_cast<std::size_t>(std::min(units / character_units, last_move))];
        // One test for all that the walk takes, not a branch for each.
        if (action.walks | (tab_stops && move != nullptr && move->ends_block_pass)) [[unlikely]]
            return walk();
        std::int64_t after = tab_stops && move != nullptr ? move->units : units + action.units;
        if (folds && after > fold_beyond && after > units && units > 0) [[unlikely]] {
            fold_line();
            if (tab_stops && move != nullptr)
                move = &moves[0];
            after = tab_stops && move != nullptr ? move->units : action.units;
        }
        // Picked by index, not by a branch.
        const ready_fragment& f =
            is_line_feed ? line_breaks[line]
                         : (tab_stops && move != nullptr ? move->fragment : action.fragment);
        std::memcpy(out, slots + f.offset, slot_size);
        out += f.size;
        // Most lines fit, and most texts have few that do not. (The width
        // is never negative: masked, it stands for the line a line feed
        // ends, and for none at other bytes.)
        const std::int64_t line_mask = -static_cast<std::int64_t>(is_line_feed);
        if ((units & line_mask) > edge) [[unlikely]] {
            widths.units = units;
            count_past_edge(widths);
        }
        units = after & ~line_mask;
        line += is_line_feed;
        from = at + 1;
    }
    if (from < block_size && line >= full_at) [[unlikely]]
        start_page();
    send_run(block_size);
    line_feeds = line;
    widths.units = units;
    return {out, block_size, false};
}

#undef BLOCK_PASS_STEP

// Blocks scanned at a time: few enough that a pass that stops early has
// not scanned much text in vain.
constexpr std::size_t scan_ahead = 8;

// Apart from convert_file, so that the compiler keeps its loop's values in
// registers of its own, not spilled around the byte loop's.
template <bool tab_stops, bool folds>
[[gnu::noinline]] std::size_t take_blocks_of(std::span<const unsigned char> text, page_state& page,
                                             job_fragments& ready, line_widths& widths,
                                             const block_scanner& scanner, printer_port& port)
{
    const std::size_t count = (text.size() - block_size) / block_size;
    block_masks masks[scan_ahead];
    const std::size_t folds_at_most = folds ? block_size : 0;
    unsigned char staged[block_job_room(block_size, block_size)];
    const std::uint64_t upper_breaks =
        ready.upper() != upper_bytes::escaped ? ~std::uint64_t{0} : 0;
    const std::size_t full_at = ready.full_at();
    std::size_t line = page.line;
    std::size_t prepared = 0;  // lines
    std::size_t start = 0;     // in the next block: the bytes before it were taken with the last
    std::size_t taken = 0;
    // Kept here, not behind the reference, where every copy into the job
    // might change them as far as the compiler knows.
    line_widths w = widths;
    for (std::size_t b = 0; b < count; ++b) {
        const unsigned char* block = text.data() + block_size * b;
        if (b % scan_ahead == 0)
            scanner.scan(block, std::min(scan_ahead, count - b), masks);
        const block_masks& m = masks[b % scan_ahead];
        // A block of plain bytes that fits on the line, as most of a text
        // of long lines is, needs only a copy.
        if ((m.special | start) == 0 && line < full_at &&
            (!folds || w.units + std::int64_t{block_size} * character_units <= w.fold_beyond)) {
            send_string(std::string_view(reinterpret_cast<const char*>(block), block_size), port);
            w.units += std::int64_t{block_size} * character_units;
            taken = block_size * (b + 1);
            continue;
        }
        std::uint64_t breaks = m.control | (m.upper & upper_breaks);
        std::uint64_t escapes = m.special & ~breaks;
        if (start != 0) [[unlikely]] {
            breaks &= bits_from(start);
            escapes &= bits_from(start);
        }
        // A block uses at most a line break for each of its bytes and for
        // each fold in front of one.
        if (line + 2 * block_size > prepared) {
            prepared = line + 4 * block_size;
            ready.prepare(prepared);
        }
        // Counting the bytes to patch only pays near the buffer's end.
        unsigned char* room = reserve(port, block_job_room(block_size, folds_at_most));
        if (room == nullptr)
            room = reserve(port, block_job_room(static_cast<std::size_t>(count_bits(m.special)),
                                                folds_at_most));
        patched_block done =
            patch_block<tab_stops, folds>(block, start, breaks, escapes,
                                          room != nullptr ? room : staged, line, ready, w, scanner);
        if (room != nullptr)
            commit(port, done.end);
        else
            send_string(std::string_view(reinterpret_cast<const char*>(staged),
                                         static_cast<std::size_t>(done.end - staged)),
                        port);
        taken = block_size * b + done.taken;
        start = done.taken > block_size ? done.taken - block_size : 0;
        if (done.stopped)
            break;
    }
    page = ready.page_at(line);
    widths = w;
    return taken;
}

// Takes whole blocks of text as long as it may; returns how many bytes.
// The characters of UTF-8 text it shows may change the font in use, which
// it hands back to reader.
std::size_t take_blocks(std::span<const unsigned char> text, page_state& page, job_fragments& ready,
                        line_widths& widths, charset_reader& reader, const block_scanner& scanner,
                        printer_port& port)
{
    if (page.line >= ready.lines() || text.size() < 2 * block_size)
        return 0;
    const bool folds = widths.fold_beyond != beyond_every_line;
    std::size_t taken = 0;
    if (widths.tab_columns != 0)
        taken = folds ? take_blocks_of<true, true>(text, page, ready, widths, scanner, port)
                      : take_blocks_of<true, false>(text, page, ready, widths, scanner, port);
    else
        taken = folds ? take_blocks_of<false, true>(text, page, ready, widths, scanner, port)
                      : take_blocks_of<false, false>(text, page, ready, widths, scanner, port);
    if (ready.upper() == upper_bytes::utf_8 && ready.utf_8_font())
        reader.font = ready.utf_8_font();
    reader.without_glyph += ready.take_without_glyph();
    return taken;
}

// Shows the characters that byte c, above 7Fh, begins in the text's
// character set: each takes a column as any character does, so it may fold
// the line and start a page, and the first that needs one of the job's own
// fonts brings in the font program, just before its code.
void show_upper_byte(unsigned char c, const job_settings& settings, dos_text& input,
                     charset_reader& reader, page_state& page, job_fragments& ready,
                     line_widths& widths, printer_port& port)
{
    const shown_chars shown = read_upper_byte(c, input, reader);
    for (int at = 0; at < shown.count; ++at) {
        const shown_char& one = shown.chars[at];
        if (widths.units > 0 && widths.units + character_units > widths.fold_beyond) {
            end_line(widths);
            send_line_break(page, ready, port);
        }
        if (page.full)
            send_page_start(page, port);
        widths.units += character_units;
        if (one.change == font_change::set_up) {
            send_string(font_setup(settings.point_size, one.font), port);
            // From here on a text of code page 437 or Latin-1 shows its
            // bytes as they are, escaped, in the block pass too.
            if (reader.charset != text_charset::utf_8)
                ready.leave_upper_bytes(false);
        } else if (one.change == font_change::switch_to) {
            send_string(font_switch(settings.point_size, one.font), port);
        }
        if (is_plain(one.code))
            print_byte(port, one.code);
        else
            send_escaped(one.code, port);
    }
    // The font in use shows the characters that follow in the block pass.
    if (reader.charset == text_charset::utf_8)
        ready.read_utf_8_in(reader.font);
}

// Whether the block pass leaves the bytes above 7Fh to the byte loop rather
// than escape them: it does until the font program has been sent for a text
// whose bytes are its characters (code page 437, Latin-1), and in UTF-8,
// which read_utf_8_in then has the block pass read itself.
bool upper_bytes_left(const charset_reader& reader)
{
    if (reader.charset == text_charset::raw)
        return false;
    return !reader.font || reader.charset == text_charset::utf_8 ||
           reader.charset == text_charset::auto_detect;
}

// The stop points a part notes, this many bytes of its job apart.
constexpr std::uint64_t clean_point_bytes = 4096;

std::uint64_t port_position(const printer_port& port) { return port.sent + port.used; }

}  // namespace

text_reading starting_reading(const job_settings& settings) { return {settings.charset, {}}; }

std::optional<std::uint64_t> line_feeds_per_page(std::int16_t point_size)
{
    page_state page = {0, top_baseline, point_size, false, 0};
    // The baseline runs through every 16-bit value it takes within 65,536
    // line feeds; one that never reaches the margin by then never does.
    for (std::uint64_t feeds = 1; feeds <= 65536; ++feeds) {
        feed_line(page);
        if (page.full)
            return feeds;
    }
    return std::nullopt;
}

void send_job_start(const job_settings& settings, printer_port& port)
{
    send_job_opening(settings, first_page(settings), port);
}

void send_job_end(const job_settings& settings, printer_port& port)
{
    send_string(") show\n\r\nshowpage\n\r", port);
    if (settings.frame == job_frame::printer)
        print_byte(port, 0x04);
}

text_measures convert_file(const job_settings& settings, dos_text& input, printer_port& port)
{
    return convert_file(settings, input, port, best_scanner());
}

text_measures convert_file(const job_settings& settings, dos_text& input, printer_port& port,
                           const block_scanner& scanner)
{
    send_job_start(settings, port);
    part_result done = convert_part(settings, {starting_reading(settings)}, input, port, scanner);
    send_job_end(settings, port);
    return done.measures;
}

// The fragments a part converter keeps: the same for every part of a job.
struct part_converter::kept_fragments {
    job_fragments ready;
};

part_converter::part_converter(const job_settings& settings)
    : settings_(settings), kept_(std::make_unique<kept_fragments>(kept_fragments{
                               job_fragments(first_page(settings), settings.tab_columns)}))
{
}

part_converter::~part_converter() = default;

part_result convert_part(const job_settings& settings, const text_part& part, dos_text& input,
                         printer_port& port, const block_scanner& scanner)
{
    return part_converter(settings).convert(part, input, port, scanner);
}

part_result part_converter::convert(const text_part& part, dos_text& input, printer_port& port,
                                    const block_scanner& scanner)
{
    const job_settings& settings = settings_;
    page_state page = first_page(settings);
    job_fragments& ready = kept_->ready;
    line_widths widths = widths_for(settings);
    charset_reader reader = {part.reading.charset, part.reading.font, 0};
    ready.leave_upper_bytes(upper_bytes_left(reader));
    if (reader.charset == text_charset::utf_8)
        ready.read_utf_8_in(reader.font);
    for (std::uint64_t line = 0; line < part.page_line; ++line)
        feed_line(page);
    if (!part.first && part.page_line == 0)
        page.full = true;  // the part's first byte starts a page, as the full page before it would
    std::uint64_t next_clean_point = port_position(port);

    for (;;) {
        if (part.clean_points != nullptr && port_position(port) >= next_clean_point) {
            part.clean_points->push_back(port_position(port));
            next_clean_point = port_position(port) + clean_point_bytes;
        }
        // Asking for the text is where a stop request ends it, so the block
        // pass gets no more than stop_check_bytes at a time.
        auto buffered = buffered_bytes(input);
        take_bytes(input, take_blocks(buffered.first(
                                          std::min(buffered.size(), stop_check_bytes + block_size)),
                                      page, ready, widths, reader, scanner, port));
        int c = next_char(input);
        if (c == end_of_text)
            break;
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && settings.charset != text_charset::raw) {
            show_upper_byte(byte, settings, input, reader, page, ready, widths, port);
            continue;
        }
        byte_kind kind = byte_kinds[byte];
        if (kind == line_feed) {
            end_line(widths);
            send_line_break(page, ready, port);
            continue;
        }
        if (kind == form_feed)
            end_line(widths);
        // A character that would take the line past where it folds goes
        // on the next line, as if a line feed came first; the first of a
        // line stays on it however wide it is.
        std::int64_t units = kind == tab ? tab_units(widths) : character_units;
        if (widths.units > 0 && widths.units + units > widths.fold_beyond) {
            end_line(widths);
            send_line_break(page, ready, port);
            units = kind == tab ? tab_units(widths) : character_units;
        }
        // Every byte that is set on the page, the parentheses and the tab
        // included, first makes sure there is room for it: a full page, or a
        // form feed, starts a new one before anything of the byte is sent.
        if (kind == form_feed || page.full)
            send_page_start(page, port);
        const std::int64_t column = widths.units / character_units;
        widths.units += units;
        if (kind == tab && widths.tab_columns != 0) {
            tab_stop_fragment(page.x, page.line_step, next_tab_stop(column, widths.tab_columns))
                .send(port);
            continue;
        }
        if (kind == tab)
            send_string(ready.tab(), port);
        if (kind == plain)
            print_byte(port, byte);
        else
            send_escaped(byte, port);
    }
    end_line(widths);
    widths.measures.missing_glyphs = reader.without_glyph;
    return {widths.measures, {reader.charset, reader.font}};
}

}  // namespace quillset
