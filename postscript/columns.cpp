/*
 * Sets up a line's width limits from the job settings and measures tabs against the width so far.
 */
#include "postscript/columns.h"

namespace quillset {

line_widths widths_for(const job_settings& settings)
{
    const std::int64_t edge = widest_fitting_units(settings);
    return {0, edge, settings.wrap ? edge : beyond_every_line, settings.tab_columns, {}};
}

std::int64_t tab_units(const line_widths& widths)
{
    if (widths.tab_columns == 0)
        return classic_tab_units;
    // With stops every 8 columns, 30 units are column 10, so the tab adds 48 - 30 = 18.
    return next_tab_stop(widths.units / character_units, widths.tab_columns) * character_units -
           widths.units;
}

}  // namespace quillset
