#include "printer/cups/library.h"

#include "os/shared_library.h"

namespace quillset {

namespace {

// What loading libcups came to, tried once and kept for the process.
struct cups_state {
    bool tried = false;
    bool loaded = false;
    cups_library library;
    std::string failure;  // why it was not loaded
};

cups_state& state()
{
    static cups_state kept;
    return kept;
}

}  // namespace

bool load_library(const char* soname, cups_library& library, std::string& why)
{
    shared_library libcups;
    bool loaded = libcups.open({soname}, why);
#define QUILLSET_CUPS_RESOLVE(name) loaded = loaded && libcups.find(#name, library.name, why);
    QUILLSET_CUPS_FUNCTIONS(QUILLSET_CUPS_RESOLVE)
#undef QUILLSET_CUPS_RESOLVE
    if (!loaded) {
        library = {};
        why = "cannot load libcups: " + why;
        return false;
    }
    libcups.keep();
    return true;
}

const cups_library* load_cups(std::string& why)
{
    cups_state& kept = state();
    if (!kept.tried) {
        // Set whatever the outcome, so a failed load is not repeated.
        kept.tried = true;
        kept.loaded = load_library("libcups.so.2", kept.library, kept.failure);
    }
    if (!kept.loaded)
        why = kept.failure;
    return kept.loaded ? &kept.library : nullptr;
}

const cups_library& cups() { return state().library; }

}  // namespace quillset
