#include "postscript/glyph_outline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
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
    bool operator==(const cell_point&) const = default;
};

// std::lround's rounding, half away from zero, kept inline: a glyph of a
// CJK face has a few hundred points. Exact for any value a face's units
// come to: taking the whole part off a double leaves its fraction exactly.
long rounded(double value)
{
    long whole = static_cast<long>(value);
    const double fraction = value - static_cast<double>(whole);
    if (fraction >= 0.5)
        ++whole;
    else if (fraction <= -0.5)
        --whole;
    return whole;
}

cell_point placed(const outline_point& point, const cell_fit& fit)
{
    return {rounded(point.x * fit.scale_x + fit.shift_x), rounded(point.y * fit.scale_y)};
}

// Most characters a line of the procedure takes, "}" after its last word
// aside, and what a job puts around it (postscript/glyph_deck.h): the
// first line leaves room for "Q15 255 " before it, the last for " put"
// after it, so that no line of the job runs past 78 characters.
constexpr std::size_t line_room = 77;
constexpr std::size_t lead_room = 8;
constexpr std::size_t tail_room = 4;

// The procedure's words, wrapped into the job's lines: one space between
// words, none after "{". They are written into a buffer kept for the thread
// that grows to the longest procedure and stays, and copied out at their
// size: a glyph of a CJK face is a few hundred words, and the deck keeps
// what it gets.
struct word_lines {
    std::string& buffer;
    std::size_t used = 0;
    std::size_t line_length = lead_room;  // of the line so far, with the lead before it
    bool after_brace = false;

    // Room for count more characters, at the end of the text so far.
    char* room(std::size_t count)
    {
        if (used + count > buffer.size())
            buffer.resize(std::max(2 * buffer.size(), used + count));
        return buffer.data() + used;
    }
    // Adds a word, on a new line where it would take the line past width.
    void add(std::string_view word, std::size_t width = line_room)
    {
        char* out = room(2 + word.size());
        if (line_length > 0 && !after_brace) {
            if (line_length + 1 + word.size() > width) {
                *out++ = '\n';
                *out++ = '\r';
                used += 2;
                line_length = 0;
            } else {
                *out++ = ' ';
                ++used;
                ++line_length;
            }
        }
        word.copy(out, word.size());
        used += word.size();
        line_length += word.size();
        after_brace = false;
    }
    // A number, as add() would add its digits: they are written where they
    // go after a space, and moved for a new line or where no space goes.
    void add(long number)
    {
        char* out = room(2 + 20);
        char* digits = out + 1;
        const std::size_t size =
            static_cast<std::size_t>(std::to_chars(digits, out + 2 + 20, number).ptr - digits);
        if (line_length == 0 || after_brace) {
            std::memmove(out, digits, size);
            used += size;
        } else if (line_length + 1 + size > line_room) {
            std::memmove(out + 2, digits, size);
            out[0] = '\n';
            out[1] = '\r';
            used += 2 + size;
            line_length = 0;
        } else {
            out[0] = ' ';
            used += 1 + size;
            ++line_length;
        }
        line_length += size;
        after_brace = false;
    }
    void add_char(char c)
    {
        *room(1) = c;
        ++used;
        ++line_length;
    }
    void open()
    {
        add_char('{');
        after_brace = true;
    }
    // The last word, with "}" after it and room for the tail.
    void add_last(std::string_view word)
    {
        add(word, line_room - tail_room);
        add_char('}');
    }
    std::string text() const { return std::string(buffer.data(), used); }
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
        if (holding && held == contour_start)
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
        if (to == end())
            return;
        write_held();
        holding = true;
        held = to;
        open = true;
    }
    void curve(cell_point c1, cell_point c2, cell_point to)
    {
        const cell_point from = end();
        if (c1 == from && c2 == from && to == from)
            return;
        write_held();
        relative(c1);
        relative(c2);
        relative(to);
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
    thread_local std::string buffer;
    word_lines words{buffer};
    words.open();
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
    // A blank ends at its "d", on a first line that its few numbers leave
    // room on.
    if (path.started)
        words.add_last(outline.even_odd ? "e" : "f");
    else
        words.add_char('}');
    return words.text();
}

}  // namespace quillset
