// How wide the lines of a job are, how much of a line fits on the paper and
// where a line folds. Widths are counted in units of a fifth of the point
// size, which keeps them whole: Courier's characters are 0.6 em wide, 3
// units each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "postscript/job_settings.h"

namespace quillset {

// What the converter found as it set the text, for the messages after the
// job.
struct text_measures {
    std::uint64_t lines_past_edge = 0;  // lines wider than the paper's printable width
    std::int64_t widest_units = 0;      // the width of the widest of those lines
    std::uint64_t missing_glyphs = 0;   // characters no font has, shown as '?'
    char32_t first_missing = 0;         // the first of those
    std::uint64_t stray_bytes = 0;  // bytes of UTF-8 text in no character, shown as Windows-1252
    std::uint64_t unordered_lines = 0;  // right-to-left lines left in stored order, without FriBidi
    bool operator==(const text_measures&) const = default;
};

// The width of every character, the blanks of tabs and form feeds included.
inline constexpr std::int64_t character_units = 3;

// A tab without tab stops: the move of 5 x the point size, then its blank.
inline constexpr std::int64_t classic_tab_units = 25 + character_units;

// The room from the left margin (3 x the point size) to 18 points short of
// the page's right edge, in points (the paper's length on a turned page).
constexpr std::int64_t printable_width(const job_settings& settings)
{
    return std::int64_t{page_width(settings)} - 3 * std::int64_t{settings.point_size} - 18;
}

// The column of line numbers at the left of the text, "%5d ": six columns
// of the line's width.
constexpr std::int64_t number_units(const job_settings& settings)
{
    return settings.line_numbers ? 6 * character_units : 0;
}

// A width no line reaches, where there is no edge.
inline constexpr std::int64_t beyond_every_line = std::numeric_limits<std::int64_t>::max() / 4;

// The widest line, in units, that fits in the printable width; 0 when not
// even that much does. A point size below 1 sets text that has no width on
// the paper, or runs leftwards, and has no edge: beyond_every_line.
constexpr std::int64_t widest_fitting_units(const job_settings& settings)
{
    if (settings.point_size < 1)
        return beyond_every_line;
    return std::max<std::int64_t>(0, 5 * printable_width(settings) / settings.point_size -
                                         number_units(settings));
}

// How many characters fit on a line (for a point size from 1 up).
constexpr std::int64_t columns_that_fit(const job_settings& settings)
{
    return widest_fitting_units(settings) / character_units;
}

// A width in units as whole columns, rounded up.
constexpr std::int64_t columns_of(std::int64_t units)
{
    return (units + character_units - 1) / character_units;
}

// The column of the tab stop after column, with stops every tab_columns
// (from 1 up) from the left margin.
constexpr std::int64_t next_tab_stop(std::int64_t column, int tab_columns)
{
    return (column / tab_columns + 1) * tab_columns;
}

// The largest whole point size at which a line units wide fits on paper,
// margin and all; at least 1.
constexpr int fitting_point_size(const paper_size& paper, std::int64_t units)
{
    // At size s the line takes units x s / 5 and the margin 3 x s of the
    // paper's width less 18.
    const std::int64_t size = 5 * (std::int64_t{paper.width} - 18) / (units + 15);
    return static_cast<int>(std::clamp<std::int64_t>(size, 1, 32767));
}

// Whether width more units go on a line units wide before it folds at
// fold_beyond: the one comparison every fold of the converter rests on.
constexpr bool fits_before_fold(std::int64_t units, std::int64_t width, std::int64_t fold_beyond)
{
    return units + width <= fold_beyond;
}

// Whether a character width units wide, set on a line units wide so far,
// goes on the next line instead, as if a line feed came first: where it
// would take the line past the fold. The first character of a line stays
// on it however wide it is, and what has no width (a line feed) never
// folds. Every way through the converter folds by this test alone.
constexpr bool folds_before(std::int64_t units, std::int64_t width, std::int64_t fold_beyond)
{
    // The test that is hardly ever true first.
    return !fits_before_fold(units, width, fold_beyond) && units > 0 && width > 0;
}

// How many bytes of a run of one-column characters go on a line that is
// units wide before it folds: all of them, or those in front of the first
// for which folds_before holds, which is at least one on a line of its own.
// (folds_before solved for the run; the tests hold the two together.)
constexpr std::size_t bytes_before_fold(std::int64_t units, std::size_t run,
                                        std::int64_t fold_beyond)
{
    if (fits_before_fold(units, static_cast<std::int64_t>(run) * character_units, fold_beyond))
        return run;
    const std::int64_t room = fold_beyond - units;
    const std::size_t fit = room > 0 ? static_cast<std::size_t>(room / character_units) : 0;
    return fit == 0 && units == 0 ? 1 : fit;
}

// The width of the line being set, the paper's edge and the lines so far.
struct line_widths {
    std::int64_t units;        // of the line so far
    std::int64_t edge;         // the widest line that fits
    std::int64_t fold_beyond;  // a character that takes the line wider folds it
    int tab_columns;           // 0: the classic tab
    text_measures measures;
};

// The widths at the start of a text set with settings: folded at the edge
// under --wrap, never elsewhere.
line_widths widths_for(const job_settings& settings);

// Counts a line of units that ends past the edge.
inline void count_past_edge(line_widths& widths, std::int64_t units)
{
    widths.measures.widest_units = std::max(widths.measures.widest_units, units);
    ++widths.measures.lines_past_edge;
}

// Counts the line that ends here, and starts the next.
inline void end_line(line_widths& widths)
{
    if (widths.units > widths.edge)
        count_past_edge(widths, widths.units);
    widths.units = 0;
}

// How much wider a tab makes the line: to the next tab stop, or by the
// classic move and its blank.
std::int64_t tab_units(const line_widths& widths);

}  // namespace quillset
