#include "printer/socket_channel.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace quillset {

namespace {

struct host_and_port {
    std::string host;
    std::string port = "9100";
    bool valid = false;
};

host_and_port split_address(const std::string& text)
{
    host_and_port split;
    std::string::size_type port_colon;
    if (text.starts_with('[')) {
        auto close = text.find(']');
        if (close == std::string::npos)
            return split;
        split.host = text.substr(1, close - 1);
        if (close + 1 < text.size() && text[close + 1] != ':')
            return split;
        port_colon = close + 1 < text.size() ? close + 1 : std::string::npos;
    } else {
        port_colon = text.find(':');
        if (port_colon != std::string::npos && text.find(':', port_colon + 1) != std::string::npos)
            return split;  // a bare IPv6 address: its colons hide the port
        split.host = text.substr(0, port_colon);
    }
    if (port_colon != std::string::npos) {
        split.port = text.substr(port_colon + 1);
        if (split.port.empty() || split.port.size() > 5 ||
            split.port.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(split.port) == 0 || std::stoi(split.port) > 65535)
            return split;
    }
    split.valid = !split.host.empty();
    return split;
}

// Connects a new socket to one address, waiting for the printer's answer
// under watch, as every other wait for it: told of, and given up on at the
// stall limit. Returns the non-blocking descriptor, or -1 with the failure
// in failure (the system's reason, or the stall's).
int connect_watched(const addrinfo& address, const system_calls& sys, stall_watch& watch,
                    channel_failure& failure)
{
    owned_fd fd(sys.socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                           address.ai_protocol),
                sys);
    if (fd.get() < 0) {
        failure = system_failure(errno);
        return -1;
    }
    if (sys.connect(fd.get(), address.ai_addr, address.ai_addrlen) == 0)
        return fd.release();
    // An interrupted connect goes on in the background, as one under way.
    if (errno != EINPROGRESS && errno != EINTR) {
        failure = system_failure(errno);
        return -1;
    }
    for (;;) {
        pollfd answered = {fd.get(), POLLOUT, 0};
        int ready = sys.poll(&answered, 1, watch.slice_ms());
        if (ready < 0 && errno != EINTR) {
            failure = system_failure(errno);
            return -1;
        }
        if (ready > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            if (sys.getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) < 0)
                error = errno;
            if (error != 0) {
                failure = system_failure(error);
                return -1;
            }
            return fd.release();
        }
        if (channel_failure stalled = watch.look(); stalled.failed()) {
            failure = stalled;
            return -1;
        }
    }
}

long unacknowledged_on_socket(const system_calls& sys, int fd)
{
    int held = 0;
    return sys.ioctl(fd, SIOCOUTQ, &held) < 0 ? -1 : held;
}

// What TCP_INFO tells of the printer's side of fd: the bytes it has
// acknowledged, counting the connection's opening and closing as one each,
// and the window it offers; nothing where it does not tell them. A kernel
// older than a field fills in a shorter record.
struct tcp_view {
    std::uint64_t acknowledged = 0;
    std::optional<std::uint32_t> window;
};

std::optional<tcp_view> look_at_tcp(const system_calls& sys, int fd)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    constexpr std::size_t acknowledged_end =
        offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked;
    constexpr std::size_t window_end = offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd;
    if (sys.getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || length < acknowledged_end)
        return std::nullopt;
    tcp_view view{info.tcpi_bytes_acked, {}};
    if (length >= window_end)
        view.window = info.tcpi_snd_wnd;
    return view;
}

// A printer takes the job as its side acknowledges it, and shows that it
// has read some when it offers a wider window, even one too narrow for the
// system to send into; where TCP_INFO tells neither, the bytes still
// unacknowledged fall.
bool read_tcp_progress(const system_calls& sys, int fd, std::uint64_t written,
                       progress_count& count)
{
    if (auto view = look_at_tcp(sys, fd)) {
        count = {view->acknowledged, view->window.value_or(0)};
        return true;
    }
    long held = unacknowledged_on_socket(sys, fd);
    if (held < 0)
        return false;
    count = taken_from_queue(written, static_cast<std::uint64_t>(held));
    return true;
}

// A connected, non-blocking socket.
class socket_channel : public port_channel {
public:
    socket_channel(int fd, const system_calls& sys, const stall_settings& stall)
        : fd_(fd, sys), watch_(stall, {progress_sign::acknowledged, read_tcp_progress}),
          opening_(look_at_tcp(sys, fd))
    {
    }

    channel_failure send(const unsigned char* data, std::size_t size) override
    {
        channel_failure failure = write_watched(fd_.sys(), fd_.get(), data, size, watch_);
        failed_ = failed_ || failure.failed();
        return failure;
    }
    channel_failure finish() override;
    std::string receipt() const override { return receipt_; }

private:
    channel_failure wait_for_acknowledgements();
    bool acknowledged_every_byte() const;

    owned_fd fd_;
    stall_watch watch_;
    std::optional<tcp_view> opening_;  // as TCP_INFO told it once connected
    bool failed_ = false;  // the failure is told: a job that failed is not waited for again
    std::string receipt_;
};

channel_failure socket_channel::finish()
{
    if (fd_.get() < 0)
        return {};
    channel_failure failure = failed_ ? channel_failure{} : wait_for_acknowledgements();
    if (failure.error == ECONNRESET && acknowledged_every_byte()) {
        // Some printers reset the connection once they have the job: it
        // reached the printer, and failing it would have it printed twice.
        receipt_ = "took the whole job, then reset the connection";
        failure = {};
    } else if (failed_ || failure.failed()) {
        // A job that is reported as failed must not print after all from the
        // bytes still on their way, as it would after an orderly close: the
        // connection is reset, and the printer drops the job.
        linger reset = {1, 0};
        fd_.sys().setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    int closed = fd_.close();
    return failure.failed() ? failure : system_failure(closed);
}

// Whether the printer acknowledged every byte of the job before the
// connection ended: by the count of bytes it acknowledged since the
// connection opened, or else by an empty send queue. A reset does not clear
// either.
bool socket_channel::acknowledged_every_byte() const
{
    const system_calls& sys = fd_.sys();
    auto now = look_at_tcp(sys, fd_.get());
    if (opening_ && now)
        return now->acknowledged >= opening_->acknowledged &&
               now->acknowledged - opening_->acknowledged >= watch_.written();
    return unacknowledged_on_socket(sys, fd_.get()) == 0;
}

channel_failure socket_channel::wait_for_acknowledgements()
{
    const system_calls& sys = fd_.sys();
    int fd = fd_.get();
    if (sys.shutdown(fd, SHUT_WR) < 0) {
        // A reset that came in already says more than "not connected".
        int error = errno;
        int pending = 0;
        socklen_t length = sizeof pending;
        if (sys.getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending != 0)
            error = pending;
        return system_failure(error);
    }
    // The job has reached the printer only when its side has acknowledged
    // every byte: a printer that closes without reading answers the bytes
    // still on their way with a reset, which may come after its close.
    watch_.start();
    long held = -1;
    bool printer_closed = false;
    std::chrono::steady_clock::time_point all_acknowledged;
    for (;;) {
        long now_held = unacknowledged_on_socket(sys, fd);
        if (now_held < 0)
            return system_failure(errno);
        int error = 0;
        socklen_t length = sizeof error;
        if (sys.getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
            error = errno;
        if (error != 0)
            return system_failure(error);
        auto now = std::chrono::steady_clock::now();
        int wait_ms;
        if (now_held > 0) {
            watch_.measure(sys, fd);
            held = now_held;
            if (channel_failure stalled = watch_.look(); stalled.failed())
                return stalled;
            // Acknowledgements wake no poll: look at the count often.
            wait_ms = std::min(watch_.slice_ms(), 20);
        } else {
            if (printer_closed)
                return {};
            if (held != 0)
                all_acknowledged = now;
            held = 0;
            // A printer may keep the connection open once it has the whole
            // job; it is given a moment to reset it instead.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                all_acknowledged + std::chrono::milliseconds(socket_last_word_ms) - now);
            if (left.count() <= 0)
                return {};
            wait_ms = static_cast<int>(left.count());
        }
        if (printer_closed) {
            sys.poll(nullptr, 0, wait_ms);  // only the acknowledgements are awaited
            continue;
        }
        pollfd answer = {fd, POLLIN, 0};
        if (sys.poll(&answer, 1, wait_ms) > 0) {
            // The printer may answer with status text; it is read and dropped.
            char text[512];
            ssize_t got = sys.read(fd, text, sizeof text);
            if (got == 0)
                printer_closed = true;
            else if (got < 0 && errno != EINTR && errno != EAGAIN)
                return system_failure(errno);
        }
    }
}

}  // namespace

opened_channel open_socket_channel(const std::string& host_and_port, const stall_settings& stall,
                                   const system_calls& sys)
{
    opened_channel opened;
    auto split = split_address(host_and_port);
    if (!split.valid) {
        opened.failure = {EINVAL, "not a printer address of the form socket://HOST[:PORT]"};
        return opened;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int resolved = ::getaddrinfo(split.host.c_str(), split.port.c_str(), &hints, &found);
    if (resolved != 0) {
        opened.failure = resolved == EAI_SYSTEM ? system_failure(errno)
                                                : channel_failure{0, ::gai_strerror(resolved)};
        return opened;
    }
    // One watch for all the printer's addresses: one that refuses is passed
    // at once, one that does not answer takes what is left of the limit.
    stall_watch watch(stall, {progress_sign::connection, nullptr});
    watch.start();
    int fd = -1;
    for (const addrinfo* address = found;
         address != nullptr && fd < 0 && opened.failure.error != ETIMEDOUT;
         address = address->ai_next)
        fd = connect_watched(*address, sys, watch, opened.failure);
    ::freeaddrinfo(found);
    if (fd < 0)
        return opened;
    opened.failure = {};
    opened.channel = std::make_unique<socket_channel>(fd, sys, stall);
    return opened;
}

}  // namespace quillset
