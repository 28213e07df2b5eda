#include "postscript/block_pass.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "postscript/job_deck.h"
#include "postscript/utf8.h"

namespace quillset {

namespace {

// The block pass's copies of whole blocks and slots read and write past the
// bytes that count, so it takes a block only with a block of text behind
// it, and writes it straight into the port's buffer only where the longest
// job it can make fits there with a block to spare (elsewhere through
// send_string, which flushes).
//
// The most bytes a block's job takes, where count bytes are patched and
// the line folds at most folds times: the plain bytes, three slots for each
// patched byte and each fold (a fold's line break, a page start, a change of
// font and an escape come to 161 bytes, under the six slots of the two), and
// the copy of a whole block or of two slots that may start behind the last
// of them. A block folds at most once in front of each of its bytes.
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

// In a block with more bytes to patch than this, as in a text of short
// lines, a run of up to short_run bytes is copied as that many: the copy
// of a whole block at each line feed took most of the time of such a text.
constexpr int dense_patches = 16;
constexpr std::size_t short_run = 16;

// In a block with more escapes than this the quick way sets the runs
// between its breaks as their string form, not escape by escape.
constexpr int shown_escapes = 12;

// In the walk, a block with more escapes than this has the runs between its
// breaks set as their string form, from the scanner's vector code, which
// beats a copy of the rest of the block at each escape once they are this
// close together.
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

// The first bit set in bits, block_size where none is.
constexpr std::size_t first_bit(std::uint64_t bits)
{
    return static_cast<unsigned>(std::countr_zero(bits));
}

// The bits of a block's mask for its bytes from from (up to 64) on.
constexpr std::uint64_t bits_from(std::size_t from)
{
    return from >= block_size ? 0 : ~std::uint64_t{0} << from;
}

// The runs of a block of many escapes, each as its string form, from the
// scanner's vector code, one call a run between breaks.
struct shown_runs {
    const unsigned char* block;
    std::uint64_t escapes;
    decltype(block_scanner::show) show;

    // The form of the bytes from first to end, at out; returns its end, and
    // may write shown_run_spill bytes past it.
    unsigned char* copy(std::size_t first, std::size_t end, unsigned char* out) const
    {
        return first < end ? show(block + first, escapes >> first, end - first, out) : out;
    }
};

// Four bytes of text, the first in the lowest.
inline std::uint32_t little_endian(std::uint32_t bytes)
{
    if constexpr (std::endian::native == std::endian::big)
        return __builtin_bswap32(bytes);
    return bytes;
}

// A block's job and how much of the text made it.
struct patched_block {
    unsigned char* end;  // of the job
    std::size_t taken;   // bytes from the block's first, past its end where a character runs on
    bool stopped;        // the block pass must stop behind them
};

// The block pass comes in four kinds, for jobs with and without tab stops
// and folding, so that each job does only the work it needs at each byte.
// With tab stops a tab's move depends on the column it is in, which is
// looked up; with folding every run of bytes and every other byte set is
// held against the fold (folds_before, postscript/columns.h), and a fold
// sends a line feed's line break in front of the byte that does not fit,
// as the byte loop does.
//
// Both ways through a block keep everything they change in a record of
// their own (block_cursor), never behind a reference: the copies into the
// job may alias anything as far as the compiler knows, and it would load
// such a value again after every one of them. Their steps are forced
// inline, so that the record lives in registers.
#define BLOCK_PASS_STEP [[gnu::always_inline]] inline

// What the ways through a block read of the job: fixed for the pass, and
// loaded into a local record at each block for the same reason.
struct pass_tables {
    const char* slots;
    const ready_fragment* line_breaks;
    const ready_fragment* fold_breaks;
    const byte_action* actions;
    std::size_t lines;    // of the line breaks ready
    std::size_t full_at;  // the line feeds that fill a page
    ready_fragment tab;
    ready_fragment page_start;
    std::uint64_t* pages_ended;  // behind a pointer: touched at a page start alone
    std::span<const tab_move> moves;
    std::int64_t last_move;
    std::int64_t edge;
    std::int64_t fold_beyond;
};

BLOCK_PASS_STEP pass_tables tables_of(job_fragments& ready, const line_widths& widths)
{
    const std::span<const tab_move> moves = ready.tab_moves();
    return {ready.slots(),
            ready.line_break_slots(),
            ready.fold_break_slots(),
            ready.byte_actions(),
            ready.lines(),
            ready.full_at(),
            ready.tab_slot(),
            ready.page_start_slot(),
            &ready.pages_ended(),
            moves,
            static_cast<std::int64_t>(moves.size() - 1),
            widths.edge,
            widths.fold_beyond};
}

// Where a way through a block stands: the end of its job so far, the line
// of the page and the width of that line.
struct block_cursor {
    unsigned char* out;
    std::size_t line;
    std::int64_t units;
};

BLOCK_PASS_STEP void copy_slot(const pass_tables& t, block_cursor& at, const ready_fragment& f)
{
    std::memcpy(at.out, t.slots + f.offset, slot_size);
    at.out += f.size;
}

// The end of a page and the top of the next, on which no line is set yet.
BLOCK_PASS_STEP void copy_page_start(const pass_tables& t, block_cursor& at)
{
    std::memcpy(at.out, t.slots + t.page_start.offset, 2 * slot_size);
    at.out += t.page_start.size;
    at.line = 0;
    ++*t.pages_ended;
}

// Counts the line that ends here, as end_line does, and starts the next.
BLOCK_PASS_STEP void close_line(const pass_tables& t, block_cursor& at, line_widths& widths)
{
    if (at.units > t.edge) [[unlikely]]
        count_past_edge(widths, at.units);
    at.units = 0;
}

// The move of a tab in the column that the line has reached.
BLOCK_PASS_STEP const tab_move* tab_move_at(const pass_tables& t, std::int64_t units)
{
    return &t.moves[static_cast<std::size_t>(std::min(units / character_units, t.last_move))];
}

// The slow way through a block, which takes everything: from the byte from
// on, it goes from one break to the next (the line feeds, CRs, tabs, form
// feeds and other control bytes, and the bytes above 7Fh that are not
// escaped as they are), and sets the runs between, plain and escaped bytes
// one column each. A run with many escapes is set a byte at a time.
template <bool tab_stops, bool folds> class block_walk {
public:
    BLOCK_PASS_STEP block_walk(const unsigned char* block, std::size_t from, std::uint64_t escapes,
                               block_cursor start, job_fragments& ready, line_widths& widths,
                               const block_scanner& scanner)
        : t_(tables_of(ready, widths)), at_(start), block_(block), from_(from), escapes_(escapes),
          dense_(escapes != 0 && count_bits(escapes & bits_from(from)) > dense_escapes),
          shown_{block, escapes, scanner.show}, utf_8_(ready.upper() == upper_bytes::utf_8),
          ready_(ready), widths_(widths), find_leads_(scanner.find_leads)
    {
    }

    // Invariant: the bytes in front of from_ are sent, and breaks holds the
    // block's breaks from from_ on; each break is taken after the run in
    // front of it. It stops in front of the first byte it cannot take.
    BLOCK_PASS_STEP patched_block walk(std::uint64_t breaks)
    {
        for (breaks &= bits_from(from_); breaks != 0;) {
            const auto at = static_cast<std::size_t>(std::countr_zero(breaks));
            breaks &= breaks - 1;
            if (!set_run(at))
                return {at_.out, from_, true};
            from_ = at + 1;
            if (block_[at] >= 0x80) {
                const std::size_t end = utf_8_ ? show_utf_8_run(at) : at;
                if (end == at)
                    return {at_.out, at, true};
                from_ = end;
                breaks &= bits_from(from_);
                if (from_ > block_size)
                    return {at_.out, from_, false};
                continue;
            }
            if (!take_control(block_[at]))
                return {at_.out, at, true};
        }
        if (!set_run(block_size))
            return {at_.out, from_, true};
        return {at_.out, block_size, false};
    }

    const block_cursor& cursor() const { return at_; }

private:
    // A control byte: false where it is left to the byte loop.
    BLOCK_PASS_STEP bool take_control(unsigned char c)
    {
        if (c == '\n')
            return break_line(false);
        if (c == '\t')
            return send_tab();
        if (c == '\f') {
            send_form_feed();
            return true;
        }
        if (c == 0x1A)
            return false;  // the end of the text
        if (c == '\r')
            return true;  // dropped from DOS text
        return send_char(c);
    }

    // A line feed's line break, or a fold's: false where it is not ready.
    BLOCK_PASS_STEP bool break_line(bool fold = true)
    {
        if (at_.line == t_.lines) [[unlikely]]
            return false;
        copy_slot(t_, at_, (fold ? t_.fold_breaks : t_.line_breaks)[at_.line]);
        close_line(t_, at_, widths_);
        ++at_.line;
        return true;
    }

    // Every byte set on a full page starts a new one first.
    BLOCK_PASS_STEP void make_room()
    {
        if (at_.line >= t_.full_at) [[unlikely]]
            copy_page_start(t_, at_);
    }

    // The run of plain and escaped bytes from from_ to end, folded where it
    // reaches the fold: false where a fold's line break is not ready, with
    // from_ at the byte in front of which it stopped.
    // Invariant: the bytes in front of from_ are sent; each step sets as
    // many as go on the line, or folds it.
    BLOCK_PASS_STEP bool set_run(std::size_t end)
    {
        while (from_ < end) {
            const std::size_t fit =
                folds ? bytes_before_fold(at_.units, end - from_, t_.fold_beyond) : end - from_;
            if (fit == 0) {
                if (!break_line())
                    return false;
                continue;
            }
            make_room();
            send_bytes(from_, from_ + fit);
            at_.units += static_cast<std::int64_t>(fit) * character_units;
            from_ += fit;
        }
        return true;
    }

    // The bytes from first to end, plain and escaped, on one line.
    BLOCK_PASS_STEP void send_bytes(std::size_t first, std::size_t end)
    {
        if (dense_)
            send_dense_bytes(first, end);
        else
            send_sparse_bytes(first, end);
    }

    // Dense escapes, as in box drawing and shading, as a run's string form
    // from the scanner's vector code.
    BLOCK_PASS_STEP void send_dense_bytes(std::size_t first, std::size_t end)
    {
        at_.out = shown_.copy(first, end, at_.out);
    }

    // A few escapes: the plain bytes between them a copy of the rest of
    // the block each.
    // Invariant: the bytes in front of first are sent, and e holds the
    // escapes from first to end.
    BLOCK_PASS_STEP void send_sparse_bytes(std::size_t first, std::size_t end)
    {
        for (std::uint64_t e = escapes_ & bits_from(first) & ~bits_from(end); e != 0; e &= e - 1) {
            const auto at = static_cast<std::size_t>(std::countr_zero(e));
            std::memcpy(at_.out, block_ + first, block_size);
            at_.out += at - first;
            std::memcpy(at_.out, octal_escape(block_[at]), 4);
            at_.out += 4;
            first = at + 1;
        }
        std::memcpy(at_.out, block_ + first, block_size);
        at_.out += end - first;
    }

    // Room for a character one column wide: the line folded in front of it
    // where it would reach past the fold (false where that line break is
    // not ready), and a new page where this one is full.
    BLOCK_PASS_STEP bool room_for_character()
    {
        if (folds && folds_before(at_.units, character_units, t_.fold_beyond) && !break_line())
            return false;
        make_room();
        return true;
    }

    // One character shown as code, one column wide.
    BLOCK_PASS_STEP bool send_char(unsigned char code)
    {
        if (!room_for_character())
            return false;
        at_.out = send_shown(code, at_.out);
        at_.units += character_units;
        return true;
    }

    // A tab: to the next tab stop, or the classic move and its blank.
    BLOCK_PASS_STEP bool send_tab()
    {
        if constexpr (tab_stops) {
            const tab_move* move = tab_move_at(t_, at_.units);
            if (move->ends_block_pass)
                return false;
            if (folds && folds_before(at_.units, move->units - at_.units, t_.fold_beyond)) {
                if (!break_line())
                    return false;
                move = &t_.moves[0];
            }
            make_room();
            copy_slot(t_, at_, move->fragment);
            at_.units = move->units;
        } else {
            if (folds && folds_before(at_.units, classic_tab_units, t_.fold_beyond) &&
                !break_line())
                return false;
            make_room();
            copy_slot(t_, at_, t_.tab);
            at_.units += classic_tab_units;
        }
        return true;
    }

    // A form feed ends the line and starts a page, which its byte opens.
    BLOCK_PASS_STEP void send_form_feed()
    {
        close_line(t_, at_, widths_);
        copy_page_start(t_, at_);
        at_.out += 4;
        at_.units = character_units;
    }

    // Room for a character columns columns wide (0 for a combining mark,
    // which never folds), as room_for_character.
    BLOCK_PASS_STEP bool room_for_columns(int columns)
    {
        if (folds && folds_before(at_.units, columns * character_units, t_.fold_beyond) &&
            !break_line())
            return false;
        make_room();
        return true;
    }

    // The font in use selected again where a deck font is open.
    BLOCK_PASS_STEP void close_deck()
    {
        job_deck& deck = ready_.deck();
        if (deck.open) [[unlikely]] {
            std::memcpy(at_.out, job_deck::closing.data(), job_deck::closing.size());
            at_.out += job_deck::closing.size();
            deck.open.reset();
        }
    }

    // A character in one of the two fonts, code in font, one column wide.
    BLOCK_PASS_STEP bool show_in_font(font_code shown)
    {
        if (!room_for_character())
            return false;
        close_deck();
        if (shown.font != ready_.utf_8_font()) {
            const ready_fragment change = ready_.font_switch_slot(shown.font);
            std::memcpy(at_.out, t_.slots + change.offset, 2 * slot_size);
            at_.out += change.size;
            ready_.switch_utf_8_font(shown.font);
        }
        at_.out = send_shown(shown.code, at_.out);
        at_.units += character_units;
        return true;
    }

    // A character that neither font has, as the byte loop's show_extra_char
    // shows it, once the byte loop has looked it up: false where it has not,
    // or where a fold's line break is not ready.
    BLOCK_PASS_STEP bool show_extra(char32_t code_point)
    {
        job_deck& deck = ready_.deck();
        extra_glyph glyph = deck.known(code_point);
        if (glyph.kind == extra_kind::unknown) [[unlikely]]
            glyph = deck.look_up_at_hand(code_point);
        if (glyph.kind == extra_kind::blank)
            return true;
        if (glyph.kind == extra_kind::deck)
            return show_deck_code(glyph);
        if (glyph.kind == extra_kind::unknown || !room_for_columns(glyph.columns))
            return false;
        at_.units += glyph.columns * character_units;
        deck.count_missing(code_point);
        close_deck();
        if (glyph.columns >= 1)
            *at_.out++ = '?';
        if (glyph.columns == 2)
            *at_.out++ = ' ';
        return true;
    }

    // A glyph of the deck, its room on the line made: its font changed to
    // where another is open, and its code.
    BLOCK_PASS_STEP bool show_deck_code(const extra_glyph& glyph)
    {
        if (!room_for_columns(glyph.columns))
            return false;
        at_.units += glyph.columns * character_units;
        job_deck& deck = ready_.deck();
        if (deck.open != glyph.code.font) {
            const std::string_view change = deck.change_to(glyph.code.font);
            std::memcpy(at_.out, change.data(), 8);  // at most ") Q15o ("
            at_.out += change.size();
            deck.open = glyph.code.font;
        }
        std::memcpy(at_.out, octal_escape(glyph.code.code), 4);
        at_.out += 4;
        return true;
    }

    // The UTF-8 character from at, in the font that has it, from the deck
    // or as "?": how many bytes it takes, 0 where the byte loop must read
    // it. A change of font goes in front of its code, behind the line break
    // and page start it needs.
    BLOCK_PASS_STEP std::size_t show_utf_8(std::size_t at)
    {
        const utf8_char read = decode_utf8(block_ + at);
        if (read.length == 0)
            return show_stray(at);
        const utf_8_glyph shown = ready_.utf_8_code(read.code_point);
        // The first character with a glyph brings in the font program,
        // which the byte loop sends.
        if (shown.place == utf_8_place::in_font) {
            if (!ready_.utf_8_font() || !show_in_font(shown.code))
                return 0;
        } else if (!show_extra(read.code_point)) {
            return 0;
        }
        return static_cast<std::size_t>(read.length);
    }

    // A byte above 7Fh that is part of no UTF-8 character, as read_upper_byte
    // shows it, in latin1: 1, or 0 where the byte loop must read it.
    BLOCK_PASS_STEP std::size_t show_stray(std::size_t at)
    {
        if (!breaks_utf8(block_ + at) || !ready_.utf_8_font() ||
            !show_in_font({shown_font::latin1, block_[at]}))
            return 0;
        ready_.count_stray_bytes();
        return 1;
    }

    // The characters of two and three bytes that follow one another from
    // at and that the deck has given codes in this part, each a change of
    // deck font where it needs one and its code, as show_deck_code shows
    // them: where they end. It stops in front of any other, and of one that
    // needs a fold or a page start. Everything it changes is kept in
    // registers until it stops.
    BLOCK_PASS_STEP std::size_t show_deck_run(std::size_t at)
    {
        job_deck& deck = ready_.deck();
        if (at_.line >= t_.full_at || deck.table_size() == 0) [[unlikely]]
            return at;
        const std::uint16_t* const table = deck.table();
        const char32_t table_size = deck.table_size();
        // The changes from the strings as they stand: the openings where no
        // deck font is open, then the switches from one to another.
        const job_deck::change_bytes* const switches = deck.changes() + deck.fonts();
        const job_deck::change_bytes* changes = deck.open ? switches : deck.changes();
        int open = deck.open ? *deck.open : -1;
        unsigned char* out = at_.out;
        std::int64_t units = at_.units;
        while (at < block_size) {
            // The character's bytes, the first lowest, read both as a
            // sequence of two and of three without a branch between them.
            std::uint32_t bytes;
            std::memcpy(&bytes, block_ + at, 4);
            bytes = little_endian(bytes);
            // One or two plain bytes between characters, the spaces and
            // marks between words, close the deck font as the walk closes
            // it, and the run goes on behind them.
            if (is_plain(static_cast<unsigned char>(bytes))) {
                const bool two = is_plain(static_cast<unsigned char>(bytes >> 8));
                const std::size_t plain = two ? 2 : 1;
                if (static_cast<unsigned char>(bytes >> (8 * plain)) < 0x80 ||
                    (folds &&
                     folds_before(units, static_cast<std::int64_t>(plain) * character_units,
                                  t_.fold_beyond)))
                    break;
                if (open >= 0) {
                    std::memcpy(out, job_deck::closing.data(), job_deck::closing.size());
                    out += job_deck::closing.size();
                    open = -1;
                    changes = switches - deck.fonts();
                }
                std::memcpy(out, block_ + at, 2);
                out += plain;
                units += static_cast<std::int64_t>(plain) * character_units;
                at += plain;
                continue;
            }
            const bool three = (bytes & 0xF0) == 0xE0;
            const bool well_formed =
                three ? (bytes & 0xC0C000) == 0x808000 : (bytes & 0xC0E0) == 0x80C0;
            const std::uint32_t two_bytes = (bytes & 0x1F) << 6 | (bytes & 0x3F00) >> 8;
            const std::uint32_t three_bytes =
                (bytes & 0x0F) << 12 | (bytes & 0x3F00) >> 2 | (bytes & 0x3F0000) >> 16;
            const std::uint32_t code_point = three ? three_bytes : two_bytes;
            // An overlong form of three bytes reads as a character below
            // U+0800, which may be in the deck. The table has no deck entry
            // for the rest that are not well-formed characters (ASCII from
            // an overlong form of two bytes, a surrogate half), nor for the
            // first, which is never one.
            if (!well_formed || (three && code_point < 0x800))
                break;
            const std::uint16_t entry = table[code_point < table_size ? code_point : 0];
            if (entry >> 14 != static_cast<unsigned>(extra_kind::deck))
                break;
            const std::size_t length = three ? 3 : 2;
            const std::int64_t width = ((entry >> 12) & 3) * character_units;
            if (folds && folds_before(units, width, t_.fold_beyond))
                break;
            const int font = (entry >> 8) & 0xF;
            // The change is copied whole, and counted only where it is one:
            // with a mask, not a branch, which would guess wrong at every
            // other character of a text that hops between the deck fonts.
            const job_deck::change_bytes& change = changes[font];
            std::memcpy(out, change.bytes, sizeof change.bytes);
            const std::uint32_t changed = static_cast<std::uint32_t>(open != font);
            out += change.size & (0 - changed);
            open = font;
            changes = switches;
            std::memcpy(out, octal_escape(static_cast<unsigned char>(entry & 0xFF)), 4);
            out += 4;
            units += width;
            at += length;
        }
        at_.out = out;
        at_.units = units;
        if (open >= 0)
            deck.open = open;
        else
            deck.open.reset();
        return at;
    }

    // The UTF-8 characters that follow one another from at, shown: where
    // they end, at itself where the byte loop must read the first. A deck
    // font left open by the last of them is closed where no byte above 7Fh
    // follows (the block has a block of text behind it to look at).
    // Invariant: the characters in front of at are shown.
    BLOCK_PASS_STEP std::size_t show_utf_8_run(std::size_t at)
    {
        while (at < block_size && block_[at] >= 0x80) {
            // The deck's characters straight from its table (most of a text
            // in Cyrillic or CJK); the rest, and those not yet looked up,
            // the full way.
            at = show_deck_run(at);
            if (at >= block_size || block_[at] < 0x80)
                break;
            const std::size_t length = show_utf_8(at);
            if (length == 0)
                return at;
            at += length;
            // A byte of no character, shown in latin1: the like behind it
            // go the same way, without a look at each.
            if (length == 1)
                at = show_strays(at);
        }
        if (block_[at] < 0x80)
            close_deck();
        return at;
    }

    // The bytes above 7Fh from at that are part of no UTF-8 character, where
    // latin1 is the font in use, no deck font is open and the line has a
    // character on it: each its octal escape, as show_stray shows it, up to
    // the first that begins a character or needs a fold. Where they end.
    // (Code page 437 read as UTF-8 is made of them.)
    BLOCK_PASS_STEP std::size_t show_strays(std::size_t at)
    {
        if (ready_.utf_8_font() != shown_font::latin1 || ready_.deck().open ||
            at_.line >= t_.full_at)
            return at;
        if (!leads_found_) {
            leads_ = find_leads_(block_);
            leads_found_ = true;
        }
        std::size_t end = at;
        while (end < block_size && block_[end] >= 0x80 && (leads_ >> end & 1) == 0)
            ++end;
        std::size_t count = end - at;
        if constexpr (folds)
            count = bytes_before_fold(at_.units, count, t_.fold_beyond);
        for (std::size_t k = at; k < at + count; ++k) {
            std::memcpy(at_.out, octal_escape(block_[k]), 4);
            at_.out += 4;
        }
        at_.units += static_cast<std::int64_t>(count) * character_units;
        ready_.count_stray_bytes(count);
        return at + count;
    }

    const pass_tables t_;
    block_cursor at_;
    const unsigned char* const block_;
    std::size_t from_;  // the first byte of the block not yet taken
    const std::uint64_t escapes_;
    const bool dense_;
    const shown_runs shown_;
    const bool utf_8_;
    job_fragments& ready_;
    line_widths& widths_;
    std::uint64_t (*const find_leads_)(const unsigned char*);
    std::uint64_t leads_ = 0;  // found where a run of stray bytes first needs them
    bool leads_found_ = false;
};

// The walk from the byte from on, with line_feeds and widths as the byte
// loop would leave them in front of it; both are as it leaves them after.
template <bool tab_stops, bool folds>
[[gnu::noinline]] patched_block
walk_block(const unsigned char* block, std::size_t from, std::uint64_t breaks,
           std::uint64_t escapes, unsigned char* out, std::size_t& line_feeds, job_fragments& ready,
           line_widths& widths, const block_scanner& scanner)
{
    block_walk<tab_stops, folds> walk(block, from, escapes, {out, line_feeds, widths.units}, ready,
                                      widths, scanner);
    const patched_block done = walk.walk(breaks);
    line_feeds = walk.cursor().line;
    widths.units = walk.cursor().units;
    return done;
}

// The quick way through a block. Most blocks of most texts have a few bytes
// to patch, line feeds, escapes and tabs on a page with room, which this
// takes with a copy of the rest of the block and of a whole slot at each,
// and no branch that guesses wrong at every other byte, and the page starts
// of a text of short lines. Everything else it leaves to the walk, from the
// byte it stops at.
//
// With shown, the runs between breaks are set as their string form, from
// the scanner's vector code, and only the breaks are patched.
template <bool tab_stops, bool folds, bool short_runs = false, bool shown = false>
class block_patch {
public:
    BLOCK_PASS_STEP block_patch(const unsigned char* block, std::size_t from, block_cursor start,
                                job_fragments& ready, line_widths& widths,
                                const shown_runs* form = nullptr)
        : block_patch(block, from, start, tables_of(ready, widths), widths, form)
    {
    }
    // With the tables as a loop over blocks holds them.
    BLOCK_PASS_STEP block_patch(const unsigned char* block, std::size_t from, block_cursor start,
                                const pass_tables& tables, line_widths& widths,
                                const shown_runs* form = nullptr)
        : t_(tables), at_(start), block_(block), from_(from), widths_(widths), form_(form)
    {
    }

    // Invariant: the bytes in front of from_ are sent, and the page and
    // the line are as the byte loop would leave them in front of from_;
    // mask holds the bytes to patch from from_ on. False where the walk
    // must take the rest, from from_.
    BLOCK_PASS_STEP bool patch(std::uint64_t mask)
    {
        for (; mask != 0; mask &= mask - 1)
            if (!patch_byte(static_cast<std::size_t>(std::countr_zero(mask))))
                return false;
        if (from_ < block_size && at_.line >= t_.full_at) [[unlikely]]
            copy_page_start(t_, at_);
        copy_run(block_size);
        return true;
    }

    const block_cursor& cursor() const { return at_; }
    std::size_t from() const { return from_; }

private:
    // The plain bytes in front of the byte at at, and then its fragment:
    // false, with from_ at it, where the walk must take it.
    BLOCK_PASS_STEP bool patch_byte(std::size_t at)
    {
        const unsigned char c = block_[at];
        const byte_action& action = t_.actions[c];
        const bool is_line_feed = c == '\n';
        // A full page starts anew in front of the first byte set on it,
        // where the walk does not start it. (The page test first: it is the
        // one that is hardly ever true.)
        if (at_.line >= t_.full_at) [[unlikely]] {
            if (at > from_ || (action.units > 0 && !action.walks))
                copy_page_start(t_, at_);
        }
        copy_run(at);
        std::int64_t after = at_.units + action.units;
        const ready_fragment* fragment = &action.fragment;
        bool walks = action.walks;
        if constexpr (tab_stops) {
            // Every byte's tab move is looked up, and a tab's taken: picked,
            // not branched on, for in a text with tabs they come too
            // irregularly among the line feeds for a branch to guess.
            const bool is_tab = c == '\t';
            const tab_move& move = *tab_move_at(t_, at_.units);
            walks = walks | (is_tab & move.ends_block_pass);
            const std::int64_t tab_mask = -static_cast<std::int64_t>(is_tab);
            after = (move.units & tab_mask) | (after & ~tab_mask);
            const ready_fragment* const picked[2] = {fragment, &move.fragment};
            fragment = picked[is_tab];
        }
        // One test for all that the walk takes, not a branch for each.
        if (walks) [[unlikely]]
            return false;
        if (folds && folds_before(at_.units, after - at_.units, t_.fold_beyond)) [[unlikely]] {
            fold_line();
            const bool is_tab = tab_stops && c == '\t';
            after = is_tab ? t_.moves[0].units : action.units;
            fragment = is_tab ? &t_.moves[0].fragment : &action.fragment;
        }
        // Picked by index, not by a branch.
        copy_slot(t_, at_, *(is_line_feed ? &t_.line_breaks[at_.line] : fragment));
        // Most lines fit, and most texts have few that do not. (The width
        // is never negative: masked, it stands for the line a line feed
        // ends, and for none at other bytes.)
        const std::int64_t line_mask = -static_cast<std::int64_t>(is_line_feed);
        if ((at_.units & line_mask) > t_.edge) [[unlikely]]
            count_past_edge(widths_, at_.units);
        at_.units = after & ~line_mask;
        at_.line += is_line_feed;
        from_ = at + 1;
        return true;
    }

    // Ends the line at a fold, in front of a byte set on the next, which
    // starts a page where the fold fills this one.
    BLOCK_PASS_STEP void fold_line()
    {
        copy_slot(t_, at_, t_.fold_breaks[at_.line]);
        close_line(t_, at_, widths_);
        if (++at_.line >= t_.full_at) [[unlikely]]
            copy_page_start(t_, at_);
    }

    // The plain bytes from from_ to end, folded where they reach the fold.
    // Invariant: the bytes in front of from_ are sent, and those up to end
    // are copied behind the job, of which the first run count.
    BLOCK_PASS_STEP void copy_run(std::size_t end)
    {
        std::size_t run = end - from_;
        if constexpr (shown) {
            if constexpr (folds) {
                for (std::size_t fit;
                     (fit = bytes_before_fold(at_.units, run, t_.fold_beyond)) != run;) {
                    at_.out = form_->copy(from_, from_ + fit, at_.out);
                    from_ += fit;
                    run -= fit;
                    at_.units += static_cast<std::int64_t>(fit) * character_units;
                    fold_line();
                }
            }
            at_.out = form_->copy(from_, end, at_.out);
            at_.units += static_cast<std::int64_t>(run) * character_units;
            from_ = end;
            return;
        }
        if (short_runs && run <= short_run)
            std::memcpy(at_.out, block_ + from_, short_run);
        else
            std::memcpy(at_.out, block_ + from_, block_size);
        if constexpr (folds) {
            for (std::size_t fit;
                 (fit = bytes_before_fold(at_.units, run, t_.fold_beyond)) != run;) {
                at_.out += fit;
                from_ += fit;
                run -= fit;
                at_.units += static_cast<std::int64_t>(fit) * character_units;
                fold_line();
                std::memcpy(at_.out, block_ + from_, block_size);
            }
        }
        at_.out += run;
        at_.units += static_cast<std::int64_t>(run) * character_units;
        from_ = end;
    }

    const pass_tables t_;
    block_cursor at_;
    const unsigned char* const block_;
    std::size_t from_;  // the first byte of the block not yet sent
    line_widths& widths_;
    const shown_runs* const form_;  // with shown
};

// A block's job where the quick way took it whole, else the walk's from the
// byte the quick way stopped at; line_feeds and widths as it leaves them.
template <bool tab_stops, bool folds, typename quick_way>
BLOCK_PASS_STEP patched_block walk_from(const quick_way& quick, bool whole,
                                        const unsigned char* block, std::uint64_t breaks,
                                        std::uint64_t escapes, std::size_t& line_feeds,
                                        job_fragments& ready, line_widths& widths,
                                        const block_scanner& scanner)
{
    line_feeds = quick.cursor().line;
    widths.units = quick.cursor().units;
    if (!whole)
        return walk_block<tab_stops, folds>(block, quick.from(), breaks, escapes,
                                            quick.cursor().out, line_feeds, ready, widths, scanner);
    return {quick.cursor().out, block_size, false};
}

// The quick way through a block from its byte start on, and the walk from
// where it stops; line_feeds and widths as for walk_block.
template <bool tab_stops, bool folds, bool short_runs>
BLOCK_PASS_STEP patched_block patch_quickly(const unsigned char* block, std::size_t start,
                                            std::uint64_t breaks, std::uint64_t escapes,
                                            unsigned char* out, std::size_t& line_feeds,
                                            const pass_tables& tables, job_fragments& ready,
                                            line_widths& widths, const block_scanner& scanner)
{
    block_patch<tab_stops, folds, short_runs> quick(block, start, {out, line_feeds, widths.units},
                                                    tables, widths);
    const bool whole = quick.patch(breaks | escapes);
    return walk_from<tab_stops, folds>(quick, whole, block, breaks, escapes, line_feeds, ready,
                                       widths, scanner);
}

// Apart from the blocks of few escapes: the quick way with the runs from
// their string form, or the walk alone where the line breaks are not ready
// for every byte of the block.
template <bool tab_stops, bool folds>
[[gnu::noinline]] patched_block
show_or_walk(const unsigned char* block, std::size_t start, std::uint64_t breaks,
             std::uint64_t escapes, unsigned char* out, std::size_t& line_feeds,
             job_fragments& ready, line_widths& widths, const block_scanner& scanner)
{
    if (line_feeds + (folds ? 2 : 1) * block_size > ready.lines())
        return walk_block<tab_stops, folds>(block, start, breaks, escapes, out, line_feeds, ready,
                                            widths, scanner);
    const shown_runs form{block, escapes, scanner.show};
    block_patch<tab_stops, folds, false, true> quick(block, start, {out, line_feeds, widths.units},
                                                     ready, widths, &form);
    const bool whole = quick.patch(breaks);
    return walk_from<tab_stops, folds>(quick, whole, block, breaks, escapes, line_feeds, ready,
                                       widths, scanner);
}

// A block dense with line feeds, as most of a text of short lines is: no
// byte in it but plain bytes, line feeds, the CRs in front of them (or at
// its end), which are dropped, and a few escapes, on a page whose line
// breaks are ready for every line feed of the block. Each line is taken on
// its own: the run in front of its line feed, copied as 16 bytes where it
// is short, as most are, and then the line break's slot, the next line's;
// a page start goes in front of a line with something on it on a full
// page. A line with escapes is set a byte at a time, apart.
constexpr int dense_line_feeds = 8;

BLOCK_PASS_STEP bool takes_as_lines(std::uint64_t breaks, std::uint64_t line_feeds,
                                    std::uint64_t dropped)
{
    return (breaks & ~(line_feeds | dropped)) == 0 && count_bits(line_feeds) > dense_line_feeds;
}

// The CRs of a block that its lines drop as they go: those in front of a
// line feed, and one at the block's end. (The byte loop drops every CR; one
// elsewhere would cut a line in two, and leaves its block to the other
// ways.)
constexpr std::uint64_t dropped_returns(std::uint64_t returns, std::uint64_t line_feeds)
{
    return returns & ((line_feeds >> 1) | std::uint64_t{1} << (block_size - 1));
}

// A run of count bytes with escapes among them, as a string holds them.
[[gnu::noinline]] unsigned char* show_bytes(const unsigned char* run, std::size_t count,
                                            unsigned char* out)
{
    for (std::size_t k = 0; k < count; ++k)
        out = send_shown(run[k], out);
    return out;
}

// Where a block's lines may run past the edge, the width of each is held
// against it (edge_checks); elsewhere the line left open by the block
// before, with the whole block, still fits. Where the line breaks of a
// page are narrow, each is copied as narrow_break bytes, not a whole slot:
// in a text of short lines the job is mostly line breaks, and the bytes
// stored take the time. (Those of the blank lines of a full page, lower
// than the margin, are wider.)
constexpr std::size_t narrow_break = 40;

template <bool edge_checks, bool narrow>
[[gnu::noinline]] patched_block take_lines(const unsigned char* block, std::uint64_t line_feeds,
                                           std::uint64_t dropped, std::uint64_t escapes,
                                           unsigned char* out, std::size_t& line_feeds_done,
                                           job_fragments& ready, line_widths& widths)
{
    const char* const slots = ready.slots();
    const ready_fragment* const breaks = ready.line_break_slots();
    const ready_fragment* const full = breaks + std::min(ready.full_at(), ready.lines());
    const ready_fragment page_start = ready.page_start_slot();
    const std::int64_t edge = widths.edge;
    // Bit k set where byte k ends a run in front of a dropped CR.
    const std::uint64_t after_dropped = dropped << 1;
    const ready_fragment* next = breaks + line_feeds_done;
    std::int64_t units = widths.units;
    std::size_t from = 0;
    std::size_t first_escape = first_bit(escapes);
    for (std::uint64_t marks = line_feeds; marks != 0; marks &= marks - 1) {
        const std::size_t at = first_bit(marks);
        const std::size_t run = at - from - ((after_dropped >> at) & 1);
        if (next >= full) [[unlikely]] {
            if (run == 0) {
                // A blank line on a full page, whose line break is wider.
                // (Nothing is set on a full page: its lines are empty.)
                const ready_fragment f = *next++;
                std::memcpy(out, slots + f.offset, slot_size);
                out += f.size;
                from = at + 1;
                continue;
            }
            std::memcpy(out, slots + page_start.offset, 2 * slot_size);
            out += page_start.size;
            next = breaks;
            ++ready.pages_ended();
        }
        if (first_escape < at) [[unlikely]] {
            out = show_bytes(block + from, run, out);
            escapes &= bits_from(at);
            first_escape = first_bit(escapes);
        } else if (run <= 1) {
            *out = block[from];
            out += run;
        } else if (run <= short_run) [[likely]] {
            std::memcpy(out, block + from, short_run);
            out += run;
        } else {
            std::memcpy(out, block + from, block_size);
            out += run;
        }
        const ready_fragment f = *next++;
        std::memcpy(out, slots + f.offset, narrow ? narrow_break : slot_size);
        out += f.size;
        if constexpr (edge_checks) {
            const std::int64_t width = units + static_cast<std::int64_t>(run) * character_units;
            if (width > edge) [[unlikely]]
                count_past_edge(widths, width);
            units = 0;
        }
        from = at + 1;
    }
    const std::size_t run =
        block_size - static_cast<std::size_t>(dropped >> (block_size - 1)) - from;
    if (run > 0) {
        if (next >= full) [[unlikely]] {
            std::memcpy(out, slots + page_start.offset, 2 * slot_size);
            out += page_start.size;
            next = breaks;
            ++ready.pages_ended();
        }
        if (escapes != 0) {
            out = show_bytes(block + from, run, out);
        } else {
            std::memcpy(out, block + from, block_size);
            out += run;
        }
    }
    line_feeds_done = static_cast<std::size_t>(next - breaks);
    widths.units = static_cast<std::int64_t>(run) * character_units;
    return {out, block_size, false};
}

// The block's lines, as take_lines takes them, with the width of each held
// against the edge only where one may reach past it.
BLOCK_PASS_STEP patched_block take_dense_lines(const unsigned char* block, std::uint64_t line_feeds,
                                               std::uint64_t dropped, std::uint64_t escapes,
                                               unsigned char* out, std::size_t& line_feeds_done,
                                               job_fragments& ready, line_widths& widths)
{
    const bool fits = widths.units + std::int64_t{block_size} * character_units <= widths.edge;
    if (ready.longest_page_line_break() <= narrow_break)
        return fits ? take_lines<false, true>(block, line_feeds, dropped, escapes, out,
                                              line_feeds_done, ready, widths)
                    : take_lines<true, true>(block, line_feeds, dropped, escapes, out,
                                             line_feeds_done, ready, widths);
    return fits ? take_lines<false, false>(block, line_feeds, dropped, escapes, out,
                                           line_feeds_done, ready, widths)
                : take_lines<true, false>(block, line_feeds, dropped, escapes, out, line_feeds_done,
                                          ready, widths);
}

// A block of many bytes to patch: its lines one at a time where it is
// dense with line feeds and nothing else happens in it, else the quick way
// with short copies, apart from the blocks of long runs.
template <bool tab_stops, bool folds>
[[gnu::noinline]] patched_block
patch_short_runs(const unsigned char* block, std::size_t start, std::uint64_t breaks,
                 std::uint64_t escapes, unsigned char* out, std::size_t& line_feeds,
                 job_fragments& ready, line_widths& widths, const block_scanner& scanner)
{
    if (!folds && start == 0) {
        const line_ends ends = scanner.find_line_ends(block);
        const std::uint64_t dropped = dropped_returns(ends.returns, ends.line_feeds);
        if (takes_as_lines(breaks, ends.line_feeds, dropped))
            return take_dense_lines(block, ends.line_feeds, dropped, escapes, out, line_feeds,
                                    ready, widths);
    }
    return patch_quickly<tab_stops, folds, true>(block, start, breaks, escapes, out, line_feeds,
                                                 tables_of(ready, widths), ready, widths, scanner);
}

// A block's job from its byte start on, by the quick way where it may and
// by the walk from where it may not; line_feeds and widths as for
// walk_block, and tables those of ready and widths.
template <bool tab_stops, bool folds>
BLOCK_PASS_STEP patched_block patch_block(const unsigned char* block, std::size_t start,
                                          std::uint64_t breaks, std::uint64_t escapes,
                                          unsigned char* out, std::size_t& line_feeds,
                                          const pass_tables& tables, job_fragments& ready,
                                          line_widths& widths, const block_scanner& scanner)
{
    // The line breaks are ready for every line feed and fold of the block
    // here.
    // (The escapes are counted only where the bytes to patch, which hold
    // them, may be too many: most blocks have a few.)
    const int patches = count_bits(breaks | escapes);
    if (line_feeds + (folds ? 2 : 1) * block_size > tables.lines ||
        (patches > shown_escapes && count_bits(escapes) > shown_escapes))
        return show_or_walk<tab_stops, folds>(block, start, breaks, escapes, out, line_feeds, ready,
                                              widths, scanner);
    if (patches > dense_patches)
        return patch_short_runs<tab_stops, folds>(block, start, breaks, escapes, out, line_feeds,
                                                  ready, widths, scanner);
    return patch_quickly<tab_stops, folds, false>(block, start, breaks, escapes, out, line_feeds,
                                                  tables, ready, widths, scanner);
}

#undef BLOCK_PASS_STEP

// The bytes above 7Fh of a block of UTF-8 text (upper, from where the block
// is taken on) that are part of no character and show as themselves in
// latin1, the font in use, no deck font open: those in front of the first
// that is not (a character, a byte that the byte loop must read, or a
// change of font in front of one). They are escaped as any other byte, as
// in a text of code page 437; the walk takes the rest. (Box drawing of code
// page 437 read as UTF-8 holds a character here and there, "─┐" is Ŀ, and
// the bytes in front of it need no walk.)
std::uint64_t stray_escapes(const unsigned char* block, std::uint64_t upper,
                            const job_fragments& ready, const block_scanner& scanner)
{
    if (upper == 0 || ready.utf_8_font() != shown_font::latin1 || ready.deck().open)
        return 0;
    // Most such bytes begin no sequence, or one that the byte after breaks
    // at once; the rest are read in full.
    for (std::uint64_t left = upper & scanner.find_leads(block); left != 0; left &= left - 1) {
        const std::size_t at = first_bit(left);
        if (!breaks_utf8(block + at) || decode_utf8(block + at).length != 0)
            return upper & ~bits_from(at);
    }
    return upper;
}

// Blocks scanned at a time: few enough that a pass that stops early has
// not scanned much text in vain.
constexpr std::size_t scan_ahead = 8;

// Apart from the byte loop, so that the compiler keeps this loop's values
// in registers of its own, not spilled around the byte loop's.
// Invariant: the first taken bytes of text are sent, and page's line,
// widths and ready's font as they leave them; start bytes of the next
// block went with the one before (a character that runs on into it).
template <bool tab_stops, bool folds>
[[gnu::always_inline]] inline std::size_t
take_blocks_with(std::span<const unsigned char> text, page_state& page, job_fragments& ready,
                 line_widths& widths, const block_scanner& scanner, printer_port& port)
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
    std::size_t start = 0;
    std::size_t taken = 0;
    // Kept here, not behind the reference, where every copy into the job
    // might change them as far as the compiler knows; and so the tables,
    // which stay where they are for the pass.
    line_widths w = widths;
    const pass_tables tables = tables_of(ready, w);
    for (std::size_t b = 0; b < count; ++b) {
        const unsigned char* block = text.data() + block_size * b;
        if (b % scan_ahead == 0)
            scanner.scan(block, std::min(scan_ahead, count - b), masks);
        const block_masks& m = masks[b % scan_ahead];
        // A block of plain bytes that fits on the line, as most of a text
        // of long lines is, needs only a copy: one for it and the plain
        // blocks behind it that were scanned with it and fit too.
        if ((m.special | start) == 0 && line < full_at &&
            (!folds || fits_before_fold(w.units, std::int64_t{block_size} * character_units,
                                        w.fold_beyond))) {
            const std::size_t scanned = std::min(b - b % scan_ahead + scan_ahead, count);
            std::size_t end = b + 1;
            while (
                end < scanned && masks[end % scan_ahead].special == 0 &&
                (!folds || fits_before_fold(w.units,
                                            static_cast<std::int64_t>(block_size * (end + 1 - b)) *
                                                character_units,
                                            w.fold_beyond)))
                ++end;
            send_string(
                std::string_view(reinterpret_cast<const char*>(block), block_size * (end - b)),
                port);
            w.units += static_cast<std::int64_t>(block_size * (end - b)) * character_units;
            taken = block_size * end;
            b = end - 1;
            continue;
        }
        std::uint64_t breaks = m.control | (m.upper & upper_breaks);
        std::uint64_t escapes = m.special & ~breaks;
        if (start != 0) [[unlikely]] {
            breaks &= bits_from(start);
            escapes &= bits_from(start);
        }
        std::uint64_t strays = 0;
        if (ready.upper() == upper_bytes::utf_8) {
            strays = stray_escapes(block, m.upper & bits_from(start), ready, scanner);
            breaks &= ~strays;
            escapes |= strays;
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
        unsigned char* const out = room != nullptr ? room : staged;
        // The characters of UTF-8 text are read by the walk alone.
        patched_block done =
            (breaks & m.upper & upper_breaks) != 0 && ready.upper() == upper_bytes::utf_8
                ? walk_block<tab_stops, folds>(block, start, breaks, escapes, out, line, ready, w,
                                               scanner)
                : patch_block<tab_stops, folds>(block, start, breaks, escapes, out, line, tables,
                                                ready, w, scanner);
        if (room != nullptr)
            commit(port, done.end);
        else
            send_string(std::string_view(reinterpret_cast<const char*>(staged),
                                         static_cast<std::size_t>(done.end - staged)),
                        port);
        if (strays != 0) [[unlikely]]
            ready.count_stray_bytes(
                static_cast<std::size_t>(count_bits(strays & ~bits_from(done.taken))));
        taken = block_size * b + done.taken;
        start = done.taken > block_size ? done.taken - block_size : 0;
        if (done.stopped)
            break;
    }
    page = ready.page_at(line);
    widths = w;
    return taken;
}

// Whether a block holds a sign byte (is_dos_sign): one of its bytes that
// are not plain and not above 7Fh.
bool holds_dos_sign(const unsigned char* block, const block_masks& m)
{
    for (std::uint64_t left = m.special & ~m.upper; left != 0; left &= left - 1)
        if (is_dos_sign(block[std::countr_zero(left)]))
            return true;
    return false;
}

// How many of the blocks of text that the pass may take (all but the last)
// come before the first that holds a sign byte. Apart, so that the pass's
// entry sets up no room for the masks where no sign is looked for.
[[gnu::noinline]] std::size_t blocks_before_sign(std::span<const unsigned char> text,
                                                 const block_scanner& scanner)
{
    const std::size_t count = (text.size() - block_size) / block_size;
    block_masks masks[scan_ahead];
    for (std::size_t b = 0; b < count; ++b) {
        const unsigned char* block = text.data() + block_size * b;
        if (b % scan_ahead == 0)
            scanner.scan(block, std::min(scan_ahead, count - b), masks);
        if (holds_dos_sign(block, masks[b % scan_ahead]))
            return b;
    }
    return count;
}

template <bool tab_stops, bool folds>
[[gnu::noinline]] std::size_t take_blocks_of(std::span<const unsigned char> text, page_state& page,
                                             job_fragments& ready, line_widths& widths,
                                             const block_scanner& scanner, printer_port& port)
{
    return take_blocks_with<tab_stops, folds>(text, page, ready, widths, scanner, port);
}

// The same loop built for AVX2, where the processor has it: its copies of
// runs and slots take half the stores, 32 bytes each, and a text of mixed
// lines, which copies the rest of a block and a slot at each of three or
// four bytes a block, is bound by its stores.
#if defined(__x86_64__) && defined(__GNUC__)
#define QUILLSET_WIDE_COPIES 1
// Looked up once, before main.
const bool wide_copies = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

template <bool tab_stops, bool folds>
[[gnu::noinline, gnu::target("avx2")]] std::size_t
take_blocks_widely(std::span<const unsigned char> text, page_state& page, job_fragments& ready,
                   line_widths& widths, const block_scanner& scanner, printer_port& port)
{
    return take_blocks_with<tab_stops, folds>(text, page, ready, widths, scanner, port);
}
#else
#define QUILLSET_WIDE_COPIES 0
#endif

// The loop for the job's tab stops and folding.
template <bool tab_stops, bool folds>
std::size_t take_blocks_for(std::span<const unsigned char> text, page_state& page,
                            job_fragments& ready, line_widths& widths, const block_scanner& scanner,
                            printer_port& port)
{
#if QUILLSET_WIDE_COPIES
    if (wide_copies)
        return take_blocks_widely<tab_stops, folds>(text, page, ready, widths, scanner, port);
#endif
    return take_blocks_of<tab_stops, folds>(text, page, ready, widths, scanner, port);
}

}  // namespace

std::size_t take_blocks(std::span<const unsigned char> text, page_state& page, job_fragments& ready,
                        line_widths& widths, charset_reader& reader, const block_scanner& scanner,
                        printer_port& port)
{
    if (page.line >= ready.lines() || text.size() < 2 * block_size)
        return 0;
    // In a code page 437 text whose fonts are not set up yet, the first sign
    // of a control code brings them in, in the byte loop, as a byte above
    // 7Fh does: the pass stops in front of the block that holds it. (Until
    // then the text is scanned twice.)
    if (sign_sets_up_fonts(reader)) {
        text = text.first(block_size * (blocks_before_sign(text, scanner) + 1));
        if (text.size() < 2 * block_size)
            return 0;
    }
    const bool folds = widths.fold_beyond != beyond_every_line;
    std::size_t taken = 0;
    if (widths.tab_columns != 0)
        taken = folds ? take_blocks_for<true, true>(text, page, ready, widths, scanner, port)
                      : take_blocks_for<true, false>(text, page, ready, widths, scanner, port);
    else
        taken = folds ? take_blocks_for<false, true>(text, page, ready, widths, scanner, port)
                      : take_blocks_for<false, false>(text, page, ready, widths, scanner, port);
    if (ready.upper() == upper_bytes::utf_8 && ready.utf_8_font())
        reader.font = ready.utf_8_font();
    reader.without_glyph += ready.take_without_glyph();
    reader.stray_bytes += ready.take_stray_bytes();
    return taken;
}

}  // namespace quillset
