// How a thread waits for another where each has a processor of its own:
// it looks for what it waits for a while before it sleeps.
#pragma once

#include <chrono>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillset {

// Waits a moment without sleeping, for another thread.
inline void pause_a_moment()
{
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// How long a thread that waits for another looks for what it waits for
// before it sleeps. Waking a thread that sleeps takes its waker several
// microseconds, about as long as converting a KB of text: done for every
// part, it held back the threads that find the parts and send them. Most
// waits that end soon end within this; a longer look (50 us) cost a job
// 6 to 11 % more processor time, in looks that ended in sleep anyway.
inline constexpr auto longest_spin = std::chrono::microseconds(10);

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
            pause_a_moment();
        }
        if (std::chrono::steady_clock::now() >= until)
            return ready();
    }
}

// Takes lock, held by the threads of a job for a few hundred nanoseconds
// at a time: tried a while first without sleeping, since a thread that
// sleeps for it costs itself, and the one that wakes it, a system call.
inline std::unique_lock<std::mutex> take_lock(std::mutex& lock)
{
    for (int look = 0; look < 128; ++look) {
        if (lock.try_lock())
            return std::unique_lock(lock, std::adopt_lock);
        pause_a_moment();
    }
    return std::unique_lock(lock);
}

}  // namespace quillset
