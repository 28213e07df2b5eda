#include "postscript/bidi_library.h"

#include <dlfcn.h>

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
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        why = "cannot load fribidi: " + std::string(error != nullptr ? error : soname);
        return false;
    }
    const char* missing = nullptr;
#define QUILLSET_BIDI_RESOLVE(name)                                                                \
    if (missing == nullptr) {                                                                      \
        library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                \
        if (library.name == nullptr)                                                               \
            missing = #name;                                                                       \
    }
    QUILLSET_BIDI_FUNCTIONS(QUILLSET_BIDI_RESOLVE)
#undef QUILLSET_BIDI_RESOLVE
    if (missing == nullptr)
        return true;
    ::dlclose(handle);
    library = {};
    why = "cannot load fribidi: " + std::string(soname) + " has no " + missing;
    return false;
}

const bidi_library* load_bidi_library(std::string& why)
{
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
