// A printer's progress as the waits for it measure it: by the bytes it
// takes, the bytes it acknowledges and the room it offers, and the notices
// and failures of one that takes nothing, in the words of what they see.
#include "printer/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/changed_calls.h"

namespace quillset {
namespace {

using std::chrono::milliseconds;

// A printer that has no room for more of the job until polls_until_room
// waits for room have passed, as a slow one with a large buffer. A lying
// driver says there is room when there is none.
int polls = 0;
int polls_until_room = 0;
bool lying = false;
progress_count shown;  // what the kernel shows of it

ssize_t write_once_there_is_room(int, const void*, std::size_t size)
{
    if (polls < polls_until_room) {
        errno = EAGAIN;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

int wait_without_room(pollfd*, nfds_t count, int timeout_ms)
{
    ++polls;
    if (lying && count > 0)
        return 1;
    std::this_thread::sleep_for(milliseconds(std::min(timeout_ms, 100)));
    return 0;
}

bool acknowledging(const system_calls&, int, std::uint64_t, progress_count& count)
{
    shown.taken += 100;
    count = shown;
    return true;
}

bool widening_its_window(const system_calls&, int, std::uint64_t, progress_count& count)
{
    shown.room += 100;
    count = shown;
    return true;
}

bool showing_no_change(const system_calls&, int, std::uint64_t, progress_count& count)
{
    count = shown;
    return true;
}

bool showing_nothing(const system_calls&, int, std::uint64_t, progress_count&) { return false; }

const system_calls& slow_printer()
{
    static const system_calls calls = testing::changed_calls([](system_calls& changed) {
        changed.write = write_once_there_is_room;
        changed.poll = wait_without_room;
    });
    return calls;
}

// A printer that acknowledges bytes, or offers more room, makes progress
// even while it frees too little room to take more: it is waited for beyond
// the limit. One that does not is given up on, in the words of what was
// seen, even where its driver says it has room.
TEST(progress, counts_what_the_kernel_shows_as_progress_of_a_printer_without_room)
{
    struct {
        const char* name;
        progress_gauge gauge;
        bool lying;
        std::string reason;
    } cases[] = {
        {"acknowledges bytes", {progress_sign::acknowledged, acknowledging}, false, ""},
        {"widens its window", {progress_sign::acknowledged, widening_its_window}, false, ""},
        {"acknowledges nothing",
         {progress_sign::acknowledged, showing_no_change},
         false,
         "the printer has acknowledged nothing for 1 s"},
        {"a gauge that cannot tell",
         {progress_sign::read, showing_nothing},
         false,
         "the printer has read nothing for 1 s"},
        {"no gauge", {}, false, "the printer has taken nothing for 1 s"},
        {"a driver that says there is room", {}, true, "the printer has taken nothing for 1 s"},
    };
    for (const auto& c : cases) {
        polls = 0;
        // The lying driver's printer never has room.
        polls_until_room = c.lying ? std::numeric_limits<int>::max() : 6;
        lying = c.lying;
        shown = {};
        stall_watch watch({milliseconds(10000), milliseconds(500), {}}, c.gauge);
        const unsigned char job[] = "%!PS";
        channel_failure failure = write_watched(slow_printer(), 5, job, sizeof job, watch);
        EXPECT_EQ(failure.reason, c.reason) << c.name;
        EXPECT_EQ(failure.error, c.reason.empty() ? 0 : ETIMEDOUT) << c.name;
    }
}

void record_notice(void* context, int seconds)
{
    static_cast<std::vector<int>*>(context)->push_back(seconds);
}

// A wait that spans many notice intervals at once (the process was
// stopped, the machine asleep) gives one notice of the whole time, not one
// for each interval.
TEST(progress, gives_one_notice_for_a_wait_that_spans_many_intervals)
{
    std::vector<int> notices;
    stall_watch watch({milliseconds(250), milliseconds(60000), {record_notice, &notices}});
    watch.start();
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_FALSE(watch.look().failed());
    EXPECT_FALSE(watch.look().failed());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_GE(notices[0], 1);
}

}  // namespace
}  // namespace quillset
