#include "printer/cups/library.h"

#include <dlfcn.h>

namespace quillset {

namespace {

const cups_library* loaded = nullptr;

}  // namespace

const cups_library* load_cups(std::string& why)
{
    static cups_library library;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        void* handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        bool complete = handle != nullptr;
#define QUILLSET_CUPS_RESOLVE(name)                                                                \
    if (complete) {                                                                                \
        library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                \
        complete = library.name != nullptr;                                                        \
    }
        QUILLSET_CUPS_FUNCTIONS(QUILLSET_CUPS_RESOLVE)
#undef QUILLSET_CUPS_RESOLVE
        if (complete) {
            loaded = &library;
        } else {
            const char* error = ::dlerror();
            failure = "cannot load libcups: " + std::string(error != nullptr ? error : "unknown");
        }
    }
    if (loaded == nullptr)
        why = failure;
    return loaded;
}

const cups_library& cups() { return *loaded; }

}  // namespace quillset
