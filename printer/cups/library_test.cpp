// Loading libcups: a library that cannot be opened or lacks a function is
// refused with its reason and let go again, never kept half resolved.
#include "printer/cups/library.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

namespace quillset {
namespace {

TEST(cups_library, refuses_and_closes_a_library_that_is_missing_or_lacks_a_function)
{
    struct {
        const char* soname;
        std::string why;
    } cases[] = {
        {"libquillset-none.so.0", "cannot load libcups: libquillset-none.so.0: cannot open "
                                  "shared object file: No such file or directory"},
        // The C library's name lookup, which no test loads otherwise.
        {"libanl.so.1", "cannot load libcups: libanl.so.1 has no cupsDoRequest"},
    };
    for (const auto& c : cases) {
        cups_library library{};
        std::string why;
        EXPECT_FALSE(load_library(c.soname, library, why)) << c.soname;
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(::dlopen(c.soname, RTLD_NOW | RTLD_NOLOAD), nullptr) << c.soname << " is kept";
    }
    std::string why;
    const cups_library* loaded = load_cups(why);
    ASSERT_NE(loaded, nullptr) << why;
    EXPECT_NE(loaded->ippPort, nullptr);
    EXPECT_EQ(&cups(), loaded);
}

}  // namespace
}  // namespace quillset
