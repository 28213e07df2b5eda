#include "postscript/font_setup.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "postscript/fragments.h"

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

// A box-drawing character by the lines it runs out to the cell's edges:
// 0 none, 1 a single line, 2 a double line.
struct box_piece {
    int up, down, left, right;
};

// B3h to DAh.
constexpr std::array<box_piece, 40> box_pieces = {{
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0},  // │ ┤ ╡ ╢
    {0, 2, 1, 0}, {0, 1, 2, 0}, {2, 2, 2, 0}, {2, 2, 0, 0},  // ╖ ╕ ╣ ║
    {0, 2, 2, 0}, {2, 0, 2, 0}, {2, 0, 1, 0}, {1, 0, 2, 0},  // ╗ ╝ ╜ ╛
    {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1},  // ┐ └ ┴ ┬
    {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 2},  // ├ ─ ┼ ╞
    {2, 2, 0, 1}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2},  // ╟ ╚ ╔ ╩
    {0, 2, 2, 2}, {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2},  // ╦ ╠ ═ ╬
    {1, 0, 2, 2}, {2, 0, 1, 1}, {0, 1, 2, 2}, {0, 2, 1, 1},  // ╧ ╨ ╤ ╥
    {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2}, {0, 2, 0, 1},  // ╙ ╘ ╒ ╓
    {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},  // ╫ ╪ ┘ ┌
}};

// The cell every glyph of cp437 stands in, in units of 1/1000 of the point
// size: as wide as Courier's advance, and as tall as the distance between
// lines, so that each cell's top is the next line's bottom and box lines
// run on from line to line. The bottom is at Courier's lowest descent, so
// the middle falls between the lower-case letters' height and the
// capitals'.
constexpr int cell_width = 600;
constexpr int cell_bottom = -250;
constexpr int cell_top = 750;
constexpr int cell_middle_x = cell_width / 2;
constexpr int cell_middle_y = (cell_bottom + cell_top) / 2;

// A box line is about as heavy as Courier's strokes; the lines of a double
// line stand far enough apart to show a gap at small sizes.
constexpr int line_weight = 60;
constexpr int double_line_offset = 110;  // of each of its lines from the middle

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
    return "/P [" +
           numbers({0, cell_middle_x - double_line_offset, cell_middle_x,
                    cell_middle_x + double_line_offset, cell_width, cell_bottom,
                    cell_middle_y - double_line_offset, cell_middle_y,
                    cell_middle_y + double_line_offset, cell_top}) +
           "] def\n";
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

// A straight run of line from place lo to place hi at place cross.
struct box_line {
    bool vertical;
    int cross, lo, hi;
};

// Where one arm of a piece starts from the middle: its arms up, down, left,
// right are 0 to 3, each with its edge and the arms beside it (the one by
// place 1 and the one by place 3).
struct arm_direction {
    bool vertical;
    int edge;              // the place it ends at
    int toward;            // +1 or -1: the way from the middle to its edge
    std::size_t opposite;  // the arm straight across
    std::size_t by_low;    // the arm beside its lines at place 1
    std::size_t by_high;   // ... at place 3
};

constexpr std::array<arm_direction, 4> arm_directions = {{
    {true, 4, +1, 1, 2, 3},   // up: beside it left (1) and right (3)
    {true, 0, -1, 0, 2, 3},   // down
    {false, 0, -1, 3, 1, 0},  // left: beside it down (1) and up (3)
    {false, 4, +1, 2, 1, 0},  // right
}};

// Where a single arm's line ends short of its edge: through the middle to
// the arm across; at the near line of a double line that crosses it on
// both sides; at the far line of one that turns away on one side, closing
// the corner; else at the middle.
int single_arm_end(const std::array<int, 4>& arms, const arm_direction& arm)
{
    if (arms[arm.opposite] != 0)
        return 2;
    bool low = arms[arm.by_low] == 2;
    bool high = arms[arm.by_high] == 2;
    if (low && high)
        return 2 + arm.toward;
    if (low || high)
        return 2 - arm.toward;
    return 2;
}

// Where one of a double arm's two lines, the one at place rail, ends: at
// the middle where a single line beside it meets it; at the near line of a
// double line beside it, the inner corner; straight on into the arm across;
// at the far line of a double line on the other side, the outer corner.
int double_arm_end(const std::array<int, 4>& arms, const arm_direction& arm, int rail)
{
    int beside = arms[rail == 1 ? arm.by_low : arm.by_high];
    int other_side = arms[rail == 1 ? arm.by_high : arm.by_low];
    if (beside == 1)
        return 2;
    if (beside == 2)
        return 2 + arm.toward;
    if (arms[arm.opposite] != 0)
        return 2;
    return other_side == 2 ? 2 - arm.toward : 2;
}

// The lines of a piece, the runs of one line joined into one.
std::vector<box_line> box_lines(const box_piece& piece)
{
    const std::array<int, 4> arms = {piece.up, piece.down, piece.left, piece.right};
    std::vector<box_line> lines;
    for (std::size_t a = 0; a < arms.size(); ++a) {
        const arm_direction& arm = arm_directions[a];
        auto add = [&](int cross, int end) {
            lines.push_back(
                {arm.vertical, cross, std::min(arm.edge, end), std::max(arm.edge, end)});
        };
        if (arms[a] == 1)
            add(2, single_arm_end(arms, arm));
        if (arms[a] == 2)
            for (int rail : {1, 3})
                add(rail, double_arm_end(arms, arm, rail));
    }
    std::ranges::sort(lines, [](const box_line& a, const box_line& b) {
        return std::tie(a.vertical, a.cross, a.lo) < std::tie(b.vertical, b.cross, b.lo);
    });
    std::vector<box_line> joined;
    for (const box_line& line : lines) {
        if (!joined.empty() && joined.back().vertical == line.vertical &&
            joined.back().cross == line.cross && line.lo <= joined.back().hi)
            joined.back().hi = std::max(joined.back().hi, line.hi);
        else
            joined.push_back(line);
    }
    return joined;
}

// A piece for the font program: four digits a line, the places of its two
// ends across (0-4) and up (5-9, places 0-4 up the cell).
std::string box_piece_text(const box_piece& piece)
{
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
    default: return box_piece_text(box_pieces[byte - 0xB3]);
    }
}

// The glyph of each cp437 code from 80h, for the table G: Courier's by its
// code in latin1, Symbol's by its code there negated, or a drawing.
std::string cp437_entries()
{
    std::string entries;
    for (std::size_t c = 0; c < 0x80; ++c) {
        const cp437_glyph& glyph = cp437_upper_glyphs()[c];
        switch (glyph.source) {
        case glyph_source::courier: entries += std::to_string(glyph.code); break;
        case glyph_source::symbol: entries += "-" + std::to_string(glyph.code); break;
        case glyph_source::drawn: entries += drawing(static_cast<unsigned char>(0x80 + c)); break;
        }
        entries += ' ';
    }
    std::vector<std::string> words;
    for (std::size_t start = 0, blank; start < entries.size(); start = blank + 1) {
        blank = entries.find(' ', start);
        words.push_back(entries.substr(start, blank - start));
    }
    return wrapped(words, " ");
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
           cp437_entries() +
           "] putinterval\n"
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
