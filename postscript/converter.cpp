#include "postscript/converter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "postscript/charset.h"
#include "postscript/columns.h"
#include "postscript/font_setup.h"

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
    std::string_view text() const { return {bytes, size}; }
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

// The longest fragments the block pass copies fit in a slot: a line break
// with three six-character numbers, a tab's fragment with its byte, and the
// fragment of the farthest tab stop ready.
constexpr std::int16_t longest_number = INT16_MIN;
static_assert(line_break_fragment(longest_number, longest_number).size <= slot_size);
static_assert(tab_fragment(longest_number).size + 4 <= slot_size);
static_assert(tab_stop_fragment(longest_number, longest_number,
                                most_tab_columns + most_columns_between_stops)
                  .size <= slot_size);

// A fragment as the block pass copies it: slot_size bytes from offset in
// the job's table of fragments, of which the first size count.
struct ready_fragment {
    std::uint32_t offset;
    std::uint32_t size;
    bool ends_block_pass;  // left to the byte loop
};

// A tab's move to the next tab stop, as the block pass takes it: the
// fragment, and the width of the line at the stop.
struct tab_move {
    ready_fragment fragment;
    std::int64_t units;
};

// How much wider each byte makes the line in the block pass: a CR is
// dropped, a line feed ends the line, and a tab moves by the classic move
// (a tab stop's move is the tab_move's).
constexpr std::array<std::int64_t, 256> byte_units = [] {
    std::array<std::int64_t, 256> units{};
    units.fill(character_units);
    units['\r'] = 0;
    units['\n'] = 0;
    units['\t'] = classic_tab_units;
    return units;
}();

// The fragments that come again and again in a job with the same bytes,
// formatted once and then only copied: the tab's, the moves to the tab
// stops up to most_tab_columns, and the line break's of each line of a
// page, whose numbers depend on nothing but the line and the point size,
// and the page as each line feed leaves it. Lines can be ready from the
// first to the one whose line feed fills the page, or to the thousandth;
// each is formatted the first time it is asked for, so that a short job
// formats no more than it uses.
//
// All of them lie in one table, the slots: the octal escapes, then the tab's
// fragment and "\\011", then a slot for each tab stop, then one for each
// line.
class job_fragments {
public:
    // For a job whose pages each start as page does, with tab stops every
    // tab_columns (0: none).
    job_fragments(const page_state& page, int tab_columns)
    {
        page_state after = page;
        do {
            feed_line(after);
            pages_after_.push_back(after);
        } while (!after.full && pages_after_.size() < most_lines);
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

        for (std::uint32_t c = 0; c < 256; ++c)
            for_byte_[c] = {4 * c, 4, false};
        for_byte_['\t'] = {tab_offset, static_cast<std::uint32_t>(tab_size_ + 4), false};
        for_byte_['\r'] = {0, 0, false};         // dropped from DOS text
        for_byte_['\f'].ends_block_pass = true;  // a page start
        for_byte_[0x1A].ends_block_pass = true;  // the end of the text

        for (std::int64_t stop = 1; stop <= stops; ++stop) {
            fragment f = tab_stop_fragment(page.x, page.line_step, stop * tab_columns);
            const std::size_t offset =
                stops_offset + static_cast<std::size_t>(stop - 1) * slot_size;
            std::memset(&slots_[offset], 0, slot_size);
            std::memcpy(&slots_[offset], f.bytes, f.size);
            for (std::int64_t column = (stop - 1) * tab_columns;
                 column < std::min(stop * tab_columns, most_tab_columns); ++column)
                tab_moves_.push_back({{static_cast<std::uint32_t>(offset),
                                       static_cast<std::uint32_t>(f.size), false},
                                      stop * tab_columns * character_units});
        }
        tab_moves_.push_back({{0, 0, true}, 0});  // further on: left to the byte loop
    }

    // Whether the block pass leaves the bytes above 7Fh to the byte loop,
    // where they are read in the text's character set; once the fonts are
    // set up for a text whose bytes are its characters (code page 437,
    // Latin-1), they are escaped as any other byte.
    void leave_upper_bytes(bool left)
    {
        for (std::size_t c = 0x80; c < 256; ++c)
            for_byte_[c].ends_block_pass = left;
    }

    std::string_view tab() const { return {&slots_[tab_offset], tab_size_}; }
    std::size_t lines() const { return pages_after_.size(); }
    // Formats the line breaks of the lines before line (up to lines()).
    void prepare(std::size_t line)
    {
        if (line > formatted_)
            format_lines(std::min(line, lines()));
    }
    // The line break that ends line (0 the first) of a page, once prepared,
    // and the page as it leaves it.
    std::string_view line_break(std::size_t line) const
    {
        return {&slots_[line_breaks_[line].offset], line_breaks_[line].size};
    }
    const page_state& page_after(std::size_t line) const { return pages_after_[line]; }

    // For the block pass: the slots, with slot_size bytes readable from the
    // offset of each fragment; what a line feed at the end of line sends,
    // once prepared, and what any other byte sends on a page with room.
    const char* slots() const { return slots_.get(); }
    const ready_fragment& line_break_slot(std::size_t line) const { return line_breaks_[line]; }
    const ready_fragment& byte_slot(unsigned char c) const { return for_byte_[c]; }
    // What a tab does with tab stops, by the column it is in; the last
    // stands for every column further on, and ends the block pass.
    std::span<const tab_move> tab_moves() const { return tab_moves_; }

private:
    void format_lines(std::size_t end)
    {
        for (; formatted_ < end; ++formatted_) {
            const page_state& after = pages_after_[formatted_];
            fragment f = line_break_fragment(after.x, after.y);
            const std::size_t offset = lines_offset_ + formatted_ * slot_size;
            std::memcpy(&slots_[offset], f.bytes, f.size);
            line_breaks_[formatted_] = {static_cast<std::uint32_t>(offset),
                                        static_cast<std::uint32_t>(f.size), false};
        }
    }

    static constexpr std::size_t most_lines = 1000;
    static constexpr std::uint32_t tab_offset = sizeof octal_escapes;
    static constexpr std::size_t stops_offset = tab_offset + slot_size;
    std::size_t lines_offset_;
    std::unique_ptr<char[]> slots_;
    std::size_t tab_size_;
    std::vector<page_state> pages_after_;
    std::vector<ready_fragment> line_breaks_;
    std::size_t formatted_ = 0;
    std::array<ready_fragment, 256> for_byte_;
    std::vector<tab_move> tab_moves_;  // by column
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
    fragment f;
    f << "/x " << page.x << " def\n\r/y " << page.y << " def\n\rx y moveto\n\r(";
    f.send(port);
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
    send_string(") show\n\r\nshowpage\n\r", port);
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
// plain are then patched in from the table of ready fragments, one copy of
// a slot each, with no branch on what kind of byte it is.
//
// Invariant: for the bytes it takes it sends exactly what the byte loop in
// convert_file would send, and leaves the page as the byte loop would. For
// that it runs only on a page with room whose next line break is ready, and
// stops behind the line feed that uses the last ready line break (which
// fills the page or ends the table) and in front of a form feed or a
// Ctrl-Z; what is left goes to the byte loop, which hands back. Its copies
// of whole blocks and slots read and write past the bytes that count, so it
// takes a block only with a block of text behind it, and writes it straight
// into the port's buffer only where the longest job it can make fits there
// with a block to spare (elsewhere through send_string, which flushes).

// The most bytes patch_block writes for a block in which count bytes are
// patched: the plain bytes, a whole slot for each patched byte and each
// fold, and the copy of a whole block that may start behind the last of
// them. A block folds at most once in front of each of its bytes.
constexpr std::size_t block_job_room(std::size_t count)
{
    return 2 * block_size + count * slot_size;
}
constexpr std::size_t most_patches = 2 * block_size;

// A block's job and how much of the block made it.
struct patched_block {
    unsigned char* end;  // of the job
    std::size_t taken;   // bytes of the block
    bool stopped;        // the block pass must stop behind them
};

// How many bytes of a run of plain bytes go on a line that is units wide
// before it folds: all of them, or those in front of the byte that folds
// it, and at least one on a line of its own.
std::size_t bytes_before_fold(std::int64_t units, std::size_t run, const line_widths& widths)
{
    const std::int64_t room = widths.fold_beyond - units;
    if (room >= static_cast<std::int64_t>(run) * character_units)
        return run;
    const std::size_t fit = room > 0 ? static_cast<std::size_t>(room / character_units) : 0;
    return fit == 0 && units == 0 ? 1 : fit;
}

// The block pass comes in four kinds, for jobs with and without tab stops
// and folding, so that each job does only the work it needs at each byte it
// patches. With tab stops a tab's move depends on the column it is in, which
// is looked up; with folding every run of plain bytes and every patched
// byte is held against the edge, and a fold sends a line feed's line break
// in front of the byte that does not fit, as the byte loop does.
template <bool tab_stops, bool folds>
patched_block patch_block(const unsigned char* block, std::uint64_t mask, unsigned char* out,
                          std::size_t& line, job_fragments& ready, line_widths& widths)
{
    line_widths& w = widths;
    const char* slots = ready.slots();
    const std::span<const tab_move> moves = ready.tab_moves();
    const auto last_move = static_cast<std::int64_t>(moves.size() - 1);
    // Ends the line at a fold; false when that fills the page.
    auto fold_line = [&] {
        ready.prepare(line + 1);
        const ready_fragment& line_break = ready.line_break_slot(line);
        std::memcpy(out, slots + line_break.offset, slot_size);
        out += line_break.size;
        if (w.units > w.edge)
            count_past_edge(w);
        w.units = 0;
        return ++line != ready.lines();
    };
    // Sends the bytes of a run that fit, and folds in front of each that
    // does not: false when a fold fills the page, with from at the byte
    // the next page starts with.
    auto fold_run = [&](std::size_t& from, std::size_t& run) {
        for (std::size_t fit; (fit = bytes_before_fold(w.units, run, w)) != run;) {
            out += fit;
            from += fit;
            run -= fit;
            w.units += static_cast<std::int64_t>(fit) * character_units;
            if (!fold_line())
                return false;
            std::memcpy(out, block + from, block_size);
        }
        return true;
    };
    std::size_t from = 0;  // the first byte of the block not yet sent
    for (; mask != 0; mask &= mask - 1) {
        const auto at = static_cast<std::size_t>(std::countr_zero(mask));
        std::memcpy(out, block + from, block_size);
        std::size_t run = at - from;
        if (folds && !fold_run(from, run))
            return {out, from, true};
        out += run;
        w.units += static_cast<std::int64_t>(run) * character_units;
        const unsigned char c = block[at];
        ready.prepare(line + 1);
        // Picked by index and by masks, not by branches that would guess
        // wrong at every other byte.
        const bool is_line_feed = c == '\n';
        const ready_fragment* candidates[3] = {&ready.byte_slot(c), &ready.line_break_slot(line),
                                               nullptr};
        std::int64_t after = w.units + byte_units[c];
        std::size_t pick = is_line_feed;
        // A tab is rare enough among these bytes that a branch costs less
        // than making every byte wait for the look-up of its move.
        auto to_tab_stop = [&] {
            const tab_move& move =
                moves[static_cast<std::size_t>(std::min(w.units / character_units, last_move))];
            candidates[2] = &move.fragment;
            after = move.units;
            pick = 2;
        };
        if (tab_stops && c == '\t') [[unlikely]]
            to_tab_stop();
        if (candidates[pick]->ends_block_pass)
            return {out, at, true};
        // A byte that takes the line past the fold goes on the next line
        // (a CR takes no room, and the first byte of a line stays on it).
        if (folds && after > w.fold_beyond && after > w.units && w.units > 0) [[unlikely]] {
            if (!fold_line())
                return {out, at, true};
            after = byte_units[c];
            if (tab_stops && c == '\t')
                to_tab_stop();
            if (candidates[pick]->ends_block_pass)
                return {out, at, true};
        }
        const ready_fragment& f = *candidates[pick];
        std::memcpy(out, slots + f.offset, slot_size);
        out += f.size;
        from = at + 1;
        // Most lines fit, and most texts have few that do not. (The width
        // is never negative: masked, it stands for the line a line feed
        // ends, and for none at other bytes.)
        const std::int64_t line_mask = -static_cast<std::int64_t>(is_line_feed);
        if ((w.units & line_mask) > w.edge) [[unlikely]]
            count_past_edge(w);
        w.units = after & ~line_mask;
        line += is_line_feed;
        if (line == ready.lines())
            return {out, from, true};
    }
    std::memcpy(out, block + from, block_size);
    std::size_t run = block_size - from;
    if (folds && !fold_run(from, run))
        return {out, from, true};
    w.units += static_cast<std::int64_t>(run) * character_units;
    return {out + run, block_size, false};
}

// Blocks scanned at a time: few enough that a pass that stops early has
// not scanned much text in vain.
constexpr std::size_t scan_ahead = 8;

template <bool tab_stops, bool folds>
std::size_t take_blocks_of(std::span<const unsigned char> text, page_state& page,
                           job_fragments& ready, line_widths& widths, const block_scanner& scanner,
                           printer_port& port)
{
    const std::size_t count = (text.size() - block_size) / block_size;
    std::uint64_t masks[scan_ahead];
    unsigned char staged[block_job_room(most_patches)];
    const std::size_t folds_at_most = folds ? block_size : 0;
    std::size_t line = page.line;
    std::size_t taken = 0;
    // Kept here, not behind the reference, where every copy into the job
    // might change them as far as the compiler knows.
    line_widths w = widths;
    for (std::size_t b = 0; b < count; ++b) {
        const unsigned char* block = text.data() + block_size * b;
        if (b % scan_ahead == 0)
            scanner.scan(block, std::min(scan_ahead, count - b), masks);
        const std::uint64_t mask = masks[b % scan_ahead];
        // Counting the bytes to patch only pays near the buffer's end.
        unsigned char* room = reserve(port, block_job_room(block_size + folds_at_most));
        if (room == nullptr)
            room = reserve(port, block_job_room(static_cast<std::size_t>(std::popcount(mask)) +
                                                folds_at_most));
        patched_block done = patch_block<tab_stops, folds>(
            block, mask, room != nullptr ? room : staged, line, ready, w);
        if (room != nullptr)
            commit(port, done.end);
        else
            send_string(std::string_view(reinterpret_cast<const char*>(staged),
                                         static_cast<std::size_t>(done.end - staged)),
                        port);
        taken += done.taken;
        if (done.stopped)
            break;
    }
    if (line != page.line)
        page = ready.page_after(line - 1);
    widths = w;
    return taken;
}

// Takes whole blocks of text as long as it may; returns how many bytes.
std::size_t take_blocks(std::span<const unsigned char> text, page_state& page, job_fragments& ready,
                        line_widths& widths, const block_scanner& scanner, printer_port& port)
{
    if (page.full || page.line >= ready.lines() || text.size() < 2 * block_size)
        return 0;
    const bool folds = widths.fold_beyond != beyond_every_line;
    if (widths.tab_columns != 0)
        return folds ? take_blocks_of<true, true>(text, page, ready, widths, scanner, port)
                     : take_blocks_of<true, false>(text, page, ready, widths, scanner, port);
    return folds ? take_blocks_of<false, true>(text, page, ready, widths, scanner, port)
                 : take_blocks_of<false, false>(text, page, ready, widths, scanner, port);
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
}

// Whether the block pass leaves the bytes above 7Fh to the byte loop: it
// does until the font program has been sent for a text whose bytes are its
// characters (code page 437, Latin-1), and always in UTF-8.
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

part_result convert_part(const job_settings& settings, const text_part& part, dos_text& input,
                         printer_port& port, const block_scanner& scanner)
{
    page_state page = first_page(settings);
    job_fragments ready(page, settings.tab_columns);
    line_widths widths = widths_for(settings);
    charset_reader reader = {part.reading.charset, part.reading.font, 0};
    ready.leave_upper_bytes(upper_bytes_left(reader));
    if (!part.first)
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
                                      page, ready, widths, scanner, port));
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
