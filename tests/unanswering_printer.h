// A network printer on loopback that answers no connection: it listens, but
// its queue of connections waiting to be accepted is full, so that the
// system drops the opening of each new one, as of a printer that is away.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quillset::testing {

class unanswering_printer {
public:
    unanswering_printer()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(fd_, 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Connections that are never accepted fill the queue, until one is
        // not answered either.
        for (bool answered = true; answered && fillers_.size() < 8;) {
            int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            fillers_.push_back(filler);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
            pollfd ready = {filler, POLLOUT, 0};
            answered = ::poll(&ready, 1, 200) > 0;
        }
    }
    ~unanswering_printer()
    {
        for (int filler : fillers_)
            ::close(filler);
        ::close(fd_);
    }
    unanswering_printer(const unanswering_printer&) = delete;
    unanswering_printer& operator=(const unanswering_printer&) = delete;

    std::string target() const { return "socket://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port_ = 0;
    std::vector<int> fillers_;
};

}  // namespace quillset::testing
