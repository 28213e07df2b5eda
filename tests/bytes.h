// Comparing byte strings in tests: on a difference, show where it starts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillset::testing {

// Shows bytes with C escapes, so that control bytes can be read.
inline std::string visible(std::string_view bytes)
{
    std::string shown;
    for (unsigned char c : bytes) {
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\\')
            shown += "\\\\";
        else if (c >= 0x20 && c < 0x7F)
            shown += static_cast<char>(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return shown;
}

// Succeeds when the two are equal; otherwise names the first differing
// offset with a few bytes of context on each side.
inline ::testing::AssertionResult same_bytes(std::string_view actual, std::string_view expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    std::size_t from = at > 24 ? at - 24 : 0;
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size()
           << ", first difference at offset " << at << "\n  actual:   ..."
           << visible(actual.substr(from, 48)) << "\n  expected: ..."
           << visible(expected.substr(from, 48));
}

}  // namespace quillset::testing
