// GNU FriBidi, loaded on the first line that holds a right-to-left
// character rather than linked into the program: most texts have none, and
// start-up does not pay for it. Its headers give the types alone.
#pragma once

#include <fribidi.h>

#include <string>

namespace quillset {

// Every function the program calls.
#define QUILLSET_BIDI_FUNCTIONS(X)                                                                 \
    X(fribidi_get_bidi_types)                                                                      \
    X(fribidi_get_bracket_types)                                                                   \
    X(fribidi_get_par_embedding_levels_ex)                                                         \
    X(fribidi_get_joining_types)                                                                   \
    X(fribidi_join_arabic)                                                                         \
    X(fribidi_shape)                                                                               \
    X(fribidi_reorder_line)

struct bidi_library {
// The name is a declarator, which cannot stand in parentheses.
#define QUILLSET_BIDI_POINTER(name) decltype(&::name) name;  // NOLINT(bugprone-macro-parentheses)
    QUILLSET_BIDI_FUNCTIONS(QUILLSET_BIDI_POINTER)
#undef QUILLSET_BIDI_POINTER
};

// The soname the table is taken from, and the Debian package that has it.
inline constexpr const char* fribidi_soname = "libfribidi.so.0";
inline constexpr const char* fribidi_package = "libfribidi0";

// The library, loaded on the first call and kept; null when it cannot be
// loaded, with why set to the reason, the same on every call. Safe to call
// from several threads.
const bidi_library* load_bidi_library(std::string& why);

// Opens soname and takes every function of the table from it. False, with
// why set, when it cannot be opened ("cannot load fribidi:" and the
// loader's reason) or lacks a function ("cannot load fribidi:
// libanl.so.1 has no fribidi_shape"); it is then closed again and the table
// cleared.
bool load_bidi_library(const char* soname, bidi_library& library, std::string& why);

}  // namespace quillset
