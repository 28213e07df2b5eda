#include "postscript/font_setup.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "postscript/fragments.h"
#include "postscript/line_art.h"

namespace quillset {

namespace {

// The job's PostScript lines end in "\n\r"; the program is written here with
// "\n" alone.
std::string job_lines(std::string_view text)
{
    std::string lines;
    for (char c : text) {
        lines += c;
        if (c == '\n')
            lines += '\r';
    }
    return lines;
}

// Words joined by separator into lines shorter than 78 characters.
std::string wrapped(const std::vector<std::string>& words, std::string_view separator)
{
    std::string text;
    std::size_t line_start = 0;
    for (const std::string& word : words) {
        if (text.size() > line_start && text.size() - line_start + word.size() >= 78) {
            text += '\n';
            line_start = text.size();
        } else if (text.size() > line_start) {
            text += separator;
        }
        text += word;
    }
    return text + '\n';
}

// The cell every glyph of cp437 stands in, and its box lines' weight
// (postscript/line_art.h).
constexpr int cell_width = drawn_cell_width;
constexpr int cell_bottom = drawn_cell_bottom;
constexpr int cell_top = drawn_cell_top;
constexpr int cell_middle_x = drawn_cell_middle_x;
constexpr int cell_middle_y = drawn_cell_middle_y;
constexpr int line_weight = light_line_weight;

std::string numbers(std::initializer_list<int> values)
{
    std::string text;
    for (int value : values)
        text += (text.empty() ? "" : " ") + std::to_string(value);
    return text;
}

// The PostScript names of the cell: A its width, the advance of every glyph,
// B its box (left bottom right top).
std::string cell_names()
{
    return "/A " + std::to_string(cell_width) + " def /B {" +
           numbers({0, cell_bottom, cell_width, cell_top}) + "} def\n";
}

// The places a box line runs along, across the cell and up it alike: 0 and
// 4 the edges, 2 the middle, 1 and 3 the two lines of a double line.
std::string box_places()
{
    std::string text = "/P [";
    for (int place = 0; place < 10; ++place) {
        if (place > 0)
            text += ' ';
        text += std::to_string(place < 5 ? box_place_x(place) : box_place_y(place - 5));
    }
    return text + "] def\n";
}

// What a box piece's procedure does first: its cell with the square ends
// of its lines, and the pen.
std::string box_pen()
{
    const int half = line_weight / 2;
    return "A 0 " + numbers({-half, cell_bottom - half, cell_width + half, cell_top + half}) +
           " setcachedevice " + std::to_string(line_weight) + " setlinewidth 2 setlinecap\n";
}

// A block: the part of the cell from left to right and bottom to top.
std::string block(int left, int bottom, int right, int top)
{
    return "[" + numbers({left, bottom, right, top}) + "]";
}

// A piece for the font program: four digits a line, the places of its two
// ends across (0-4) and up (5-9, places 0-4 up the cell).
std::string box_piece_text(unsigned char byte)
{
    const box_piece piece = *line_art_arms(cp437_code_point(byte));
    std::string text = "(";
    auto put = [&](int across, int up) {
        text += static_cast<char>('0' + across);
        text += static_cast<char>('5' + up);
    };
    for (const box_line& line : box_lines(piece)) {
        if (line.vertical) {
            put(line.cross, line.lo);
            put(line.cross, line.hi);
        } else {
            put(line.lo, line.cross);
            put(line.hi, line.cross);
        }
    }
    return text + ")";
}

// The glyphs that neither Courier nor Symbol has, apart from the box pieces:
// PostScript for each, a number being a grey that fills the cell, four
// numbers in brackets a black rectangle (left bottom right top), and a
// procedure line art in Courier's weight.
std::string drawing(unsigned char byte)
{
    switch (byte) {
    case 0x9E:
        return "{L 80 0 M 80 562 N 190 562 N 190 426 136 90 -90 arcn 80 290 N "
               "400 540 M 400 60 N 400 20 430 0 470 0 curveto 500 0 520 10 540 25 "
               "curveto 330 400 M 530 400 N stroke}";                           // ₧
    case 0xA9: return "{L 112 133 M 112 344 N 488 344 N stroke}";               // ⌐
    case 0xB0: return ".75";                                                    // ░
    case 0xB1: return ".5";                                                     // ▒
    case 0xB2: return ".25";                                                    // ▓
    case 0xDB: return "[B]";                                                    // █
    case 0xDC: return block(0, cell_bottom, cell_width, cell_middle_y);         // ▄
    case 0xDD: return block(0, cell_bottom, cell_middle_x, cell_top);           // ▌
    case 0xDE: return block(cell_middle_x, cell_bottom, cell_width, cell_top);  // ▐
    case 0xDF: return block(0, cell_middle_y, cell_width, cell_top);            // ▀
    case 0xFC:
        return "{L 190 260 M 190 520 N 190 450 M 220 500 260 525 310 525 curveto "
               "370 525 410 495 410 440 curveto 410 260 N stroke}";  // ⁿ
    case 0xFE: return "[110 40 490 420]";                            // ■
    default: return box_piece_text(byte);
    }
}

// The signs cp437 draws at the control codes (postscript/glyphs.h), in
// the line art's weight; the filled ones, and the black face with its
// features cut out by the even-odd rule, are cached like the rest.
std::string control_drawing(unsigned char code)
{
    switch (code) {
    case 0x01:
        return "{L 300 280 220 0 360 arc stroke 225 350 35 0 360 arc fill "
               "375 350 35 0 360 arc fill 300 280 140 210 330 arc stroke}";  // ☺
    case 0x02:
        return "{L 520 280 M 300 280 220 0 360 arc closepath 260 350 M "
               "225 350 35 0 360 arc closepath 410 350 M 375 350 35 0 360 arc "
               "closepath 159 229 M 300 280 150 200 340 arc 300 280 100 340 200 "
               "arcn closepath eofill}";  // ☻
    case 0x08:
        return "{L 0 -250 M 600 -250 N 600 750 N 0 750 N closepath 430 250 M "
               "300 250 130 0 360 arc closepath eofill}";  // ◘
    case 0x0B:
        return "{L 250 180 150 0 360 arc stroke 356 286 M 520 450 N "
               "390 450 M 520 450 N 520 320 N stroke}";  // ♂
    case 0x0E:
        return "{L 230 20 M 230 520 N 490 580 M 490 80 N stroke 230 520 M "
               "490 580 N 490 500 N 230 440 N closepath fill 160 20 70 0 360 arc "
               "fill 420 80 70 0 360 arc fill}";  // ♫
    case 0x0F:
        return "{L 300 250 110 0 360 arc stroke 460 250 M 550 250 N 413 363 M "
               "477 427 N 300 410 M 300 500 N 187 363 M 123 427 N 140 250 M "
               "50 250 N 187 137 M 123 73 N 300 90 M 300 0 N 413 137 M 477 73 N "
               "stroke}";                                                 // ☼
    case 0x10: return "{L 100 20 M 520 250 N 100 480 N closepath fill}";  // ►
    case 0x11: return "{L 500 20 M 80 250 N 500 480 N closepath fill}";   // ◄
    case 0x12:
        return "{L 300 -150 M 300 650 N 170 520 M 300 650 N 430 520 N "
               "170 -20 M 300 -150 N 430 -20 N stroke}";  // ↕
    case 0x13:
        return "{L 200 200 M 200 560 N 400 200 M 400 560 N stroke "
               "200 40 40 0 360 arc fill 400 40 40 0 360 arc fill}";  // ‼
    case 0x16: return "[60 80 540 300]";                              // ▬
    case 0x17:
        return "{L 300 -80 M 300 650 N 170 520 M 300 650 N 430 520 N "
               "170 50 M 300 -80 N 430 50 N 150 -200 M 450 -200 N stroke}";  // ↨
    case 0x1C: return "{L 120 460 M 120 60 N 480 60 N stroke}";              // ∟
    case 0x1E: return "{L 60 20 M 540 20 N 300 500 N closepath fill}";       // ▲
    case 0x1F: return "{L 60 500 M 540 500 N 300 20 N closepath fill}";      // ▼
    default:
        return "{L 100 0 M 100 300 N 300 500 N 500 300 N 500 0 N closepath "
               "stroke}";  // ⌂ (7Fh)
    }
}

// A glyph's entry in the table G: Courier's by its code in latin1, Symbol's
// by its code there negated, or a drawing.
std::string glyph_entry(const cp437_glyph& glyph, unsigned char code)
{
    switch (glyph.source) {
    case glyph_source::courier: return std::to_string(glyph.code);
    case glyph_source::symbol: return "-" + std::to_string(glyph.code);
    case glyph_source::drawn: break;
    }
    return code < 0x80 ? control_drawing(code) : drawing(code);
}

// Entries split into the program's lines at their blanks.
std::string wrapped_entries(const std::string& entries)
{
    std::vector<std::string> words;
    for (std::size_t start = 0, blank; start < entries.size(); start = blank + 1) {
        blank = entries.find(' ', start);
        words.push_back(entries.substr(start, blank - start));
    }
    return wrapped(words, " ");
}

// The entries of G from 80h.
std::string cp437_entries()
{
    std::string entries;
    for (std::size_t c = 0; c < 0x80; ++c) {
        const auto code = static_cast<unsigned char>(0x80 + c);
        entries += glyph_entry(cp437_upper_glyphs()[c], code);
        entries += ' ';
    }
    return wrapped_entries(entries);
}

// The entries of G from 01h to 1Fh: a sign, or the code itself (Courier's
// blank) where the text keeps the code.
std::string control_entries()
{
    std::string entries;
    for (unsigned char code = 0x01; code < 0x20; ++code) {
        const std::optional<cp437_glyph> glyph = cp437_control_glyph(code);
        entries += glyph ? glyph_entry(*glyph, code) : std::to_string(code);
        entries += ' ';
    }
    return wrapped_entries(entries);
}

std::string latin1_names()
{
    std::vector<std::string> words;
    for (const latin1_glyph& glyph : latin1_upper_glyphs())
        words.push_back("/" + std::string(glyph.name));
    return wrapped(words, "");
}

// latin1: a copy of Courier with a new Encoding, the way a level 1 printer
// re-encodes a font. Its glyphs and their names are the printer's own.
std::string latin1_program()
{
    return "/Courier findfont dup length dict begin\n"
           "{1 index /FID ne {def} {pop pop} ifelse} forall\n"
           "/Encoding Encoding 256 array copy dup 128 [\n" +
           latin1_names() + "] putinterval def\ncurrentdict end /" +
           std::string(font_name(shown_font::latin1)) + " exch definefont pop\n";
}

// Symbol's ⌠ and ⌡ (codes 243 and 245, the highest it is asked for) run
// from -83 to 922; moved down this far they fill the cell and join.
constexpr int integral_drop = 170;

// cp437: a Type 3 font, one em 1000 units, every glyph 600 wide as in
// Courier. BuildChar looks the code up in G and lets the entry's type pick
// the procedure that shows it (PostScript's type operator names it):
// integertype a Courier glyph through latin1 (a negative one a Symbol glyph,
// centred and narrowed to the cell), stringtype a box piece (its lines
// stroked with square ends that reach a little past the edges, so that no
// seam shows between cells), realtype a shade, arraytype a rectangle or
// line art. Shades alone are set with setcharwidth, which allows setgray;
// the rest are cached. Nothing is defined outside the fonts' dictionaries.
std::string cp437_program()
{
    return "24 dict begin\n"
           "/FontType 3 def /FontMatrix [.001 0 0 .001 0 0] def\n"
           "/FontBBox [-100 -300 700 1050] def /Encoding StandardEncoding def\n" +
           cell_names() + "/C /" + std::string(font_name(shown_font::latin1)) +
           " findfont 1000 scalefont def /S /Symbol findfont 1000 scalefont def\n" + box_places() +
           "/M /moveto load def /N /lineto load def\n"
           "/c {1 string dup 0 4 -1 roll put} def\n"
           "/r {3 index 3 index M 1 index 3 index N 2 copy N 3 index 1 index N\n"
           "pop pop pop pop fill} def\n"
           "/L {A 0 B setcachedevice\n"
           "40 setlinewidth 1 setlinecap 1 setlinejoin} def\n"
           "/integertype {A 0 FontBBox aload pop setcachedevice dup 0 lt {neg\n"
           "dup 243 ge {0 " +
           std::to_string(-integral_drop) +
           " translate} if S setfont c dup stringwidth pop\n"
           "dup A gt {A exch div 1 scale} {A exch sub 2 div 0 translate} ifelse}\n"
           "{C setfont c} ifelse 0 0 M show} def\n"
           "/stringtype {" +
           box_pen() +
           "0 4 2 index length 1 sub {1 index exch 4 getinterval {48 sub P exch get} forall\n"
           "M N} for pop stroke} def\n"
           "/realtype {A 0 setcharwidth setgray B r} def\n"
           "/arraytype {dup xcheck {exec} {dup aload pop A 0 6 2 roll setcachedevice\n"
           "aload pop r} ifelse} def\n"
           "/G 256 array def 0 1 127 {G exch dup put} for G 128 [\n" +
           cp437_entries() + "] putinterval G 1 [\n" + control_entries() + "] putinterval G 127\n" +
           glyph_entry(*cp437_control_glyph(0x7F), 0x7F) +
           " put\n"
           "/BuildChar {exch begin G exch get dup type exec end} def\n"
           "currentdict end /" +
           std::string(font_name(shown_font::cp437)) + " exch definefont pop\n";
}

}  // namespace

std::string_view font_name(shown_font which)
{
    return which == shown_font::cp437 ? "cp437" : "latin1";
}

const std::string& latin1_font_program()
{
    static const std::string program = job_lines(latin1_program());
    return program;
}

const std::string& font_program()
{
    static const std::string program = job_lines(latin1_program() + cp437_program());
    return program;
}

std::string font_setup(std::int16_t point_size, shown_font which)
{
    return ") show\n\r" + font_program() + font_selection(font_name(which), point_size) + "\n\r(";
}

std::string font_switch(std::int16_t point_size, shown_font which)
{
    return ") show " + font_selection(font_name(which), point_size) + " (";
}

}  // namespace quillset
