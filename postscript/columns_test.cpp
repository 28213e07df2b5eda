#include "postscript/columns.h"

#include <gtest/gtest.h>

namespace quillset {
namespace {

// The run's bytes that go on the line, one at a time by folds_before.
std::size_t bytes_before_fold_one_by_one(std::int64_t units, std::size_t run,
                                         std::int64_t fold_beyond)
{
    std::size_t fit = 0;
    while (fit < run && !folds_before(units, character_units, fold_beyond)) {
        units += character_units;
        ++fit;
    }
    return fit;
}

// The block pass folds whole runs of bytes with bytes_before_fold, the rest
// of the converter one character at a time with folds_before: the two must
// fold at the same byte, whether the fold lies on a column's edge or inside
// one, on a line empty or wider than the fold already.
TEST(columns, a_run_folds_where_its_characters_one_at_a_time_would)
{
    for (std::int64_t fold_beyond : {0, 1, 2, 3, 4, 5, 224, 225, 226, 227})
        for (std::int64_t units = 0; units <= fold_beyond + 7; ++units)
            for (std::size_t run = 0; run <= 80; ++run)
                ASSERT_EQ(bytes_before_fold(units, run, fold_beyond),
                          bytes_before_fold_one_by_one(units, run, fold_beyond))
                    << units << " units, a run of " << run << ", folding beyond " << fold_beyond;
}

TEST(columns, a_character_folds_only_where_it_would_pass_the_fold_and_is_not_first)
{
    struct {
        std::int64_t units, width, fold_beyond;
        bool folds;
    } cases[] = {
        {222, 3, 225, false},                         // the 75th of 75 columns
        {225, 3, 225, true},                          // the 76th
        {0, 28, 10, false},                           // the first of a line stays, however wide
        {224, 0, 225, false},                         // a line feed has no width
        {226, 0, 225, false},  {200, 28, 225, true},  // a tab past the fold
        {197, 28, 225, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folds_before(c.units, c.width, c.fold_beyond), c.folds)
            << c.units << " + " << c.width << " against " << c.fold_beyond;
}

}  // namespace
}  // namespace quillset
