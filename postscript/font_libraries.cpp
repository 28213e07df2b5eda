#include "postscript/font_libraries.h"

#include "os/shared_library.h"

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

}  // namespace

bool load_font_libraries(const font_sonames& sonames, font_libraries& libraries, std::string& why)
{
    shared_library fontconfig;
    shared_library freetype;
    const char* failed = "fontconfig";
    bool loaded = fontconfig.open({sonames.fontconfig}, why);
    if (loaded) {
        failed = "freetype";
        loaded = freetype.open({sonames.freetype}, why);
    }
#define QUILLSET_FONT_RESOLVE(library, name)                                                       \
    if (loaded && !(library).find(#name, libraries.name, why)) {                                   \
        loaded = false;                                                                            \
        failed = #library;                                                                         \
    }
    QUILLSET_FONT_FUNCTIONS(QUILLSET_FONT_RESOLVE)
#undef QUILLSET_FONT_RESOLVE
    if (!loaded) {
        libraries = {};
        why = "cannot load " + std::string(failed) + ": " + why;
        return false;
    }
    fontconfig.keep();
    freetype.keep();
    return true;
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
