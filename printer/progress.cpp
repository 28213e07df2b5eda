#include "printer/progress.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <string>

namespace quillset {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int uncut = std::numeric_limits<int>::max();

// Written by a signal handler, read by every wait: it must be lock-free to
// be safe there.
std::atomic<int> cut_limit_seconds{uncut};
static_assert(std::atomic<int>::is_always_lock_free);

// The longest a wait lasts before it looks at the clock, the cut limit and
// the printer's progress again.
constexpr milliseconds longest_slice{1000};

// A driver that cannot poll says a device has room when it has none; such a
// device is tried again after this pause, so that waiting does not spin.
constexpr int pause_ms = 20;

int whole_seconds(milliseconds time) { return static_cast<int>((time.count() + 500) / 1000); }

// What a wait that gave up saw, after "the printer has" or "it has".
std::string nothing_seen(progress_sign sign)
{
    switch (sign) {
    case progress_sign::read: return "read nothing";
    case progress_sign::acknowledged: return "acknowledged nothing";
    case progress_sign::taken:
    case progress_sign::reader:
    case progress_sign::connection:
    case progress_sign::answer: break;
    }
    return "taken nothing";
}

// What a notice says of the printer after seconds without progress, in
// words that follow the port's name.
std::string notice_words(progress_sign sign, int seconds)
{
    std::string quiet_for = " for " + std::to_string(seconds) + " s";
    if (sign == progress_sign::reader)
        return "no program reads it yet";
    if (sign == progress_sign::connection)
        return "it has not answered the connection" + quiet_for;
    if (sign == progress_sign::answer)
        return "it took the whole job but has not answered" + quiet_for;
    return "it has " + nothing_seen(sign) + quiet_for;
}

}  // namespace

void cut_stall_limit(int seconds) noexcept
{
    cut_limit_seconds.store(std::max(seconds, 0), std::memory_order_relaxed);
}

void restore_stall_limit() noexcept { cut_limit_seconds.store(uncut, std::memory_order_relaxed); }

void stall_watch::progressed()
{
    last_progress_ = steady_clock::now();
    notices_ = 0;
}

void stall_watch::wrote(std::size_t size)
{
    written_ += size;
    progressed();
}

void stall_watch::measure(const system_calls& sys, int fd)
{
    progress_count count;
    if (gauge_.read == nullptr || !gauge_.read(sys, fd, written_, count))
        return;
    if (counted_ && (count.taken > last_count_.taken || count.room > last_count_.room))
        progressed();
    last_count_ = count;
    counted_ = true;
}

milliseconds stall_watch::limit() const
{
    int cut = cut_limit_seconds.load(std::memory_order_relaxed);
    if (cut == uncut)
        return settings_.limit;
    return std::min(settings_.limit, milliseconds(std::chrono::seconds(cut)));
}

int stall_watch::slice_ms() const
{
    auto quiet = std::chrono::duration_cast<milliseconds>(steady_clock::now() - last_progress_);
    milliseconds until = std::min(longest_slice, limit() - quiet);
    if (settings_.notice_interval.count() > 0)
        until = std::min(until, settings_.notice_interval * (notices_ + 1) - quiet);
    return static_cast<int>(
        std::clamp<milliseconds::rep>(until.count() + 1, 1, longest_slice.count()));
}

channel_failure stall_watch::look()
{
    auto quiet = std::chrono::duration_cast<milliseconds>(steady_clock::now() - last_progress_);
    milliseconds given_up_at = limit();
    if (quiet >= given_up_at) {
        std::string seconds = std::to_string(whole_seconds(given_up_at)) + " s";
        if (gauge_.sign == progress_sign::reader)
            return {ETIMEDOUT, "no program opened it for reading in " + seconds,
                    "nothing was sent: start the program that reads it, then print again"};
        if (gauge_.sign == progress_sign::connection)
            return {ETIMEDOUT, "the printer has not answered the connection for " + seconds};
        if (gauge_.sign == progress_sign::answer)
            return {ETIMEDOUT,
                    "the printer took the whole job but has not answered for " + seconds};
        return {ETIMEDOUT, "the printer has " + nothing_seen(gauge_.sign) + " for " + seconds};
    }
    milliseconds interval = settings_.notice_interval;
    if (interval.count() > 0 && quiet >= interval * (notices_ + 1)) {
        // One notice, however many intervals a long wait has spanned.
        notices_ = quiet / interval;
        int seconds = whole_seconds(interval * notices_);
        const stall_notice_hook& hook = settings_.hook;
        if (hook.notice_words != nullptr)
            hook.notice_words(hook.context, notice_words(gauge_.sign, seconds));
        else if (hook.notice != nullptr)
            hook.notice(hook.context, seconds);
    }
    return {};
}

channel_failure write_watched(const system_calls& sys, int fd, const unsigned char* data,
                              std::size_t size, stall_watch& watch)
{
    watch.start();
    bool said_room = false;  // poll said there was room, yet write found none
    while (size > 0) {
        ssize_t written = sys.write(fd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
            watch.wrote(static_cast<std::size_t>(written));
            said_room = false;
            continue;
        }
        if (written == 0)
            return system_failure(EIO);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return system_failure(errno);
        int ready;
        if (said_room) {
            ready = sys.poll(nullptr, 0, std::min(watch.slice_ms(), pause_ms));
        } else {
            pollfd room = {fd, POLLOUT, 0};
            ready = sys.poll(&room, 1, watch.slice_ms());
        }
        if (ready < 0 && errno != EINTR)
            return system_failure(errno);
        said_room = ready > 0;
        if (said_room)
            continue;  // the write says whether there is room, or why not
        watch.measure(sys, fd);
        if (channel_failure stalled = watch.look(); stalled.failed())
            return stalled;
    }
    return {};
}

}  // namespace quillset
