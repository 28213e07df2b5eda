/*
 * Fills a table of FriBidi function pointers by name; the one-argument overload does this once and
 * caches the table or the failure.
 */
#include "postscript/bidi_library.h"

#include "os/shared_library.h"

namespace quillset {

namespace {

// What loading the library came to, tried once and kept for the process.
struct bidi_library_state {
    bool loaded = false;
    bidi_library library{};
    std::string failure;  // why it was not loaded
};

}  // namespace

bool load_bidi_library(const char* soname, bidi_library& library, std::string& why)
{
    shared_library fribidi;
    bool loaded = fribidi.open({soname}, why);
// Once a step fails, && skips the remaining lookups, so why keeps the first reason.
#define QUILLSET_BIDI_RESOLVE(name) loaded = loaded && fribidi.find(#name, library.name, why);
    QUILLSET_BIDI_FUNCTIONS(QUILLSET_BIDI_RESOLVE)
#undef QUILLSET_BIDI_RESOLVE
    if (!loaded) {
        // Pointers already found would dangle after fribidi closes the library on return.
        library = {};
        why = "cannot load fribidi: " + why;
        return false;
    }
    fribidi.keep();
    return true;
}

const bidi_library* load_bidi_library(std::string& why)
{
    // Initialised once even when threads race; a failure is not retried.
    static const bidi_library_state kept = [] {
        bidi_library_state state;
        state.loaded = load_bidi_library(fribidi_soname, state.library, state.failure);
        return state;
    }();
    if (!kept.loaded)
        why = kept.failure;
    return kept.loaded ? &kept.library : nullptr;
}

}  // namespace quillset
