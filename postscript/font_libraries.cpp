#include "postscript/font_libraries.h"

#include <dlfcn.h>

// fontconfig leaves a few hundred bytes of its configuration unfreed while
// it reads it (in its XML parser's callbacks), once a process; a build with
// the sanitizers' leak check (the program, its tests and the fuzzer) is not
// to count them against the program.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLSET_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLSET_LEAK_CHECK 1
#endif
#endif
#ifdef QUILLSET_LEAK_CHECK
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so.1\n"; }
// Nor to tell of that on standard error, which the tests read.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace quillset {

namespace {

// What loading the libraries came to, tried once and kept for the process.
struct font_libraries_state {
    bool tried = false;
    bool loaded = false;
    font_libraries libraries;
    std::string failure;  // why they were not loaded
};

font_libraries_state& state()
{
    static font_libraries_state kept;
    return kept;
}

void* open_library(const char* what, const char* soname, std::string& why)
{
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        why = "cannot load " + std::string(what) + ": " +
              std::string(error != nullptr ? error : soname);
    }
    return handle;
}

}  // namespace

bool load_font_libraries(const font_sonames& sonames, font_libraries& libraries, std::string& why)
{
    void* fontconfig = open_library("fontconfig", sonames.fontconfig, why);
    if (fontconfig == nullptr)
        return false;
    void* freetype = open_library("freetype", sonames.freetype, why);
    if (freetype == nullptr) {
        ::dlclose(fontconfig);
        return false;
    }
    const char* missing = nullptr;
    const char* missing_from = nullptr;
    const char* missing_what = nullptr;
#define QUILLSET_FONT_RESOLVE(library, name)                                                       \
    if (missing == nullptr) {                                                                      \
        libraries.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));             \
        if (libraries.name == nullptr) {                                                           \
            missing = #name;                                                                       \
            missing_from = sonames.library;                                                        \
            missing_what = #library;                                                               \
        }                                                                                          \
    }
    QUILLSET_FONT_FUNCTIONS(QUILLSET_FONT_RESOLVE)
#undef QUILLSET_FONT_RESOLVE
    if (missing == nullptr)
        return true;
    ::dlclose(freetype);
    ::dlclose(fontconfig);
    libraries = {};
    why = "cannot load " + std::string(missing_what) + ": " + missing_from + " has no " + missing;
    return false;
}

const font_libraries* load_font_libraries(std::string& why)
{
    font_libraries_state& kept = state();
    if (!kept.tried) {
        kept.tried = true;
        kept.loaded = load_font_libraries(font_sonames{}, kept.libraries, kept.failure);
    }
    if (!kept.loaded)
        why = kept.failure;
    return kept.loaded ? &kept.libraries : nullptr;
}

}  // namespace quillset
