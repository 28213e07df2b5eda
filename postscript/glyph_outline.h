// A glyph's outline as a font of the system gives it, and the PostScript
// procedure that draws it in the job's cell: Courier's advance of 600 units
// of a 1000-unit em for each column the character takes.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace quillset {

struct outline_point {
    double x = 0;
    double y = 0;
};

// One step of a contour, in the font's own units: a move starts a contour,
// a line or curve goes on from the point before to its last point. A conic
// has one control point (points[0]) and ends at points[1]; a cubic has two
// and ends at points[2].
enum class outline_step_kind { move, line, conic, cubic };

struct outline_step {
    outline_step_kind kind;
    std::array<outline_point, 3> points;
};

struct glyph_outline {
    std::vector<outline_step> steps;
    bool even_odd = false;  // filled by the even-odd rule, else non-zero winding
    double advance = 0;     // the glyph's advance width
};

// What a face's units become in the job's glyph: x' = x * scale_x + shift_x,
// y' = y * scale_y, in units of 1/1000 of the point size.
struct cell_fit {
    double scale_x = 1;
    double scale_y = 1;
    double shift_x = 0;
};

// Courier's advance, the width of one column.
constexpr int column_width = 600;

// The fit of a glyph advance wide of a face whose em is units_per_em and
// whose capitals stand cap_height high (0 when it has none): drawn at
// Courier's capital height, narrowed where that is wider than columns
// columns, and centred in them.
cell_fit fit_to_cell(double units_per_em, double cap_height, double advance, int columns);

// The glyph's procedure for a Type 3 font whose dictionary binds d to
// setcachedevice, m to moveto, M rmoveto, l rlineto, c rcurveto, h closepath,
// f fill and e eofill: "{1200 0 llx lly urx ury d ... f}". Its numbers are
// whole units, each point rounded once so that relative steps do not drift;
// lines are joined by "\n\r" and shorter than 78 characters, and the first
// and the last leave room for the deck's "Q15 255 " before the procedure and
// " put" after it (postscript/glyph_deck.h), so that the job's lines keep to
// 78 characters.
std::string glyph_procedure(const glyph_outline& outline, const cell_fit& fit, int columns);

}  // namespace quillset
