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

// A fragment is built here and then sent whole. It keeps the size of what
// it holds, not a pointer into it, so that it can be returned and copied,
// and it can be built at compile time, so that the block pass's room for
// fragments is checked against the longest there. Every fragment is a fixed
// text with at most three numbers of up to six characters ("-32768"), well
// under the size of this buffer.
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
        if (number < 0)
            bytes[size++] = '-';
        char digits[5];  // backwards
        std::size_t count = 0;
        for (int rest = number < 0 ? -number : number; count == 0 || rest != 0; rest /= 10)
            digits[count++] = static_cast<char>('0' + rest % 10);
        while (count > 0)
            bytes[size++] = digits[--count];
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

// The longest fragments the block pass copies fit in a slot: a line break
// with three six-character numbers, and a tab's fragment with its byte.
constexpr std::int16_t longest_number = INT16_MIN;
static_assert(line_break_fragment(longest_number, longest_number).size <= slot_size);
static_assert(tab_fragment(longest_number).size + 4 <= slot_size);

// A fragment as the block pass copies it: slot_size bytes from offset in
// the job's table of fragments, of which the first size count.
struct ready_fragment {
    std::uint32_t offset;
    std::uint32_t size;
    bool ends_block_pass;  // left to the byte loop
};

// The fragments that come again and again in a job with the same bytes,
// formatted once and then only copied: the tab's, and the line break's of
// each line of a page, whose numbers depend on nothing but the line and the
// point size, and the page as each line feed leaves it. Lines can be ready
// from the first to the one whose line feed fills the page, or to the
// thousandth; each is formatted the first time it is asked for, so that a
// short job formats no more than it uses.
//
// All of them lie in one table, the slots: the octal escapes, then the tab's
// fragment and "\\011", then a slot for each line.
class job_fragments {
public:
    // For a job whose pages each start as page does.
    explicit job_fragments(const page_state& page)
    {
        page_state after = page;
        do {
            feed_line(after);
            pages_after_.push_back(after);
        } while (!after.full && pages_after_.size() < most_lines);
        slots_ = std::make_unique_for_overwrite<char[]>(lines_offset + lines() * slot_size);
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

private:
    void format_lines(std::size_t end)
    {
        for (; formatted_ < end; ++formatted_) {
            const page_state& after = pages_after_[formatted_];
            fragment f = line_break_fragment(after.x, after.y);
            const std::size_t offset = lines_offset + formatted_ * slot_size;
            std::memcpy(&slots_[offset], f.bytes, f.size);
            line_breaks_[formatted_] = {static_cast<std::uint32_t>(offset),
                                        static_cast<std::uint32_t>(f.size), false};
        }
    }

    static constexpr std::size_t most_lines = 1000;
    static constexpr std::uint32_t tab_offset = sizeof octal_escapes;
    static constexpr std::size_t lines_offset = tab_offset + slot_size;
    std::unique_ptr<char[]> slots_;
    std::size_t tab_size_;
    std::vector<page_state> pages_after_;
    std::vector<ready_fragment> line_breaks_;
    std::size_t formatted_ = 0;
    std::array<ready_fragment, 256> for_byte_;
};

void send_page_top(const page_state& page, printer_port& port)
{
    fragment f;
    f << "/x " << page.x << " def\n\r/y " << page.y << " def\n\rx y moveto\n\r(";
    f.send(port);
}

void send_job_start(const job_settings& settings, const page_state& page, printer_port& port)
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

// The most bytes patch_block writes for a block in which count bytes are not
// plain: the plain bytes, a whole slot for each of the others, and the copy
// of a whole block that may start behind the last of them.
constexpr std::size_t block_job_room(std::size_t count)
{
    return 2 * block_size + count * slot_size;
}

// A block's job and how much of the block made it.
struct patched_block {
    unsigned char* end;  // of the job
    std::size_t taken;   // bytes of the block
    bool stopped;        // the block pass must stop behind them
};

patched_block patch_block(const unsigned char* block, std::uint64_t mask, unsigned char* out,
                          std::size_t& line, job_fragments& ready)
{
    const char* slots = ready.slots();
    std::size_t from = 0;  // the first byte of the block not yet sent
    for (; mask != 0; mask &= mask - 1) {
        const auto at = static_cast<std::size_t>(std::countr_zero(mask));
        std::memcpy(out, block + from, block_size);
        out += at - from;
        const unsigned char c = block[at];
        ready.prepare(line + 1);
        // Picked by index, not by a branch that would guess wrong at every
        // other byte.
        const ready_fragment* candidates[2] = {&ready.byte_slot(c), &ready.line_break_slot(line)};
        const ready_fragment& f = *candidates[c == '\n'];
        if (f.ends_block_pass)
            return {out, at, true};
        std::memcpy(out, slots + f.offset, slot_size);
        out += f.size;
        from = at + 1;
        line += c == '\n';
        if (line == ready.lines())
            return {out, from, true};
    }
    std::memcpy(out, block + from, block_size);
    return {out + block_size - from, block_size, false};
}

// Blocks scanned at a time: few enough that a pass that stops early has
// not scanned much text in vain.
constexpr std::size_t scan_ahead = 8;

// Takes whole blocks of text as long as it may; returns how many bytes.
std::size_t take_blocks(std::span<const unsigned char> text, page_state& page, job_fragments& ready,
                        const block_scanner& scanner, printer_port& port)
{
    if (page.full || page.line >= ready.lines() || text.size() < 2 * block_size)
        return 0;
    const std::size_t count = (text.size() - block_size) / block_size;
    std::uint64_t masks[scan_ahead];
    unsigned char staged[block_job_room(block_size)];
    std::size_t line = page.line;
    std::size_t taken = 0;
    for (std::size_t b = 0; b < count; ++b) {
        const unsigned char* block = text.data() + block_size * b;
        if (b % scan_ahead == 0)
            scanner.scan(block, std::min(scan_ahead, count - b), masks);
        const std::uint64_t mask = masks[b % scan_ahead];
        // Counting the bytes to patch only pays near the buffer's end.
        unsigned char* room = reserve(port, block_job_room(block_size));
        if (room == nullptr)
            room = reserve(port, block_job_room(static_cast<std::size_t>(std::popcount(mask))));
        patched_block done = patch_block(block, mask, room != nullptr ? room : staged, line, ready);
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
    return taken;
}

}  // namespace

void convert_file(const job_settings& settings, dos_text& input, printer_port& port)
{
    convert_file(settings, input, port, best_scanner());
}

void convert_file(const job_settings& settings, dos_text& input, printer_port& port,
                  const block_scanner& scanner)
{
    page_state page = {wrap16(3 * settings.point_size), top_baseline, settings.point_size, false,
                       0};
    job_fragments ready(page);
    send_job_start(settings, page, port);

    for (;;) {
        // Asking for the text is where a stop request ends it, so the block
        // pass gets no more than stop_check_bytes at a time.
        auto buffered = buffered_bytes(input);
        take_bytes(input, take_blocks(buffered.first(
                                          std::min(buffered.size(), stop_check_bytes + block_size)),
                                      page, ready, scanner, port));
        int c = next_char(input);
        if (c == end_of_text)
            break;
        auto byte = static_cast<unsigned char>(c);
        byte_kind kind = byte_kinds[byte];
        if (kind == line_feed) {
            send_line_break(page, ready, port);
            continue;
        }
        // Every byte that is set on the page, the parentheses and the tab
        // included, first makes sure there is room for it: a full page, or a
        // form feed, starts a new one before anything of the byte is sent.
        if (kind == form_feed || page.full)
            send_page_start(page, port);
        if (kind == tab)
            send_string(ready.tab(), port);
        if (kind == plain)
            print_byte(port, byte);
        else
            send_escaped(byte, port);
    }

    send_string(") show\n\r\nshowpage\n\r", port);
    if (settings.frame == job_frame::printer)
        print_byte(port, 0x04);
}

}  // namespace quillset
