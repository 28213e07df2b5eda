// How wide the lines of a job are and how much of a line fits on the paper.
// Widths are counted in units of a fifth of the point size, which keeps
// them whole: Courier's characters are 0.6 em wide, 3 units each.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "postscript/job_settings.h"

namespace quillset {

// The width of every character, the blanks of tabs and form feeds included.
inline constexpr std::int64_t character_units = 3;

// A tab without tab stops: the move of 5 x the point size, then its blank.
inline constexpr std::int64_t classic_tab_units = 25 + character_units;

// The room from the left margin (3 x the point size) to 18 points short of
// the paper's right edge, in points.
constexpr std::int64_t printable_width(const job_settings& settings)
{
    return std::int64_t{settings.paper.width} - 3 * std::int64_t{settings.point_size} - 18;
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
    return std::max<std::int64_t>(0, 5 * printable_width(settings) / settings.point_size);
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

}  // namespace quillset
