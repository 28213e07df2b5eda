// How a thread waits for another where each has a processor of its own:
// it looks for what it waits for a while before it sleeps.
#pragma once

#include <chrono>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillset {

// How long a thread that waits for another looks for what it waits for
// before it sleeps. Waking a thread that sleeps takes its waker several
// microseconds, about as long as converting a KB of text: done for every
// part, it held back the threads that find the parts and send them.
inline constexpr auto longest_spin = std::chrono::microseconds(50);

// Whether ready() came true within longest_spin, looked at without sleeping
// where spin is set; looked at once where it is not. The caller sleeps on
// its condition where this says false.
template <typename Ready> bool came_soon(bool spin, Ready ready)
{
    if (!spin)
        return ready();
    const auto until = std::chrono::steady_clock::now() + longest_spin;
    for (;;) {
        for (int look = 0; look < 64; ++look) {
            if (ready())
                return true;
#if defined(__SSE2__)
            _mm_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until)
            return ready();
    }
}

}  // namespace quillset
