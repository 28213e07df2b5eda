/*
 * Checks lower_case against a table of inputs paired with the exact bytes expected back.
 */
#include "os/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace quillset {
namespace {

TEST(ascii, folds_the_ascii_capitals_alone)
{
    // @ and [ sit just outside A to Z, so a bound off by one would change them.
    struct {
        std::string text;
        std::string lower;
    } cases[] = {
        {"", ""},
        {"IPP", "ipp"},
        {"Socket", "socket"},
        {"dEfAuLt", "default"},
        {"A4 @[`{Z", "a4 @[`{z"},
        {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},  // bytes above 7Fh, in any locale
        {std::string("L\0W", 3), std::string("l\0w", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lower_case(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace quillset
