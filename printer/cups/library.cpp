/*
 * Opens libcups at run time and fills a table of function pointers that the rest of the channel
 * calls through. One state for the process holds the table and the outcome, shared by load_cups,
 * which fills it, and cups, which reads it unchecked.
 */
#include "printer/cups/library.h"

#include <dlfcn.h>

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
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a job; RTLD_LOCAL
    // keeps the library's names from serving libraries loaded later.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        why = "cannot load libcups: " + std::string(error != nullptr ? error : soname);
        return false;
    }
    const char* missing = nullptr;
// Once a name is missing the remaining lookups are skipped, so the message names the first.
#define QUILLSET_CUPS_RESOLVE(name)                                                                \
    if (missing == nullptr) {                                                                      \
        library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                \
        if (library.name == nullptr)                                                               \
            missing = #name;                                                                       \
    }
    QUILLSET_CUPS_FUNCTIONS(QUILLSET_CUPS_RESOLVE)
#undef QUILLSET_CUPS_RESOLVE
    if (missing == nullptr)
        return true;
    ::dlclose(handle);
    // The pointers already taken would lead into the closed library.
    library = {};
    why = "cannot load libcups: " + std::string(soname) + " has no " + missing;
    return false;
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
