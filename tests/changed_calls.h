// Fake system calls for tests: a copy of a table of calls, the real ones
// unless given, with the calls a test fakes put in by change.
#pragma once

#include "os/system_calls.h"

namespace quillset::testing {

template <class Change>
system_calls changed_calls(Change change, system_calls calls = real_system_calls())
{
    change(calls);
    return calls;
}

}  // namespace quillset::testing
