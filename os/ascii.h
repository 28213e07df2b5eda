// Case folding of the ASCII letters alone, for the names and keywords that a
// user may type in either case (a scheme, a paper's name, lpoptions' Default):
// the locale's own folding would change other bytes too, and differently from
// one locale to the next.
#pragma once

#include <string>
#include <string_view>

namespace quillset {

// text with its ASCII capitals in lower case; every other byte, whatever the
// locale, as it is.
inline std::string lower_case(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace quillset
