// A shared library opened at run time: the program loads the libraries that
// only some jobs need (libcups, fontconfig and FreeType, FriBidi, utf8proc)
// when a job first needs them, rather than at every start.
#pragma once

#include <initializer_list>
#include <string>

namespace quillset {

// One opened library, closed again when it goes unless it is kept. Not
// shared between threads; the loader itself may be called from any of them.
class shared_library {
public:
    shared_library() = default;
    shared_library(const shared_library&) = delete;
    shared_library& operator=(const shared_library&) = delete;
    ~shared_library();

    // Opens the first of sonames that loads, once, with every symbol bound now
    // and none of them shared with later loads. False when none does, with why
    // set to the loader's reason for the first ("libx.so.1: cannot open shared
    // object file: No such file or directory").
    bool open(std::initializer_list<const char*> sonames, std::string& why);

    // Sets function to the library's function called name. False, with
    // function null and why set ("libx.so.1 has no name"), when it has none.
    template <typename Function>
    bool find(const char* name, Function*& function, std::string& why) const
    {
        function = reinterpret_cast<Function*>(address(name, why));
        return function != nullptr;
    }

    // Leaves the library open when this goes: it stays loaded for the
    // process, and the functions found in it stay valid.
    void keep() { kept = true; }

private:
    void* address(const char* name, std::string& why) const;

    void* handle = nullptr;
    std::string soname;  // the one opened
    bool kept = false;
};

}  // namespace quillset
