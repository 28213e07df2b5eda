// Outlines made PostScript procedures: each step relative to the rounded
// point before it, conics raised to cubics, the fill rule kept, and the
// glyph fitted to its columns.
#include "postscript/glyph_outline.h"

#include "postscript/glyph_deck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quillset {
namespace {

using enum outline_step_kind;

// GCC 12 at -O3 warns wrongly that the vectors of the cases' outlines may be
// used uninitialized, in the table of cases below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

TEST(glyph_outline, becomes_a_procedure_of_relative_steps)
{
    const cell_fit same = {1, 1, 0};
    struct {
        const char* what;
        glyph_outline outline;
        cell_fit fit;
        int columns;
        std::string procedure;
    } cases[] = {
        {"a square, non-zero",
         {{{move, {{{100, 0}}}},
           {line, {{{500, 0}}}},
           {line, {{{500, 400}}}},
           {line, {{{100, 400}}}},
           {line, {{{100, 0}}}}},
          false,
          600},
         same,
         1,
         "{600 0 100 0 500 400 d 100 0 m 400 0 l 0 400 l -400 0 l h f}"},
        {"two contours, even-odd, the second moved to from the first's start",
         {{{move, {{{0, 0}}}},
           {line, {{{10, 0}}}},
           {line, {{{0, 10}}}},
           {move, {{{20, 20}}}},
           {line, {{{30, 20}}}}},
          true,
          600},
         same,
         1,
         "{600 0 0 0 30 20 d 0 0 m 10 0 l -10 10 l h 20 20 M 10 0 l h e}"},
        {"a conic raised to a cubic with controls two thirds of the way to its control",
         {{{move, {{{0, 0}}}}, {conic, {{{300, 300}, {600, 0}}}}}, false, 600},
         same,
         1,
         "{600 0 0 0 600 300 d 0 0 m 200 200 400 200 600 0 c h f}"},
        {"a cubic, scaled, shifted and rounded once at each point",
         {{{move, {{{1, 1}}}}, {cubic, {{{2.4, 3}, {3, 3}, {4, 1}}}}}, false, 6},
         {100, 50, 0.5},
         2,
         "{1200 0 101 50 401 150 d 101 50 m 140 100 200 100 300 0 c h f}"},
        {"a blank: its advance alone", {{}, false, 1000}, same, 2, "{1200 0 0 0 0 0 d}"},
        {"steps that round to nothing are left out",
         {{{move, {{{0, 0}}}}, {line, {{{0.2, 0.3}}}}, {line, {{{5, 0}}}}}, false, 600},
         same,
         1,
         "{600 0 0 0 5 0 d 0 0 m 5 0 l h f}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glyph_procedure(c.outline, c.fit, c.columns), c.procedure) << c.what;
}

#pragma GCC diagnostic pop

TEST(glyph_outline, wraps_long_procedures_into_the_jobs_lines)
{
    glyph_outline outline;
    outline.advance = 600;
    outline.steps.push_back({move, {{{0, 0}}}});
    for (int i = 1; i <= 200; ++i)
        outline.steps.push_back({line, {{{i * 3.0, (i % 2) * 500.0}}}});
    std::string procedure = glyph_procedure(outline, {1, 1, 0}, 1);
    std::size_t line_start = 0;
    for (std::size_t at = 0; at <= procedure.size(); ++at) {
        if (at == procedure.size() || procedure[at] == '\n') {
            EXPECT_LT(at - line_start, 78u) << "the line at " << line_start;
            if (at < procedure.size()) {
                ASSERT_EQ(procedure[at + 1], '\r');
                EXPECT_NE(procedure[at + 2], ' ');
            }
            line_start = at + 2;
        }
    }
    EXPECT_GT(procedure.size(), 1000u);
}

TEST(glyph_outline, leaves_room_on_its_lines_for_the_decks_code_and_put)
{
    // Outlines of every length from one line to several, so that the last
    // word falls at each place of its line, under the widest code of the
    // deck and the narrowest.
    for (int points = 1; points <= 80; ++points) {
        glyph_outline outline;
        outline.advance = 600;
        outline.steps.push_back({move, {{{0, 0}}}});
        for (int i = 1; i <= points; ++i)
            outline.steps.push_back({line, {{{i * 7.0, (i % 2) * 500.0 - 250}}}});
        const std::string procedure = glyph_procedure(outline, {1, 1, 0}, 2);
        for (deck_code where : {deck_code{15, 255}, deck_code{0, 1}}) {
            const std::string job = deck_definition(where, procedure);
            std::size_t line_start = 0;
            for (std::size_t at = job.find("\n\r"); at != std::string::npos;
                 at = job.find("\n\r", line_start)) {
                EXPECT_LE(at - line_start, 78u)
                    << points << " points, the line at " << line_start << " of " << job;
                line_start = at + 2;
            }
            EXPECT_EQ(line_start, job.size()) << job;
        }
    }
}

TEST(glyph_outline, fits_glyphs_to_courier_height_centred_in_their_columns)
{
    struct {
        const char* what;
        double units_per_em, cap_height, advance;
        int columns;
        cell_fit fit;
    } cases[] = {
        // Nimbus Mono PS: Courier's own proportions, left as they are.
        {"Courier's design", 1000, 563, 600, 1, {1, 1, 0}},
        {"Courier's design in a 2048 em", 2048, 1153, 1228, 1, {1000 / 2048.0, 1000 / 2048.0, 0}},
        // DejaVu Sans Mono's capitals are taller: smaller, and centred.
        {"taller capitals", 2048, 1493, 1233, 1, {562 / 1493.0, 562 / 1493.0, 0}},
        {"a wide glyph in two columns", 1000, 733, 1000, 2, {562 / 733.0, 562 / 733.0, 0}},
        {"too wide for its column: narrowed", 1000, 562, 1000, 1, {0.6, 1, 0}},
        {"no capitals: at its em", 1000, 0, 500, 1, {1, 1, 50}},
    };
    for (const auto& c : cases) {
        cell_fit fit = fit_to_cell(c.units_per_em, c.cap_height, c.advance, c.columns);
        EXPECT_NEAR(fit.scale_x, c.fit.scale_x, 1e-9) << c.what;
        EXPECT_NEAR(fit.scale_y, c.fit.scale_y, 1e-9) << c.what;
        // Centred: as much room left of the advance as right of it.
        double width = 600.0 * c.columns;
        EXPECT_NEAR(fit.shift_x, (width - c.advance * fit.scale_x) / 2, 1e-9) << c.what;
        EXPECT_LE(c.advance * fit.scale_x, width + 1e-9) << c.what;
    }
}

}  // namespace
}  // namespace quillset
