// Telling whether a file changed while it was printed, and on which page of
// its job: a job made of a file that changes under it may miss lines or
// repeat them, and its user must know.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "os/system_calls.h"
#include "printer/channel.h"

namespace quillset {

// What fstat tells of a file that shows a change: its size and when it
// was last written.
struct file_state {
    bool regular = false;  // only a regular file is watched
    off_t size = 0;
    timespec written = {};
};

file_state state_of(int fd, const system_calls& sys);

// Whether the file is as it was: always so for what is not a regular file.
bool unchanged(const file_state& before, const file_state& now);

// The pages a job has ended so far, counted from its bytes as they go by:
// every page ends in a line of its own that says showpage, which no text
// can make (a text's lines are all in strings).
struct page_count {
    std::uint64_t pages = 0;
    unsigned char tail[9] = {};  // the last bytes, which may begin a page end
    std::size_t tail_size = 0;
};

void count_pages(page_count& count, const unsigned char* data, std::size_t size);

// A channel in front of another that counts the pages of the job that go
// through it.
class page_counting_channel : public port_channel {
public:
    explicit page_counting_channel(port_channel& to) : to_(to) {}
    channel_failure send(const unsigned char* data, std::size_t size) override
    {
        count_pages(count, data, size);
        return to_.send(data, size);
    }
    channel_failure finish() override { return to_.finish(); }

    page_count count;

private:
    port_channel& to_;
};

}  // namespace quillset
