#include "postscript/glyph_outline.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillset {

namespace {

// Courier's capital height, in units of its 1000-unit em.
constexpr double courier_cap_height = 562;

// A point of the job's glyph: whole units.
struct cell_point {
    long x = 0;
    long y = 0;
};

cell_point placed(const outline_point& point, const cell_fit& fit)
{
    return {std::lround(point.x * fit.scale_x + fit.shift_x), std::lround(point.y * fit.scale_y)};
}

// The procedure's words, wrapped into the job's lines.
struct word_lines {
    std::string text;
    std::size_t line_start = 0;

    void add(std::string_view word)
    {
        if (text.size() > line_start && text.size() - line_start + word.size() >= 77 &&
            word != "}") {
            text += "\n\r";
            line_start = text.size();
        } else if (text.size() > line_start && text.back() != '{' && word != "}") {
            text += ' ';
        }
        text += word;
    }
    void add(long number) { add(std::to_string(number)); }
};

// The glyph's path with relative steps, each from the point the one before
// ended at; after a closepath that is the contour's first point. A line is
// held back until the next step, so that the one that closes a contour can
// be left to closepath.
struct path_writer {
    word_lines& words;
    bool started = false;
    bool open = false;     // a contour is under way
    bool holding = false;  // a line that ends at held is not written yet
    cell_point held;
    cell_point at;
    cell_point contour_start;

    void relative(cell_point to)
    {
        words.add(to.x - at.x);
        words.add(to.y - at.y);
    }
    void write_held()
    {
        if (holding) {
            relative(held);
            words.add("l");
            at = held;
            holding = false;
        }
    }
    void close()
    {
        if (holding && held.x == contour_start.x && held.y == contour_start.y)
            holding = false;
        write_held();
        if (open)
            words.add("h");
        open = false;
        at = contour_start;
    }
    void move(cell_point to)
    {
        close();
        if (!started) {
            words.add(to.x);
            words.add(to.y);
            words.add("m");
        } else {
            relative(to);
            words.add("M");
        }
        started = true;
        at = contour_start = to;
    }
    // The point a step goes on from.
    cell_point end() const { return holding ? held : at; }
    void line(cell_point to)
    {
        if (to.x == end().x && to.y == end().y)
            return;
        write_held();
        holding = true;
        held = to;
        open = true;
    }
    void curve(cell_point c1, cell_point c2, cell_point to)
    {
        cell_point from = end();
        auto same = [&](cell_point p) { return p.x == from.x && p.y == from.y; };
        if (same(c1) && same(c2) && same(to))
            return;
        write_held();
        for (const cell_point& p : {c1, c2, to})
            relative(p);
        words.add("c");
        at = to;
        open = true;
    }
};

// A conic from p0 through control q to p2 as the cubic that draws the same
// curve: its controls two thirds of the way from each end to q.
void add_conic(path_writer& path, const outline_point& p0, const outline_point& q,
               const outline_point& p2, const cell_fit& fit)
{
    outline_point c1 = {p0.x + 2 * (q.x - p0.x) / 3, p0.y + 2 * (q.y - p0.y) / 3};
    outline_point c2 = {p2.x + 2 * (q.x - p2.x) / 3, p2.y + 2 * (q.y - p2.y) / 3};
    path.curve(placed(c1, fit), placed(c2, fit), placed(p2, fit));
}

// The box of every point the outline names, its control points with them,
// which holds the curves.
std::array<long, 4> outline_box(const glyph_outline& outline, const cell_fit& fit)
{
    bool any = false;
    std::array<long, 4> box = {0, 0, 0, 0};
    for (const outline_step& step : outline.steps) {
        std::size_t count = step.kind == outline_step_kind::cubic   ? 3
                            : step.kind == outline_step_kind::conic ? 2
                                                                    : 1;
        for (std::size_t i = 0; i < count; ++i) {
            cell_point p = placed(step.points[i], fit);
            if (!any)
                box = {p.x, p.y, p.x, p.y};
            box = {std::min(box[0], p.x), std::min(box[1], p.y), std::max(box[2], p.x),
                   std::max(box[3], p.y)};
            any = true;
        }
    }
    return box;
}

}  // namespace

cell_fit fit_to_cell(double units_per_em, double cap_height, double advance, int columns)
{
    double em_scale = 1000 / units_per_em;
    // A face without capitals is taken at its em; one whose capitals stand
    // within a few units of Courier's is drawn to Courier's own proportions
    // (Nimbus Mono PS is), and left at its size.
    double scale = em_scale;
    if (cap_height > 0) {
        scale = courier_cap_height / cap_height;
        if (std::abs(scale / em_scale - 1) < 0.03)
            scale = em_scale;
    }
    const double width = column_width * columns;
    double scale_x = advance * scale > width ? width / advance : scale;
    return {scale_x, scale, (width - advance * scale_x) / 2};
}

std::string glyph_procedure(const glyph_outline& outline, const cell_fit& fit, int columns)
{
    word_lines words;
    words.add("{");
    words.add(static_cast<long>(column_width) * columns);
    words.add("0");
    for (long edge : outline_box(outline, fit))
        words.add(edge);
    words.add("d");
    path_writer path{words, false, false, false, {}, {}, {}};
    outline_point last;
    for (const outline_step& step : outline.steps) {
        switch (step.kind) {
        case outline_step_kind::move:
            path.move(placed(step.points[0], fit));
            last = step.points[0];
            break;
        case outline_step_kind::line:
            path.line(placed(step.points[0], fit));
            last = step.points[0];
            break;
        case outline_step_kind::conic:
            add_conic(path, last, step.points[0], step.points[1], fit);
            last = step.points[1];
            break;
        case outline_step_kind::cubic:
            path.curve(placed(step.points[0], fit), placed(step.points[1], fit),
                       placed(step.points[2], fit));
            last = step.points[2];
            break;
        }
    }
    path.close();
    if (path.started)
        words.add(outline.even_odd ? "e" : "f");
    words.add("}");
    return words.text;
}

}  // namespace quillset
