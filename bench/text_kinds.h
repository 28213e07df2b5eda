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

// A kind's name, as quillset_make_text takes it, what the text is, and the
// options quillset is timed with on it (none: as a user runs it).
struct text_kind {
    std::string_view name;
    std::string_view title;
    std::string_view options = {};
};

// Every kind, the one made when none is named first. The last two are the
// same bytes, Western European text in Windows-1252, read as UTF-8 (where
// its letters are bytes that belong to no character) and as code page 437.
inline constexpr std::array<text_kind, 11> text_kinds = {{
    {"mixed", "mixed lines"},
    {"headers", "C headers"},
    {"prose", "prose"},
    {"long", "10 kB lines"},
    {"utf8", "UTF-8"},
    {"cp437", "code page 437"},
    {"escapes", "escape-heavy"},
    {"short", "short lines"},
    {"cyrcjk", "UTF-8 Cyrillic and CJK"},
    {"stray", "Windows-1252 as UTF-8", "--charset=utf-8"},
    {"stray437", "the same as cp437", "--charset=cp437"},
}};

// The maker of the kind named, drawing from seed; an empty function for a
// name that is no kind. Throws std::runtime_error when the kind reads files
// (the C headers in /usr/include) and finds none it can read.
text_maker text_maker_for(std::string_view name, std::uint64_t seed);

}  // namespace quillset::bench
