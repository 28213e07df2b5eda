#include "postscript/converter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace quillset {

namespace {

// The job's numbers are 16-bit integers: sums and products wrap round.
std::int16_t wrap16(int value) { return static_cast<std::int16_t>(value); }

// Where the converter stands on the page.
struct page_state {
    std::int16_t x;          // left margin: 3 x point size
    std::int16_t y;          // baseline of the current line
    std::int16_t line_step;  // the point size
    // Set by the line feed that takes y to the bottom margin or below, and
    // cleared only by a page start. The baseline wraps round 16 bits under a
    // long run of blank lines and comes back onto the paper every 5,461
    // lines at 12 points; a test of y alone would set text over the page.
    bool full;
    std::size_t line;  // of the page, 0 the first: the line feeds since it started
};

constexpr std::int16_t top_baseline = 750;
constexpr std::int16_t bottom_margin = 36;

// The most text taken between two looks at a stop request: a signal ends
// the job within this much of the text.
constexpr std::size_t stop_check_bytes = 4096;

// A fragment is built here and then sent whole; the longest is well under
// the size of this buffer.
struct fragment {
    char bytes[250];
    char* end = bytes;

    fragment& operator<<(std::string_view text)
    {
        std::memcpy(end, text.data(), text.size());
        end += text.size();
        return *this;
    }
    fragment& operator<<(std::int16_t number)
    {
        end = std::to_chars(end, bytes + sizeof bytes, number).ptr;
        return *this;
    }
    void send(printer_port& port) const
    {
        send_string(std::string_view(bytes, static_cast<std::size_t>(end - bytes)), port);
    }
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
    for (int c = 0; c < 256; ++c)
        kinds[static_cast<std::size_t>(c)] =
            c >= 0x20 && c <= 0x7E && c != '(' && c != ')' && c != '\\' ? plain : escaped;
    kinds[0x0A] = line_feed;
    kinds[0x09] = tab;
    kinds[0x0C] = form_feed;
    return kinds;
}();

// The length of the run of plain bytes that text starts with, found a block
// at a time by the scanner.
std::size_t plain_run(std::span<const unsigned char> text, const block_scanner& scanner)
{
    std::size_t length = 0;
    for (; length + block_size <= text.size(); length += block_size) {
        std::uint64_t mask;
        scanner.scan(text.data() + length, 1, &mask);
        if (mask != 0)
            return length + static_cast<std::size_t>(std::countr_zero(mask));
    }
    while (length < text.size() && byte_kinds[text[length]] == plain)
        ++length;
    return length;
}

// The octal escape of every byte, four bytes each: "\\000" to "\\377".
constexpr std::array<char, std::size_t{256}* 4> octal_escapes = [] {
    std::array<char, std::size_t{256} * 4> octal{};
    for (std::size_t c = 0; c < 256; ++c) {
        octal[4 * c] = '\\';
        octal[4 * c + 1] = static_cast<char>('0' + (c >> 6));
        octal[4 * c + 2] = static_cast<char>('0' + ((c >> 3) & 7));
        octal[4 * c + 3] = static_cast<char>('0' + (c & 7));
    }
    return octal;
}();

void send_escaped(unsigned char c, printer_port& port)
{
    send_string(std::string_view(&octal_escapes[4 * std::size_t{c}], 4), port);
}

fragment line_break_fragment(std::int16_t x, std::int16_t y)
{
    fragment f;
    f << ") show\n\r/y " << y << " def\n\r\n" << x << " " << y << " moveto\n\r(";
    return f;
}

fragment tab_fragment(std::int16_t point_size)
{
    fragment f;
    f << ") show \n\r" << wrap16(5 * point_size) << " 0 rmoveto\n(";
    return f;
}

// The fragments that come again and again in a job with the same bytes,
// formatted once at its start and then only copied: the tab's, and the line
// break's of each line of a page, whose numbers depend on nothing but the
// line and the point size. Lines are ready from the first to the one whose
// line feed fills the page, or to the thousandth.
class job_fragments {
public:
    explicit job_fragments(const page_state& page)
    {
        fragment tab = tab_fragment(page.line_step);
        tab_.assign(tab.bytes, tab.end);
        std::int16_t y = page.y;
        do {
            y = wrap16(y - page.line_step);
            fragment f = line_break_fragment(page.x, y);
            starts_.push_back(bytes_.size());
            bytes_.insert(bytes_.end(), f.bytes, f.end);
        } while (y > bottom_margin && starts_.size() < most_lines);
        starts_.push_back(bytes_.size());
    }

    std::string_view tab() const { return tab_; }
    std::size_t lines() const { return starts_.size() - 1; }
    // The line break that ends line (0 the first) of a page, line < lines().
    std::string_view line_break(std::size_t line) const
    {
        return {bytes_.data() + starts_[line], starts_[line + 1] - starts_[line]};
    }

private:
    static constexpr std::size_t most_lines = 1000;
    std::string tab_;
    std::vector<char> bytes_;
    std::vector<std::size_t> starts_;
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

void send_line_break(page_state& page, const job_fragments& ready, printer_port& port)
{
    page.y = wrap16(page.y - page.line_step);
    page.full = page.full || page.y <= bottom_margin;
    if (page.line < ready.lines())
        send_string(ready.line_break(page.line), port);
    else
        line_break_fragment(page.x, page.y).send(port);
    ++page.line;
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
    const job_fragments ready(page);
    send_job_start(settings, page, port);

    for (;;) {
        // Most of a text file is plain bytes on a page with room: those go
        // straight from the input's buffer to the port's, a run at a time.
        // Asking for them is also where a stop request ends the text, so a
        // run is never longer than stop_check_bytes.
        auto buffered = buffered_bytes(input);
        if (!page.full) {
            buffered = buffered.first(std::min(buffered.size(), stop_check_bytes));
            if (std::size_t run = plain_run(buffered, scanner); run > 0) {
                send_string(std::string_view(reinterpret_cast<const char*>(buffered.data()), run),
                            port);
                take_bytes(input, run);
            }
        }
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
