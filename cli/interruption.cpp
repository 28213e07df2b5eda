#include "cli/interruption.h"

#include <unistd.h>

#include <cstdlib>
#include <iterator>

#include "printer/progress.h"

namespace quillset {

volatile std::sig_atomic_t stop_printing = 0;

namespace {

constexpr int caught[] = {SIGINT, SIGTERM, SIGHUP};

// What each of the signals did before it was caught; unset for one that was
// ignored and so left alone.
struct sigaction before[std::size(caught)];
bool handled[std::size(caught)];

volatile std::sig_atomic_t arrived = 0;

constexpr int closing_stall_limit_s = 3;

void on_signal(int signal)
{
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

void catch_interruptions()
{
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
