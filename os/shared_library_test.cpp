// Opening a library at run time: the first soname that loads is taken, a
// missing library or function is refused with the loader's reason, and a
// library is closed again unless it is kept.
#include "os/shared_library.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

namespace quillset {
namespace {

bool is_loaded(const char* soname)
{
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    ::dlclose(handle);
    return true;
}

TEST(shared_library, opens_the_first_soname_that_loads_and_finds_its_functions)
{
    shared_library maths;
    std::string why;
    ASSERT_TRUE(maths.open({"libquillset-none.so.0", "libm.so.6"}, why)) << why;
    double (*cosine)(double) = nullptr;
    ASSERT_TRUE(maths.find("cos", cosine, why)) << why;
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_FALSE(maths.find("quillset_none", cosine, why));
    EXPECT_EQ(cosine, nullptr);
    EXPECT_EQ(why, "libm.so.6 has no quillset_none");
}

TEST(shared_library, refuses_a_missing_library_with_the_loaders_reason)
{
    shared_library none;
    std::string why;
    EXPECT_FALSE(none.open({"libquillset-none.so.0", "libquillset-none.so.1"}, why));
    EXPECT_EQ(why, "libquillset-none.so.0: cannot open shared object file: No such file or "
                   "directory");
    void (*function)() = nullptr;
    EXPECT_FALSE(none.find("cos", function, why));
    EXPECT_EQ(function, nullptr);
}

TEST(shared_library, closes_a_library_unless_it_is_kept)
{
    // Libraries of the C library that no test keeps loaded otherwise.
    std::string why;
    {
        shared_library closed;
        ASSERT_TRUE(closed.open({"libanl.so.1"}, why)) << why;
        EXPECT_TRUE(is_loaded("libanl.so.1"));
    }
    EXPECT_FALSE(is_loaded("libanl.so.1"));
    {
        shared_library kept;
        ASSERT_TRUE(kept.open({"libBrokenLocale.so.1"}, why)) << why;
        kept.keep();
    }
    EXPECT_TRUE(is_loaded("libBrokenLocale.so.1"));
}

}  // namespace
}  // namespace quillset
