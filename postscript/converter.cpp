// The byte loop, and the start and end of a job: the block pass
// (postscript/block_pass.h) takes all it can, and what it leaves comes here
// one byte at a time, the slow and complete way.
#include "postscript/converter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "postscript/bidi_line.h"
#include "postscript/block_pass.h"
#include "postscript/charset.h"
#include "postscript/columns.h"
#include "postscript/font_setup.h"
#include "postscript/fragment_table.h"
#include "postscript/fragments.h"
#include "postscript/glyph_deck.h"
#include "postscript/page.h"
#include "postscript/page_setup.h"
#include "postscript/utf8.h"

namespace quillset {

namespace {

// The most text taken between two looks at a stop request: a signal ends
// the job within this much of the text.
constexpr std::size_t stop_check_bytes = 4096;

// What each input byte needs. Inside a PostScript string the printer's channel
// is only ever shown printable ASCII: the parentheses, the backslash, control
// bytes and 8-bit bytes go as octal escapes, which keeps the strings closed,
// keeps a stray 04h from ending the job early, and lets the text pass any
// 7-bit link, while the string's value stays the byte itself. CR and Ctrl-Z
// never get here: the DOS text reader drops the one and ends at the other.
// A sign is escaped too: a control code that code page 437 shows as a sign
// (is_dos_sign), which may first set up the fonts.
enum byte_kind : unsigned char { plain, escaped, line_feed, tab, form_feed, sign };

constexpr std::array<byte_kind, 256> byte_kinds = [] {
    std::array<byte_kind, 256> kinds{};
    for (std::size_t c = 0; c < 256; ++c)
        kinds[c] = is_plain(static_cast<unsigned char>(c))      ? plain
                   : is_dos_sign(static_cast<unsigned char>(c)) ? sign
                                                                : escaped;
    kinds[0x0A] = line_feed;
    kinds[0x09] = tab;
    kinds[0x0C] = form_feed;
    return kinds;
}();

void send_page_top(const page_state& page, printer_port& port)
{
    page_top_fragment(page).send(port);
}

void send_job_opening(const job_settings& settings, const page_state& page, printer_port& port)
{
    send_string(settings.frame == job_frame::printer ? "\x04" : "%!PS\n", port);
    send_string(font_selection(settings.font_name, settings.point_size), port);
    send_string("\n\r", port);
    // Before the first page, which is printed on what it asks for.
    if (settings.request.asks())
        send_string(page_device_request(settings.request, settings.paper), port);
    send_string(page_setup(settings), port);
    send_page_top(page, port);
}

void send_page_start(page_state& page, job_fragments& ready, printer_port& port)
{
    ++ready.pages_ended();
    send_string(page_end, port);
    start_next_page(page);
    send_page_top(page, port);
}

void send_line_break(page_state& page, job_fragments& ready, printer_port& port, bool fold)
{
    const std::size_t line = page.line;
    feed_line(page);
    ready.prepare(line + 1);
    if (line < ready.lines())
        send_string(fold ? ready.fold_break(line) : ready.line_break(line), port);
    else
        line_break_for(page, fold).send(port);
}

// Ends the line and starts the next, as a line feed does.
void break_line(page_state& page, job_fragments& ready, line_widths& widths, printer_port& port)
{
    end_line(widths);
    send_line_break(page, ready, port, false);
}

// Ends the line where it folds, and goes on on the next.
void fold_line(page_state& page, job_fragments& ready, line_widths& widths, printer_port& port)
{
    end_line(widths);
    send_line_break(page, ready, port, true);
}

// Room on the line for a character columns columns wide: the line folded
// in front of it where it would reach past the fold, and a new page where
// this one is full.
void make_room(std::int64_t columns, page_state& page, job_fragments& ready, line_widths& widths,
               printer_port& port)
{
    if (folds_before(widths.units, columns * character_units, widths.fold_beyond))
        fold_line(page, ready, widths, port);
    if (page.full)
        send_page_start(page, ready, port);
}

// The font in use selected again where a run of deck characters left one
// of the deck's open, before anything else is shown.
void close_deck(job_fragments& ready, printer_port& port)
{
    job_deck& deck = ready.deck();
    if (deck.open) {
        send_string(job_deck::closing, port);
        deck.open.reset();
    }
}

// Whether the next byte of the text is one above 7Fh, which may go on with
// a run of deck characters; a CR or a Ctrl-Z is not. Where input is a line
// of the text held in memory, then is the text after it.
bool upper_byte_next(dos_text& input, dos_text* then)
{
    if (input.next == input.end && !refill(input))
        return then != nullptr && upper_byte_next(*then, nullptr);
    return held_bytes(input)[input.next] >= 0x80;
}

// Shows a character that the deck has looked up, as show_extra_char tells:
// its glyph's definition first where the deck has just made it.
void show_looked_up(char32_t code_point, const extra_glyph& glyph, const std::string& definition,
                    page_state& page, job_fragments& ready, line_widths& widths, printer_port& port)
{
    if (glyph.kind == extra_kind::blank)
        return;
    job_deck& deck = ready.deck();
    make_room(glyph.columns, page, ready, widths, port);
    widths.units += glyph.columns * character_units;
    if (glyph.kind == extra_kind::missing) {
        deck.count_missing(code_point);
        close_deck(ready, port);
        send_string(glyph.columns == 2 ? "? " : glyph.columns == 1 ? "?" : "", port);
        return;
    }
    if (!definition.empty())
        send_string(") show\n\r" + definition + deck.after_definition(glyph.code), port);
    else if (deck.open != glyph.code.font)
        send_string(deck.change_to(glyph.code.font), port);
    deck.open = glyph.code.font;
    send_escaped(glyph.code.code, port);
}

// Shows a UTF-8 character that neither 8-bit font has: a glyph of the
// deck, which the system's fonts give the first time (its definition then
// goes into the job before the string that shows it), "?" where no font
// has it, or nothing for a character that only joins or selects others. A
// wide one takes two columns, a combining mark none: it goes on the
// character before.
void show_extra_char(char32_t code_point, page_state& page, job_fragments& ready,
                     line_widths& widths, printer_port& port)
{
    std::string definition;
    const extra_glyph glyph = ready.deck().look_up(code_point, definition);
    show_looked_up(code_point, glyph, definition, page, ready, widths, port);
}

// Shows characters of the job's own fonts: each takes its column as any
// character does, so it may fold the line and start a page, and the first
// brings in the font program, just before its code.
void show_chars(const shown_chars& shown, const job_settings& settings,
                const charset_reader& reader, page_state& page, job_fragments& ready,
                line_widths& widths, printer_port& port)
{
    for (int at = 0; at < shown.count; ++at) {
        const shown_char& one = shown.chars[at];
        make_room(1, page, ready, widths, port);
        widths.units += character_units;
        close_deck(ready, port);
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

// Shows the characters that byte c, above 7Fh, begins in the text's
// character set, as show_chars does.
void show_upper_byte(unsigned char c, const job_settings& settings, dos_text& input,
                     charset_reader& reader, page_state& page, job_fragments& ready,
                     line_widths& widths, printer_port& port, dos_text* then = nullptr)
{
    shown_chars shown;
    if (reader.charset == text_charset::utf_8 || reader.charset == text_charset::auto_detect) {
        // The sequence is read here and then read again from memory by the
        // character set's own rules, so that a character neither font has
        // can be told apart: it comes to the deck instead of "?".
        const utf8_read read = read_utf8(c, input);
        dos_text again =
            dos_text_from_memory(read.bytes + 1, static_cast<std::size_t>(read.count - 1));
        const std::uint64_t before = reader.without_glyph;
        shown = read_upper_byte(read.bytes[0], again, reader);
        if (reader.without_glyph != before) {
            reader.without_glyph = before;
            show_extra_char(read.code_point, page, ready, widths, port);
            shown.count = 0;
        }
    } else {
        shown = read_upper_byte(c, input, reader);
    }
    show_chars(shown, settings, reader, page, ready, widths, port);
    if (ready.deck().open && !upper_byte_next(input, then))
        close_deck(ready, port);
    // The font in use shows the characters that follow in the block pass.
    if (reader.charset == text_charset::utf_8 &&
        (ready.upper() != upper_bytes::utf_8 || ready.utf_8_font() != reader.font))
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

// Sets byte c, at most 7Fh or any byte of a raw text, as the byte loop
// does. Kept inline in the byte loop, whose every byte it sets, though the
// lines laid out right to left call it too.
[[gnu::always_inline]] inline void set_byte(unsigned char c, page_state& page, job_fragments& ready,
                                            line_widths& widths, printer_port& port)
{
    const byte_kind kind = byte_kinds[c];
    if (kind == line_feed) {
        break_line(page, ready, widths, port);
        return;
    }
    if (kind == form_feed)
        end_line(widths);
    // A character that would take the line past where it folds goes on
    // the next line.
    std::int64_t units = kind == tab ? tab_units(widths) : character_units;
    if (folds_before(widths.units, units, widths.fold_beyond)) {
        fold_line(page, ready, widths, port);
        units = kind == tab ? tab_units(widths) : character_units;
    }
    // Every byte that is set on the page, the parentheses and the tab
    // included, first makes sure there is room for it: a full page, or a
    // form feed, starts a new one before anything of the byte is sent.
    if (kind == form_feed || page.full)
        send_page_start(page, ready, port);
    const std::int64_t column = widths.units / character_units;
    widths.units += units;
    if (kind == tab && widths.tab_columns != 0) {
        tab_stop_fragment(page.x, page.line_step, next_tab_stop(column, widths.tab_columns))
            .send(port);
        return;
    }
    if (kind == tab)
        send_string(ready.tab(), port);
    if (kind == plain)
        print_byte(port, c);
    else
        send_escaped(c, port);
}

// Where the next byte of input lies in its text.
std::uint64_t text_position(const dos_text& input) { return input.offset - input.end + input.next; }

// Whether the text's lines are read for right-to-left characters: UTF-8.
// A text read as auto whose first 64 KB hold no byte above 7Fh is looked at
// only once such a byte has settled it as UTF-8, so that an ASCII text
// costs nothing more; the line with that first byte keeps its stored order.
bool reads_bidi(const job_settings& settings, const charset_reader& reader)
{
    return settings.charset != text_charset::raw && reader.charset == text_charset::utf_8;
}

// How the byte loop lays out the lines that hold right-to-left characters.
struct bidi_lines {
    bool line_start = true;            // the next byte starts a line
    std::uint64_t clear_until = 0;     // the block pass may take the text up to here
    std::vector<unsigned char> line;   // the bytes of the line being laid out
    std::vector<unsigned char> bytes;  // the same without its CRs, and 4 zero bytes behind
    std::vector<char32_t> logical;     // its characters, in the order they are stored
    bidi_work work;
};

// Takes the bytes of the line that starts at input into line, up to its
// end (left in input) or, for a line longer than bidi_line_limit, to the
// end of the character that the limit cuts; true for the latter. A run of
// CRs is kept as one: it shows as one does.
bool gather_line(dos_text& input, std::vector<unsigned char>& line)
{
    line.clear();
    const std::uint64_t start = text_position(input);
    auto keep = [&line](unsigned char c) {
        if (c != '\r' || line.empty() || line.back() != '\r')
            line.push_back(c);
    };
    for (;;) {
        if (input.next == input.end && !refill(input))
            return false;
        const unsigned char c = held_bytes(input)[input.next];
        if (c == '\n' || c == '\f' || c == 0x1A)
            return false;
        if (text_position(input) - start >= bidi_line_limit)
            break;
        ++input.next;
        keep(c);
    }
    // A character has at most three bytes after its first.
    for (int continued = 0; continued < 3;) {
        if (input.next == input.end && !refill(input))
            break;
        const unsigned char c = held_bytes(input)[input.next];
        if (c != '\r' && !is_utf8_continuation(c))
            break;
        ++input.next;
        continued += c != '\r';
        keep(c);
    }
    return true;
}

// The width of a character of a UTF-8 line as the byte loop sets it.
std::int64_t units_looked_up(char32_t code_point)
{
    if (code_point < 0x80 || font_code_for(code_point))
        return character_units;
    if (prints_nothing(code_point))
        return 0;
    return extra_columns(code_point) * character_units;
}

// The same, kept for the characters below U+10000 once looked up (its
// columns and 1, 0 before): the lines of a right-to-left text ask again
// and again for the few characters it has. Shared by the threads of a job,
// each of which finds the same widths.
std::int64_t shown_units(char32_t code_point)
{
    static std::array<std::atomic<unsigned char>, 0x10000> kept{};
    if (code_point >= kept.size())
        return units_looked_up(code_point);
    std::atomic<unsigned char>& entry = kept[code_point];
    const unsigned char known = entry.load(std::memory_order_relaxed);
    if (known != 0)
        return (known - 1) * character_units;
    const std::int64_t units = units_looked_up(code_point);
    entry.store(static_cast<unsigned char>(units / character_units + 1), std::memory_order_relaxed);
    return units;
}

// Sets the bytes of text up to end through the byte loop, a UTF-8 text
// held in memory, which then follows.
void set_held_bytes(dos_text& text, std::size_t end, dos_text& then, const job_settings& settings,
                    charset_reader& reader, page_state& page, job_fragments& ready,
                    line_widths& widths, printer_port& port)
{
    while (text.next < end) {
        const int c = next_char(text);
        if (c == end_of_text)
            return;
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            show_upper_byte(byte, settings, text, reader, page, ready, widths, port, &then);
        else
            set_byte(byte, page, ready, widths, port);
    }
}

// Lays the line of bidi.line out in bidi.work.layout, where it holds a
// right-to-left character and is all well-formed UTF-8 without tabs (whose
// widths depend on the order): false where it is to be set as it stands.
bool lay_out_line(bidi_lines& bidi, line_widths& widths)
{
    // Read once, as the DOS text reader reads it (past its CRs, even inside
    // a character), with zero bytes behind the last, where a character cut
    // short ends as any broken one does.
    std::vector<unsigned char>& bytes = bidi.bytes;
    bytes.clear();
    for (unsigned char c : bidi.line)
        if (c != '\r')
            bytes.push_back(c);
    const std::size_t size = bytes.size();
    bytes.insert(bytes.end(), 4, 0);
    bidi.logical.resize(size);
    char32_t* const logical = bidi.logical.data();
    std::size_t count = 0;
    bool right_to_left = false;
    for (std::size_t at = 0; at < size;) {
        const unsigned char c = bytes[at];
        if (c < 0x80) {
            if (c == '\t')
                return false;
            logical[count++] = c;
            ++at;
            continue;
        }
        const utf8_char read = decode_utf8(bytes.data() + at);
        if (read.length == 0)
            return false;
        right_to_left = right_to_left || is_right_to_left_sign(read.code_point);
        logical[count++] = read.code_point;
        at += static_cast<std::size_t>(read.length);
    }
    bidi.logical.resize(count);
    if (!right_to_left)
        return false;
    std::string why;
    const bidi_library* fribidi = load_bidi_library(why);
    if (fribidi == nullptr) {
        ++widths.measures.unordered_lines;
        return false;
    }
    return lay_out_bidi_line(*fribidi, bidi.logical, shown_units, widths.fold_beyond, bidi.work);
}

// Moves a piece of a right-to-left line units wide to the right, so that
// it ends where the widest line that fits does; one that does not fit
// stays where it is.
void move_flush_right(std::int64_t units, const job_settings& settings, const page_state& page,
                      const line_widths& widths, printer_port& port)
{
    if (settings.point_size < 1 || widths.edge >= beyond_every_line || units >= widths.edge)
        return;
    flush_right_fragment(page.x, settings.point_size, widths.edge - units).send(port);
}

// Shows a character of a line laid out in visual order, one from 80h up
// and well-formed, as show_upper_byte shows it from its UTF-8, but from the
// tables of the characters already looked up: the fonts' codes, and the
// deck's. upper_next says whether the byte after it is one above 7Fh, as
// it is where a character of the same kind follows.
void show_laid_out_char(char32_t code_point, bool upper_next, const job_settings& settings,
                        charset_reader& reader, page_state& page, job_fragments& ready,
                        line_widths& widths, printer_port& port)
{
    job_deck& deck = ready.deck();
    const utf_8_glyph in_font = ready.utf_8_code(code_point);
    if (in_font.place == utf_8_place::in_font) {
        const shown_font font = in_font.code.font;
        const font_change change = !reader.font           ? font_change::set_up
                                   : *reader.font != font ? font_change::switch_to
                                                          : font_change::none;
        reader.font = font;
        make_room(1, page, ready, widths, port);
        widths.units += character_units;
        close_deck(ready, port);
        if (change == font_change::set_up)
            send_string(font_setup(settings.point_size, font), port);
        else if (change == font_change::switch_to)
            send_string(font_switch(settings.point_size, font), port);
        if (is_plain(in_font.code.code))
            print_byte(port, in_font.code.code);
        else
            send_escaped(in_font.code.code, port);
    } else if (const extra_glyph glyph = deck.known(code_point);
               glyph.kind == extra_kind::unknown) {
        show_extra_char(code_point, page, ready, widths, port);
    } else {
        show_looked_up(code_point, glyph, {}, page, ready, widths, port);
    }
    if (deck.open && !upper_next)
        close_deck(ready, port);
    if (ready.upper() != upper_bytes::utf_8 || ready.utf_8_font() != reader.font)
        ready.read_utf_8_in(reader.font);
}

// Sets the line that starts at input, one that may hold right-to-left
// characters: laid out in visual order where it does, piece by piece where
// it folds, each flush right where the line's first strong character is
// right to left; else as it stands, as the byte loop would set it.
void set_bidi_line(dos_text& input, bidi_lines& bidi, const job_settings& settings,
                   charset_reader& reader, page_state& page, job_fragments& ready,
                   line_widths& widths, printer_port& port)
{
    if (gather_line(input, bidi.line) || !lay_out_line(bidi, widths)) {
        dos_text text = dos_text_from_memory(bidi.line.data(), bidi.line.size());
        set_held_bytes(text, bidi.line.size(), input, settings, reader, page, ready, widths, port);
        return;
    }
    // Each character is set as the byte loop would set it from the line's
    // UTF-8 in visual order, which then goes on with the text after it.
    const bidi_layout& layout = bidi.work.layout;
    const std::size_t size = layout.shown.size();
    std::size_t at = 0;
    for (std::size_t piece = 0; piece < layout.piece_ends.size(); ++piece) {
        if (piece > 0)
            fold_line(page, ready, widths, port);
        // The move goes behind the page start that the piece's first
        // character would make.
        if (layout.piece_units[piece] > 0) {
            if (page.full)
                send_page_start(page, ready, port);
            if (layout.right_to_left)
                move_flush_right(layout.piece_units[piece], settings, page, widths, port);
        }
        for (; at < layout.piece_ends[piece]; ++at) {
            const char32_t code_point = layout.shown[at];
            if (code_point < 0x80) {
                set_byte(static_cast<unsigned char>(code_point), page, ready, widths, port);
                continue;
            }
            const bool upper_next =
                at + 1 < size ? layout.shown[at + 1] >= 0x80 : upper_byte_next(input, nullptr);
            show_laid_out_char(code_point, upper_next, settings, reader, page, ready, widths, port);
        }
    }
}

// Whether the last of the bytes taken from text leaves the text at a line
// start, where at_start says whether it started at one.
bool ends_at_line_start(std::span<const unsigned char> taken, bool at_start)
{
    for (std::size_t at = taken.size(); at > 0; --at)
        if (taken[at - 1] != '\r')
            return taken[at - 1] == '\n' || taken[at - 1] == '\f';
    return at_start;
}

// The stop points a part notes, this many bytes of its job apart.
constexpr std::uint64_t clean_point_bytes = 4096;

std::uint64_t port_position(const printer_port& port) { return port.sent + port.used; }

// Notes a clean point where the job has grown by clean_point_bytes since
// the last.
void note_clean_point(const text_part& part, const printer_port& port,
                      std::uint64_t& next_clean_point)
{
    if (part.clean_points != nullptr && port_position(port) >= next_clean_point) {
        part.clean_points->push_back(port_position(port));
        next_clean_point = port_position(port) + clean_point_bytes;
    }
}

// The page where a part starts.
page_state part_page(const job_settings& settings, const text_part& part)
{
    page_state page = first_page(settings);
    for (std::uint64_t line = 0; line < part.page_line; ++line)
        feed_line(page);
    if (!part.first && part.page_line == 0)
        page.full = true;  // the part's first byte starts a page, as the full page before it would
    return page;
}

}  // namespace

text_reading starting_reading(const job_settings& settings)
{
    return {settings.charset, {}, nullptr};
}

void send_job_start(const job_settings& settings, printer_port& port)
{
    send_job_opening(settings, first_page(settings), port);
}

void send_job_end(const job_settings& settings, printer_port& port)
{
    send_string(page_end, port);
    // The sheet whose columns the text did not fill.
    if (settings.columns > 1)
        send_string(column_sheet_end, port);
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
    page_state page = part_page(settings, part);
    job_fragments& ready = kept_->ready;
    line_widths widths = widths_for(settings);
    charset_reader reader = {part.reading.charset, part.reading.font, 0};
    ready.deck().start(part.reading.deck, settings.point_size);
    ready.leave_upper_bytes(upper_bytes_left(reader));
    if (reader.charset == text_charset::utf_8)
        ready.read_utf_8_in(reader.font);
    std::uint64_t next_clean_point = port_position(port);
    const std::uint64_t pages_before = ready.pages_ended();

    bidi_lines bidi;
    for (;;) {
        note_clean_point(part, port, next_clean_point);
        // Asking for the text is where a stop request ends it, so the block
        // pass gets no more than stop_check_bytes at a time; nor a line that
        // the byte loop lays out in visual order.
        std::size_t most = stop_check_bytes + block_size;
        if (reads_bidi(settings, reader)) {
            if (input.next == input.end)
                refill(input);
            const std::uint64_t at = text_position(input);
            if (at >= bidi.clear_until)
                bidi.clear_until =
                    at + look_for_bidi_lines(buffered_bytes(input), bidi.line_start).clear;
            most = std::min(most, static_cast<std::size_t>(bidi.clear_until - at));
            if (most == 0 && bidi.line_start) {
                set_bidi_line(input, bidi, settings, reader, page, ready, widths, port);
                bidi.line_start = false;
            }
            // The block pass starts no page where a part starts on a full
            // one, as it never meets one there without the read above: the
            // byte loop sets the first byte.
            if (page.full && page.line == 0)
                most = 0;
        }
        auto buffered = buffered_bytes(input);
        const std::size_t taken = take_blocks(buffered.first(std::min(buffered.size(), most)), page,
                                              ready, widths, reader, scanner, port);
        bidi.line_start = ends_at_line_start(buffered.first(taken), bidi.line_start);
        take_bytes(input, taken);
        int c = next_char(input);
        if (c == end_of_text)
            break;
        auto byte = static_cast<unsigned char>(c);
        bidi.line_start = byte == '\n' || byte == '\f';
        if (byte >= 0x80 && settings.charset != text_charset::raw)
            show_upper_byte(byte, settings, input, reader, page, ready, widths, port);
        else if (byte_kinds[byte] == sign && sign_sets_up_fonts(reader)) [[unlikely]]
            show_chars(read_dos_sign(byte, reader), settings, reader, page, ready, widths, port);
        else
            set_byte(byte, page, ready, widths, port);
    }
    end_line(widths);
    job_deck& deck = ready.deck();
    widths.measures.missing_glyphs = reader.without_glyph + deck.missing;
    widths.measures.first_missing = deck.first_missing;
    widths.measures.stray_bytes = reader.stray_bytes;
    return {widths.measures,
            {reader.charset, reader.font, deck.take_snapshot()},
            ready.pages_ended() - pages_before};
}

}  // namespace quillset
