// The kinds of text that quillset_make_text writes for bench/compare.sh, each
// made from a seed, the same bytes on every run, and never repeating.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillset::bench {

// Appends whole lines of one kind of text, at least one line a call.
using text_maker = std::function<void(std::string& text)>;

// A kind's name, as quillset_make_text takes it, and what the text is.
struct text_kind {
    std::string_view name;
    std::string_view title;
};

// Every kind, the one made when none is named first.
inline constexpr std::array<text_kind, 8> text_kinds = {{
    {"mixed", "mixed lines"},
    {"headers", "C headers"},
    {"prose", "prose"},
    {"long", "10 kB lines"},
    {"utf8", "UTF-8"},
    {"cp437", "code page 437"},
    {"escapes", "escape-heavy"},
    {"short", "short lines"},
}};

// The maker of the kind named, drawing from seed; an empty function for a
// name that is no kind. Throws std::runtime_error when the kind reads files
// (the C headers in /usr/include) and finds none it can read.
text_maker text_maker_for(std::string_view name, std::uint64_t seed);

}  // namespace quillset::bench
