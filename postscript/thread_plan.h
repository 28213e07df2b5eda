// How a big text is shared out among threads, and where a test may hold
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quillset {

// The most converters that pay: beyond them, finding the page starts and
// sending the job take as long as the converting.
inline constexpr int most_converter_threads = 8;

// Where a test may hold the threads, to reach a moment that comes rarely on
// its own, or fail what rarely fails.
struct thread_test_hooks {
    std::function<void()> before_taking;              // by a converter, before it looks for a part
    std::function<void(std::size_t)> before_sending;  // by the sending thread, before each part
    std::function<bool(std::size_t)> guess_wrong;     // whether the finder spoils a part's reading
    std::function<void(std::size_t)>
        before_reserving;  // before the threads' memory, of so many bytes, is had
};

// How the text is shared out.
struct thread_plan {
    int threads = most_converter_threads;  // converters, besides the thread that sends
    // Text in a part before the page start that ends it, at most: less
    // where its job would not fit in a job buffer.
    std::uint64_t part_bytes = std::uint64_t{1} << 20;
    const thread_test_hooks* hooks = nullptr;
};

}  // namespace quillset
