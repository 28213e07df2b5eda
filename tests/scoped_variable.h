// An environment variable set (or, for nothing, removed) for one scope, and
// put back as it was when the scope ends.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace quillset::testing {

class scoped_variable {
public:
    scoped_variable(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    ~scoped_variable() { set(old_); }
    scoped_variable(const scoped_variable&) = delete;
    scoped_variable& operator=(const scoped_variable&) = delete;

private:
    void set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }

    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace quillset::testing
