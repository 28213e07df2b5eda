/*
 * The handle from the first dlopen that succeeds serves the later symbol lookups and is closed by
 * the destructor unless kept.
 */
#include "os/shared_library.h"

#include <dlfcn.h>

namespace quillset {

shared_library::~shared_library()
{
    if (handle != nullptr && !kept)
        ::dlclose(handle);
}

bool shared_library::open(std::initializer_list<const char*> sonames, std::string& why)
{
    std::string first_failure;
    for (const char* name : sonames) {
        void* opened = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (opened != nullptr) {
            handle = opened;
            soname = name;
            return true;
        }
        if (first_failure.empty()) {
            // Read at once, since the next dl call replaces the loader's message.
            const char* error = ::dlerror();
            first_failure = error != nullptr ? error : name;
        }
    }
    why = first_failure;
    return false;
}

void* shared_library::address(const char* name, std::string& why) const
{
    // Without an open handle dlsym is not called, and a symbol whose address is null counts as
    // missing.
    void* found = handle != nullptr ? ::dlsym(handle, name) : nullptr;
    if (found == nullptr) {
        why = handle != nullptr ? soname : "no library";
        why += " has no ";
        why += name;
    }
    return found;
}

}  // namespace quillset
