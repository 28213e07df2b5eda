#include "cli/interruption.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "printer/progress.h"

namespace quillset {

stop_flag stop_printing{0};

namespace {

constexpr int caught[] = {SIGINT, SIGTERM, SIGHUP};

// What each of the signals did before it was caught; unset for one that was
// ignored and so left alone.
struct sigaction before[std::size(caught)];
bool handled[std::size(caught)];

volatile std::sig_atomic_t arrived = 0;
volatile std::sig_atomic_t job_under_way = 0;

// The line each of the signals writes before the job, made before they are
// caught: a handler may only write it.
std::string before_job_lines[std::size(caught)];

constexpr int closing_stall_limit_s = 3;

// Writes the line for signal before it ends the run.
void tell_of_the_end(int signal)
{
    for (std::size_t i = 0; i < std::size(caught); ++i) {
        if (caught[i] != signal)
            continue;
        const std::string& line = before_job_lines[i];
        std::size_t done = 0;
        while (done < line.size()) {
            ssize_t written = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
            if (written <= 0 && errno != EINTR)
                break;
            if (written > 0)
                done += static_cast<std::size_t>(written);
        }
    }
}

void on_signal(int signal)
{
    if (job_under_way == 0) {
        // Nothing has been sent, so there is no job to close.
        int saved_errno = errno;
        tell_of_the_end(signal);
        errno = saved_errno;
        std::signal(signal, SIG_DFL);
        ::kill(::getpid(), signal);
        return;
    }
    if (arrived != 0) {
        // A second signal: the user does not want to wait for the close.
        std::signal(signal, SIG_DFL);
        ::kill(::getpid(), signal);
        return;
    }
    arrived = signal;
    stop_printing = 1;
    // The job is closed only on a printer that still takes it.
    cut_stall_limit(closing_stall_limit_s);
}

}  // namespace

void catch_interruptions(const std::string& before_job)
{
    job_under_way = 0;
    for (std::size_t i = 0; i < std::size(caught); ++i)
        before_job_lines[i] = std::string("quillset: interrupted by SIG") +
                              ::sigabbrev_np(caught[i]) + " " + before_job + "\n";
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of the input that waits must come back at once.
    action.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(caught); ++i) {
        // A signal ignored when the run began stays ignored: nohup and a
        // shell's background jobs rely on it, as with every other program.
        handled[i] = ::sigaction(caught[i], nullptr, &before[i]) == 0 &&
                     before[i].sa_handler != SIG_IGN &&
                     ::sigaction(caught[i], &action, nullptr) == 0;
    }
}

void job_started() { job_under_way = 1; }

int release_interruptions()
{
    for (std::size_t i = 0; i < std::size(caught); ++i)
        if (handled[i])
            ::sigaction(caught[i], &before[i], nullptr);
    return arrived;
}

void end_by_signal(int signal)
{
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace quillset
