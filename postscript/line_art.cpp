#include "postscript/line_art.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

namespace quillset {

namespace {

constexpr std::array<int, 5> places_x = {
    0, drawn_cell_middle_x - double_line_offset, drawn_cell_middle_x,
    drawn_cell_middle_x + double_line_offset, drawn_cell_width};
constexpr std::array<int, 5> places_y = {
    drawn_cell_bottom, drawn_cell_middle_y - double_line_offset, drawn_cell_middle_y,
    drawn_cell_middle_y + double_line_offset, drawn_cell_top};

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

using arm_set = std::array<box_arm, 4>;

arm_set arms_of(const box_piece& piece) { return {piece.up, piece.down, piece.left, piece.right}; }

// Where a single arm's line ends short of its edge: through the middle to
// the arm across; at the near line of a double line that crosses it on
// both sides; at the far line of one that turns away on one side, closing
// the corner; else at the middle.
int single_arm_end(const arm_set& arms, const arm_direction& arm)
{
    if (arms[arm.opposite] != box_arm::none)
        return 2;
    bool low = arms[arm.by_low] == box_arm::double_line;
    bool high = arms[arm.by_high] == box_arm::double_line;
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
int double_arm_end(const arm_set& arms, const arm_direction& arm, int rail)
{
    box_arm beside = arms[rail == 1 ? arm.by_low : arm.by_high];
    box_arm other_side = arms[rail == 1 ? arm.by_high : arm.by_low];
    if (beside == box_arm::light || beside == box_arm::heavy)
        return 2;
    if (beside == box_arm::double_line)
        return 2 + arm.toward;
    if (arms[arm.opposite] != box_arm::none)
        return 2;
    return other_side == box_arm::double_line ? 2 - arm.toward : 2;
}

// Runs sorted and those of one line that meet joined into one.
std::vector<box_line> joined_runs(std::vector<box_line> lines)
{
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

// Half the width a line of arm takes across the cell.
int half_width(box_arm arm)
{
    switch (arm) {
    case box_arm::none: return 0;
    case box_arm::light: return light_line_weight / 2;
    case box_arm::heavy: return heavy_line_weight / 2;
    case box_arm::double_line: return double_line_offset + light_line_weight / 2;
    }
    return 0;
}

// The heavy lines of a piece, in units, their ends cut square: half a light
// line beyond the edge, as a light line's square end reaches, so that a
// heavy line runs on into a light one without poking into its cell; at the
// middle, far enough past it to cover the lines across, or square where
// nothing meets it.
std::vector<box_line> heavy_lines(const box_piece& piece)
{
    const arm_set arms = arms_of(piece);
    std::vector<box_line> lines;
    for (std::size_t a = 0; a < arms.size(); ++a) {
        if (arms[a] != box_arm::heavy)
            continue;
        const arm_direction& arm = arm_directions[a];
        const std::array<int, 5>& along = arm.vertical ? places_y : places_x;
        const int middle = along[2];
        const int outer =
            along[static_cast<std::size_t>(arm.edge)] + arm.toward * half_width(box_arm::light);
        int past = std::max(half_width(arms[arm.by_low]), half_width(arms[arm.by_high]));
        if (past == 0 && arms[arm.opposite] == box_arm::none)
            past = half_width(box_arm::heavy);
        const int inner = middle - arm.toward * past;
        const int cross = arm.vertical ? drawn_cell_middle_x : drawn_cell_middle_y;
        lines.push_back({arm.vertical, cross, std::min(outer, inner), std::max(outer, inner)});
    }
    return joined_runs(lines);
}

// A box-drawing character from U+2500 to U+257F: its arms up, down, left,
// right ('.' none, 'l' light, 'h' heavy, 'd' double), and how its lines are
// drawn.
enum class line_shape : unsigned char { joined, dashed, rounded, rising, falling, crossing };

struct line_char {
    std::string_view arms;
    line_shape shape = line_shape::joined;
    int dashes = 0;
};

constexpr line_shape dashed = line_shape::dashed;
constexpr line_shape rounded = line_shape::rounded;

constexpr std::array<line_char, 128> line_chars = {{
    {"..ll"},
    {"..hh"},
    {"ll.."},
    {"hh.."},  // 2500 ─ ━ │ ┃
    {"..ll", dashed, 3},
    {"..hh", dashed, 3},  // ┄ ┅
    {"ll..", dashed, 3},
    {"hh..", dashed, 3},  // ┆ ┇
    {"..ll", dashed, 4},
    {"..hh", dashed, 4},  // ┈ ┉
    {"ll..", dashed, 4},
    {"hh..", dashed, 4},  // ┊ ┋
    {".l.l"},
    {".l.h"},
    {".h.l"},
    {".h.h"},  // 250C ┌ ┍ ┎ ┏
    {".ll."},
    {".lh."},
    {".hl."},
    {".hh."},  // 2510 ┐ ┑ ┒ ┓
    {"l..l"},
    {"l..h"},
    {"h..l"},
    {"h..h"},  // 2514 └ ┕ ┖ ┗
    {"l.l."},
    {"l.h."},
    {"h.l."},
    {"h.h."},  // 2518 ┘ ┙ ┚ ┛
    {"ll.l"},
    {"ll.h"},
    {"hl.l"},
    {"lh.l"},  // 251C ├ ┝ ┞ ┟
    {"hh.l"},
    {"hl.h"},
    {"lh.h"},
    {"hh.h"},  // 2520 ┠ ┡ ┢ ┣
    {"lll."},
    {"llh."},
    {"hll."},
    {"lhl."},  // 2524 ┤ ┥ ┦ ┧
    {"hhl."},
    {"hlh."},
    {"lhh."},
    {"hhh."},  // 2528 ┨ ┩ ┪ ┫
    {".lll"},
    {".lhl"},
    {".llh"},
    {".lhh"},  // 252C ┬ ┭ ┮ ┯
    {".hll"},
    {".hhl"},
    {".hlh"},
    {".hhh"},  // 2530 ┰ ┱ ┲ ┳
    {"l.ll"},
    {"l.hl"},
    {"l.lh"},
    {"l.hh"},  // 2534 ┴ ┵ ┶ ┷
    {"h.ll"},
    {"h.hl"},
    {"h.lh"},
    {"h.hh"},  // 2538 ┸ ┹ ┺ ┻
    {"llll"},
    {"llhl"},
    {"lllh"},
    {"llhh"},  // 253C ┼ ┽ ┾ ┿
    {"hlll"},
    {"lhll"},
    {"hhll"},
    {"hlhl"},  // 2540 ╀ ╁ ╂ ╃
    {"hllh"},
    {"lhhl"},
    {"lhlh"},
    {"hlhh"},  // 2544 ╄ ╅ ╆ ╇
    {"lhhh"},
    {"hhhl"},
    {"hhlh"},
    {"hhhh"},  // 2548 ╈ ╉ ╊ ╋
    {"..ll", dashed, 2},
    {"..hh", dashed, 2},  // 254C ╌ ╍
    {"ll..", dashed, 2},
    {"hh..", dashed, 2},  // ╎ ╏
    {"..dd"},
    {"dd.."},
    {".l.d"},
    {".d.l"},  // 2550 ═ ║ ╒ ╓
    {".d.d"},
    {".ld."},
    {".dl."},
    {".dd."},  // 2554 ╔ ╕ ╖ ╗
    {"l..d"},
    {"d..l"},
    {"d..d"},
    {"l.d."},  // 2558 ╘ ╙ ╚ ╛
    {"d.l."},
    {"d.d."},
    {"ll.d"},
    {"dd.l"},  // 255C ╜ ╝ ╞ ╟
    {"dd.d"},
    {"lld."},
    {"ddl."},
    {"ddd."},  // 2560 ╠ ╡ ╢ ╣
    {".ldd"},
    {".dll"},
    {".ddd"},
    {"l.dd"},  // 2564 ╤ ╥ ╦ ╧
    {"d.ll"},
    {"d.dd"},
    {"lldd"},
    {"ddll"},  // 2568 ╨ ╩ ╪ ╫
    {"dddd"},
    {".l.l", rounded},
    {".ll.", rounded},  // 256C ╬ ╭ ╮
    {"l.l.", rounded},
    {"l..l", rounded},  // ╯ ╰
    {"....", line_shape::rising},
    {"....", line_shape::falling},   // 2571 ╱ ╲
    {"....", line_shape::crossing},  // ╳
    {"..l."},
    {"l..."},
    {"...l"},
    {".l.."},  // 2574 ╴ ╵ ╶ ╷
    {"..h."},
    {"h..."},
    {"...h"},
    {".h.."},  // 2578 ╸ ╹ ╺ ╻
    {"..lh"},
    {"lh.."},
    {"..hl"},
    {"hl.."},  // 257C ╼ ╽ ╾ ╿
}};

box_arm arm_of(char letter)
{
    switch (letter) {
    case 'l': return box_arm::light;
    case 'h': return box_arm::heavy;
    case 'd': return box_arm::double_line;
    default: return box_arm::none;
    }
}

box_piece piece_of(const line_char& art)
{
    return {arm_of(art.arms[0]), arm_of(art.arms[1]), arm_of(art.arms[2]), arm_of(art.arms[3])};
}

// The blocks from U+2580: up to two rectangles each (left bottom right top)
// in eighths of the cell across and up; none for the shades.
struct block_char {
    int parts[2][4];
    int count;
};

constexpr std::array<block_char, 32> block_chars = {{
    {{{0, 4, 8, 8}}, 1},                // 2580 ▀
    {{{0, 0, 8, 1}}, 1},                // ▁
    {{{0, 0, 8, 2}}, 1},                // ▂
    {{{0, 0, 8, 3}}, 1},                // ▃
    {{{0, 0, 8, 4}}, 1},                // ▄
    {{{0, 0, 8, 5}}, 1},                // ▅
    {{{0, 0, 8, 6}}, 1},                // ▆
    {{{0, 0, 8, 7}}, 1},                // ▇
    {{{0, 0, 8, 8}}, 1},                // 2588 █
    {{{0, 0, 7, 8}}, 1},                // ▉
    {{{0, 0, 6, 8}}, 1},                // ▊
    {{{0, 0, 5, 8}}, 1},                // ▋
    {{{0, 0, 4, 8}}, 1},                // ▌
    {{{0, 0, 3, 8}}, 1},                // ▍
    {{{0, 0, 2, 8}}, 1},                // ▎
    {{{0, 0, 1, 8}}, 1},                // ▏
    {{{4, 0, 8, 8}}, 1},                // 2590 ▐
    {{}, 0},                            // ░
    {{}, 0},                            // ▒
    {{}, 0},                            // ▓
    {{{0, 7, 8, 8}}, 1},                // ▔
    {{{7, 0, 8, 8}}, 1},                // ▕
    {{{0, 0, 4, 4}}, 1},                // ▖
    {{{4, 0, 8, 4}}, 1},                // ▗
    {{{0, 4, 4, 8}}, 1},                // 2598 ▘
    {{{0, 0, 4, 8}, {4, 0, 8, 4}}, 2},  // ▙
    {{{0, 4, 4, 8}, {4, 0, 8, 4}}, 2},  // ▚
    {{{0, 4, 8, 8}, {0, 0, 4, 4}}, 2},  // ▛
    {{{0, 4, 8, 8}, {4, 0, 8, 4}}, 2},  // ▜
    {{{4, 4, 8, 8}}, 1},                // ▝
    {{{4, 4, 8, 8}, {0, 0, 4, 4}}, 2},  // ▞
    {{{4, 0, 8, 8}, {0, 0, 4, 4}}, 2},  // ▟
}};

// A procedure's words, wrapped into the job's lines.
struct procedure_text {
    std::string text = "{";
    std::size_t line_start = 0;

    void add(std::string_view word)
    {
        if (text.size() - line_start + word.size() >= 76) {
            text += "\n\r";
            line_start = text.size();
        } else if (text.back() != '{') {
            text += ' ';
        }
        text += word;
    }
    void add(int number) { add(std::string_view(std::to_string(number))); }
    void add(std::initializer_list<int> numbers)
    {
        for (int number : numbers)
            add(number);
    }
    std::string done() { return text + "}"; }
};

// The glyph's advance and box: the cell, and as far past it as the lines'
// ends and heavy lines reach.
void start_glyph(procedure_text& glyph, int margin)
{
    glyph.add({drawn_cell_width, 0, -margin, drawn_cell_bottom - margin, drawn_cell_width + margin,
               drawn_cell_top + margin});
    glyph.add("d");
}

// A pen of weight with ends square (2) or cut at the ends (0).
void set_pen(procedure_text& glyph, int weight, int cap)
{
    glyph.add({weight});
    glyph.add("setlinewidth");
    glyph.add({cap});
    glyph.add("setlinecap");
}

// A straight run of line in units, from lo to hi along, at cross across.
void add_run(procedure_text& glyph, bool vertical, int cross, int lo, int hi)
{
    if (vertical)
        glyph.add({cross, lo});
    else
        glyph.add({lo, cross});
    glyph.add("m");
    if (vertical)
        glyph.add({0, hi - lo});
    else
        glyph.add({hi - lo, 0});
    glyph.add("l");
}

// The light and double lines as the cp437 font strokes them, with square
// ends; then the heavy lines, cut at their ends.
void add_joined(procedure_text& glyph, const box_piece& piece)
{
    const std::vector<box_line> lines = box_lines(piece);
    if (!lines.empty()) {
        set_pen(glyph, light_line_weight, 2);
        for (const box_line& line : lines) {
            const std::array<int, 5>& across = line.vertical ? places_x : places_y;
            const std::array<int, 5>& along = line.vertical ? places_y : places_x;
            add_run(glyph, line.vertical, across[static_cast<std::size_t>(line.cross)],
                    along[static_cast<std::size_t>(line.lo)],
                    along[static_cast<std::size_t>(line.hi)]);
        }
        glyph.add("stroke");
    }
    const std::vector<box_line> heavy = heavy_lines(piece);
    if (!heavy.empty()) {
        set_pen(glyph, heavy_line_weight, 0);
        for (const box_line& line : heavy)
            add_run(glyph, line.vertical, line.cross, line.lo, line.hi);
        glyph.add("stroke");
    }
}

// A straight line broken into dashes: the cell's length cut into as many
// equal lengths, each a dash with a third of it as the gap, half the gap at
// each end, so that the gaps run on evenly from cell to cell.
void add_dashes(procedure_text& glyph, const box_piece& piece, int dashes)
{
    const bool vertical = piece.up != box_arm::none;
    const box_arm weight = vertical ? piece.up : piece.left;
    const int lo = vertical ? drawn_cell_bottom : 0;
    const int length = vertical ? drawn_cell_top - drawn_cell_bottom : drawn_cell_width;
    const int gap = length / dashes / 3;
    set_pen(glyph, weight == box_arm::heavy ? heavy_line_weight : light_line_weight, 0);
    for (int dash = 0; dash < dashes; ++dash)
        add_run(glyph, vertical, vertical ? drawn_cell_middle_x : drawn_cell_middle_y,
                lo + dash * length / dashes + gap / 2, lo + (dash + 1) * length / dashes - gap / 2);
    glyph.add("stroke");
}

// A light corner drawn round: from the edge of its vertical arm along the
// middle, a quarter circle, and on to the edge of its horizontal arm.
constexpr int corner_radius = 250;

void add_rounded(procedure_text& glyph, const box_piece& piece)
{
    const int v = piece.up != box_arm::none ? +1 : -1;
    const int h = piece.right != box_arm::none ? +1 : -1;
    set_pen(glyph, light_line_weight, 2);
    glyph.add({drawn_cell_middle_x, v > 0 ? drawn_cell_top : drawn_cell_bottom});
    glyph.add("m");
    glyph.add({drawn_cell_middle_x + h * corner_radius, drawn_cell_middle_y + v * corner_radius,
               corner_radius, h > 0 ? 180 : 0, v > 0 ? 270 : 90});
    glyph.add(v * h > 0 ? "arc" : "arcn");
    glyph.add({h > 0 ? drawn_cell_width : 0, drawn_cell_middle_y});
    glyph.add("lineto stroke");
}

// The diagonals, corner to corner.
void add_diagonals(procedure_text& glyph, line_shape shape)
{
    const int height = drawn_cell_top - drawn_cell_bottom;
    set_pen(glyph, light_line_weight, 2);
    if (shape != line_shape::falling) {
        glyph.add({0, drawn_cell_bottom});
        glyph.add("m");
        glyph.add({drawn_cell_width, height});
        glyph.add("l");
    }
    if (shape != line_shape::rising) {
        glyph.add({0, drawn_cell_top});
        glyph.add("m");
        glyph.add({drawn_cell_width, -height});
        glyph.add("l");
    }
    glyph.add("stroke");
}

std::string line_procedure(const line_char& art)
{
    procedure_text glyph;
    start_glyph(glyph, std::max(half_width(box_arm::heavy), light_line_weight));
    switch (art.shape) {
    case line_shape::joined: add_joined(glyph, piece_of(art)); break;
    case line_shape::dashed: add_dashes(glyph, piece_of(art), art.dashes); break;
    case line_shape::rounded: add_rounded(glyph, piece_of(art)); break;
    default: add_diagonals(glyph, art.shape); break;
    }
    return glyph.done();
}

// A block's rectangles filled, its box the cell.
std::string block_procedure(const block_char& block)
{
    constexpr int eighth_x = drawn_cell_width / 8;
    constexpr int eighth_y = (drawn_cell_top - drawn_cell_bottom) / 8;
    procedure_text glyph;
    start_glyph(glyph, 0);
    for (int part = 0; part < block.count; ++part) {
        const int* p = block.parts[part];
        const int width = (p[2] - p[0]) * eighth_x;
        const int height = (p[3] - p[1]) * eighth_y;
        glyph.add({p[0] * eighth_x, drawn_cell_bottom + p[1] * eighth_y});
        glyph.add("m");
        glyph.add({width, 0});
        glyph.add("l");
        glyph.add({0, height});
        glyph.add("l");
        glyph.add({-width, 0});
        glyph.add("l h");
    }
    glyph.add("f");
    return glyph.done();
}

}  // namespace

int box_place_x(int place) { return places_x[static_cast<std::size_t>(place)]; }

int box_place_y(int place) { return places_y[static_cast<std::size_t>(place)]; }

std::vector<box_line> box_lines(const box_piece& piece)
{
    const arm_set arms = arms_of(piece);
    std::vector<box_line> lines;
    for (std::size_t a = 0; a < arms.size(); ++a) {
        const arm_direction& arm = arm_directions[a];
        auto add = [&](int cross, int end) {
            lines.push_back(
                {arm.vertical, cross, std::min(arm.edge, end), std::max(arm.edge, end)});
        };
        if (arms[a] == box_arm::light)
            add(2, single_arm_end(arms, arm));
        if (arms[a] == box_arm::double_line)
            for (int rail : {1, 3})
                add(rail, double_arm_end(arms, arm, rail));
    }
    return joined_runs(lines);
}

std::optional<box_piece> line_art_arms(char32_t code_point)
{
    if (code_point < 0x2500 || code_point >= 0x2580)
        return std::nullopt;
    const line_char& art = line_chars[code_point - 0x2500];
    if (art.shape != line_shape::joined && art.shape != line_shape::dashed)
        return std::nullopt;
    return piece_of(art);
}

std::optional<std::string> line_art_procedure(char32_t code_point)
{
    if (code_point >= 0x2500 && code_point < 0x2580)
        return line_procedure(line_chars[code_point - 0x2500]);
    if (code_point >= 0x2580 && code_point < 0x25A0 && block_chars[code_point - 0x2580].count > 0)
        return block_procedure(block_chars[code_point - 0x2580]);
    return std::nullopt;
}

}  // namespace quillset
