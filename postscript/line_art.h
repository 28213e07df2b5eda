// The job's own drawing of the box-drawing and block characters, U+2500 to
// U+259F: the lines, corners and blocks that the cp437 font draws
// (postscript/font_setup.h), and for the rest procedures for a font of the
// deck (postscript/glyph_deck.h), drawn the same way so that the two kinds
// of piece join where they meet.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillset {

// The cell a drawn glyph stands in, in units of 1/1000 of the point size:
// as wide as Courier's advance, and as tall as the distance between lines,
// so that each cell's top is the next line's bottom and box lines run on
// from line to line. The bottom is at Courier's lowest descent, so the
// middle falls between the lower-case letters' height and the capitals'.
constexpr int drawn_cell_width = 600;
constexpr int drawn_cell_bottom = -250;
constexpr int drawn_cell_top = 750;
constexpr int drawn_cell_middle_x = drawn_cell_width / 2;
constexpr int drawn_cell_middle_y = (drawn_cell_bottom + drawn_cell_top) / 2;

// A light box line is about as heavy as Courier's strokes, a heavy one twice
// that; the lines of a double line stand far enough apart to show a gap at
// small sizes.
constexpr int light_line_weight = 60;
constexpr int heavy_line_weight = 120;
constexpr int double_line_offset = 110;  // of each of its lines from the middle

// What runs from a box piece's middle out to one edge of its cell.
enum class box_arm : unsigned char { none, light, double_line, heavy };

struct box_piece {
    box_arm up, down, left, right;
};

// The places a light or double box line runs along, across the cell and
// up it alike: 0 and 4 the edges, 2 the middle, 1 and 3 the two lines of
// a double line.
int box_place_x(int place);
int box_place_y(int place);

// A straight run of light line from place lo to place hi at place cross,
// drawn with square ends half its weight beyond its places.
struct box_line {
    bool vertical;
    int cross, lo, hi;
};

// The light and double lines of a piece, the runs of one line joined into
// one: the double lines close their corners and the gaps that a line across
// them would leave. Heavy arms are not among them (their lines are not on
// the places), but are taken for the lines beside them as light ones.
std::vector<box_line> box_lines(const box_piece& piece);

// The arms of a box-drawing character from U+2500 to U+257F, the dashed
// lines as the lines they break up; nothing for the rounded corners, the
// diagonals and the blocks.
std::optional<box_piece> line_art_arms(char32_t code_point);

// The glyph of a character from U+2500 to U+259F as a procedure for a font
// of the deck (postscript/glyph_outline.h has the names it uses):
// "{600 0 llx lly urx ury d ...}", level 1's operators alone, lines shorter
// than 78 characters joined by "\n\r". Nothing for one outside them and
// for the shades, which need a grey that a cached glyph cannot set.
std::optional<std::string> line_art_procedure(char32_t code_point);

}  // namespace quillset
