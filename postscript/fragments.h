// The PostScript texts of a job, and how their numbers are written: each
// fragment is formatted here and sent whole.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "postscript/block_scan.h"
#include "postscript/job_settings.h"
#include "postscript/page.h"
#include "printer/port.h"

namespace quillset {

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
// buffer; a page start with its call of pagetop takes most.
struct fragment {
    char bytes[96] = {};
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

// The octal escape of every byte, four bytes each: "\\000" to "\\377".
using escape_table = std::array<char, 4 * std::size_t{256}>;
inline constexpr escape_table octal_escapes = [] {
    escape_table octal{};
    for (std::size_t c = 0; c < 256; ++c)
        escape_byte(static_cast<unsigned char>(c), octal.data() + 4 * c);
    return octal;
}();

// The escape of c, four bytes.
inline const char* octal_escape(unsigned char c)
{
    return octal_escapes.data() + 4 * std::size_t{c};
}

inline void send_escaped(unsigned char c, printer_port& port)
{
    send_string(std::string_view(octal_escape(c), 4), port);
}

// A line feed's end of a line, and the start of the next at baseline y.
constexpr fragment line_break_fragment(std::int16_t x, std::int16_t y)
{
    fragment f;
    f << ") show\n\r/y " << y << " def\n\r\n" << x << " " << y << " moveto\n\r(";
    return f;
}

// A fold's line break where folds are marked: fm shows the line and marks
// it as going on.
constexpr fragment marked_fold_fragment(std::int16_t x, std::int16_t y)
{
    fragment f;
    f << ") fm\n\r/y " << y << " def\n\r\n" << x << " " << y << " moveto\n\r(";
    return f;
}

// A line feed's line break in a job that numbers its lines: nl counts the
// line and moves to it.
constexpr fragment numbered_line_break_fragment(std::int16_t y)
{
    fragment f;
    f << ") show\n\r/y " << y << " def\n\r\nnl\n\r(";
    return f;
}

// The line break at a line feed (fold false) or at a fold that starts the
// line of page: a fold's continues the line, so only a line feed's counts
// a numbered line.
constexpr fragment line_break_for(const page_state& page, bool fold)
{
    if (page.numbered && !fold)
        return numbered_line_break_fragment(page.y);
    if (page.marks_folds && fold)
        return marked_fold_fragment(page.x, page.y);
    return line_break_fragment(page.x, page.y);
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

// A line set flush right moves right by room, in units of a fifth of the
// point size, from the left margin x before its first character.
constexpr fragment flush_right_fragment(std::int16_t x, std::int16_t point_size, std::int64_t room)
{
    fragment f;
    f << ") show\n\r" << fifths{5 * std::int64_t{x} + room * point_size} << " y moveto\n\r(";
    return f;
}

// The end of a page: in front of the top of the next, and the end of the
// last page of a job.
inline constexpr std::string_view page_end = ") show\n\r\nshowpage\n\r";

// The top of a page, where its first string opens.
constexpr fragment page_top_fragment(const page_state& page)
{
    fragment f;
    if (page.set_up)
        f << "pagetop\n\r";
    f << "/x " << page.x << " def\n\r/y " << page.y << " def\n\rx y moveto\n\r(";
    return f;
}

// A new page in front of the byte that needs one, for a job whose pages
// start as page does: every page starts at its top, so this is the same
// all through a job.
constexpr fragment page_start_fragment(const page_state& page)
{
    page_state top = page;
    top.y = page.top;
    fragment f;
    f << page_end << page_top_fragment(top).text();
    return f;
}

// The same for the plain page, at the top baseline.
constexpr fragment page_start_fragment(std::int16_t x)
{
    return page_start_fragment({x, top_baseline, 0, false, 0});
}

// A PostScript string of text's bytes, in parentheses, each byte escaped as
// the text's own are where it is not plain.
std::string string_of(std::string_view text);

// What makes font_name at point_size the current font:
// "/NAME findfont SIZE scalefont setfont".
std::string font_selection(std::string_view font_name, std::int16_t point_size);

// What asks a printer for the paper, copies and sides that request names,
// as a line of the job's opening: "/setpagedevice where { pop mark { 3 dict
// dup /PageSize [595 842] put ... setpagedevice } stopped cleartomark } if".
// Only a level 2 printer has setpagedevice, so it is looked up first, and
// the dictionary is built with level 1 words, not "<<", which a level 1
// printer could not even read past: there the line does nothing. A printer
// that cannot give what is asked keeps what it has, and prints all the same.
// Empty where request asks for nothing.
std::string page_device_request(const page_request& request, const paper_size& paper);

}  // namespace quillset
