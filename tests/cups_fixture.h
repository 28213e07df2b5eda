// A private CUPS world for tests, in a temporary folder: a D-Bus bus, IPP
// printers (ippeveprinter), a scheduler (cupsd) and raw printers, all on
// loopback ports that were free. Everything it starts is stopped, and the
// folder removed, when it goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cups/cups.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/run_program.h"
#include "tests/temp_dir.h"

namespace quillset::testing {

// A socket bound to 127.0.0.1 at a port the system chose, which it stores
// in port, and listening where listening is set; -1 on failure.
inline int loopback_socket(int& port, bool listening)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (listening && ::listen(fd, 4) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// A socket listening on 127.0.0.1 at a port the system chose, which it
// stores in port; -1 on failure.
inline int loopback_listener(int& port) { return loopback_socket(port, true); }

// A loopback port that nothing listens on, for a daemon to take.
inline int free_port()
{
    int port = 0;
    ::close(loopback_listener(port));
    return port;
}

// A loopback port that refuses every connection while this lives: bound,
// so that no daemon of a test running beside it can take it (as one could
// a port found free and let go), and not listening.
class refusing_port {
public:
    refusing_port() : fd_(loopback_socket(port_, false))
    {
        if (fd_ < 0)
            throw std::runtime_error("no loopback port to refuse connections on");
    }
    ~refusing_port() { ::close(fd_); }
    refusing_port(const refusing_port&) = delete;
    refusing_port& operator=(const refusing_port&) = delete;

    int port() const { return port_; }

private:
    int port_ = 0;  // before fd_, whose making sets it
    int fd_;
};

// Whether something accepts a connection at 127.0.0.1:port, or at the local
// socket path when port is 0.
inline bool accepts(const std::string& path, int port)
{
    int fd = ::socket(port == 0 ? AF_LOCAL : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int connected;
    if (port == 0) {
        sockaddr_un address{};
        address.sun_family = AF_LOCAL;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ::close(fd);
    return connected == 0;
}

// A printer's raw port on loopback that takes one job and keeps its bytes;
// or, hanging up, closes the connection at once.
class raw_printer {
public:
    explicit raw_printer(bool hang_up = false) : hang_up_(hang_up), reader_([this] { take_job(); })
    {
    }
    ~raw_printer()
    {
        if (reader_.joinable())
            reader_.join();
        ::close(fd_);
    }
    raw_printer(const raw_printer&) = delete;
    raw_printer& operator=(const raw_printer&) = delete;

    std::string uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }
    // The job, once the sender has closed the connection (or after 4 s).
    std::string job()
    {
        if (reader_.joinable())
            reader_.join();
        return job_;
    }

private:
    void take_job()
    {
        pollfd ready = {fd_, POLLIN, 0};
        if (::poll(&ready, 1, 4000) <= 0)
            return;
        int peer = ::accept(fd_, nullptr, nullptr);
        char chunk[4096];
        for (pollfd more = {peer, POLLIN, 0}; !hang_up_ && ::poll(&more, 1, 4000) > 0;) {
            ssize_t got = ::read(peer, chunk, sizeof chunk);
            if (got <= 0)
                break;
            job_.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(peer);
    }

    bool hang_up_;
    int port_ = 0;
    int fd_ = loopback_listener(port_);
    std::string job_;
    std::thread reader_;
};

// How a refusing_printer ends a print request.
enum class print_ending {
    refuses,        // takes the whole job, then refuses it
    resets,         // resets the connection once the job's first bytes came
    never_answers,  // takes the whole job and answers nothing, until the client goes
};

// An IPP printer on loopback that takes one job and then refuses it with
// the status and the status message it was given, as a printer whose words
// are not to be trusted might, or ends the request as ending says. Asked for
// its attributes first, on the same connection, it gives none.
class refusing_printer {
public:
    refusing_printer(int status, const std::string& message,
                     print_ending ending = print_ending::refuses)
        : answer_(answer(status, message, "close")), no_attributes_(answer(0, "", "keep-alive")),
          ending_(ending), server_([this] { refuse_job(); })
    {
    }
    ~refusing_printer()
    {
        if (server_.joinable())
            server_.join();
        ::close(fd_);
    }
    refusing_printer(const refusing_printer&) = delete;
    refusing_printer& operator=(const refusing_printer&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    // The HTTP answer, an IPP response with the status and its message,
    // after which the connection is to be closed or kept.
    static std::string answer(int status, const std::string& message, const std::string& connection)
    {
        std::string ipp = {'\x02',
                           '\x00',
                           static_cast<char>(status >> 8),
                           static_cast<char>(status & 0xFF),
                           '\0',
                           '\0',
                           '\0',
                           '\x01',
                           '\x01'};
        auto add = [&ipp](char tag, const std::string& name, const std::string& value) {
            ipp += tag;
            for (const std::string& text : {name, value}) {
                ipp += static_cast<char>(text.size() >> 8);
                ipp += static_cast<char>(text.size() & 0xFF);
                ipp += text;
            }
        };
        add('\x47', "attributes-charset", "utf-8");
        add('\x48', "attributes-natural-language", "en");
        if (!message.empty())
            add('\x41', "status-message", message);
        ipp += '\x03';
        return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
               std::to_string(ipp.size()) + "\r\nConnection: " + connection + "\r\n\r\n" + ipp;
    }

    // Reads the print request to its last chunk, answers, and waits for the
    // client to close (4 s at most between reads). A request of a length
    // given in advance asks for attributes.
    void refuse_job()
    {
        pollfd ready = {fd_, POLLIN, 0};
        if (::poll(&ready, 1, 4000) <= 0)
            return;
        int peer = ::accept(fd_, nullptr, nullptr);
        std::string request;
        char chunk[4096];
        bool continued = false;
        bool answered = false;
        for (pollfd more = {peer, POLLIN, 0}; ::poll(&more, 1, 4000) > 0;) {
            ssize_t got = ::read(peer, chunk, sizeof chunk);
            if (got <= 0)
                break;
            request.append(chunk, static_cast<std::size_t>(got));
            auto head_end = request.find("\r\n\r\n");
            if (head_end == std::string::npos)
                continue;
            if (!continued) {
                const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
                continued = ::write(peer, go_on.data(), go_on.size()) > 0;
            }
            auto length_at = request.find("Content-Length: ");
            if (length_at < head_end) {
                std::size_t length = head_end + 4 + std::stoul(request.substr(length_at + 16));
                if (request.size() >= length &&
                    ::write(peer, no_attributes_.data(), no_attributes_.size()) > 0) {
                    request.erase(0, length);
                    continued = false;
                }
                continue;
            }
            if (continued && ending_ == print_ending::resets && request.size() > head_end + 4) {
                linger abort = {1, 0};  // close with a reset, not an orderly end
                ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                break;
            }
            if (continued && ending_ == print_ending::refuses && !answered &&
                request.ends_with("\r\n0\r\n\r\n")) {
                answered = ::write(peer, answer_.data(), answer_.size()) > 0;
                ::shutdown(peer, SHUT_WR);
            }
        }
        ::close(peer);
    }

    std::string answer_;
    std::string no_attributes_;
    print_ending ending_;
    int port_ = 0;
    int fd_ = loopback_listener(port_);
    std::thread server_;
};

// A web server on loopback that is no CUPS scheduler: it gives every
// request the same answer, such as "HTTP/1.1 404 Not Found", and closes the
// connection, until it goes.
class web_server {
public:
    explicit web_server(const std::string& answer)
        : answer_(answer + "Connection: close\r\n\r\n"), server_([this] { serve(); })
    {
    }
    ~web_server()
    {
        done_ = true;
        server_.join();
        ::close(fd_);
    }
    web_server(const web_server&) = delete;
    web_server& operator=(const web_server&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    // Answers each request once its head has come (2 s at most), looking
    // every 50 ms whether to stop.
    void serve()
    {
        while (!done_) {
            pollfd ready = {fd_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            int peer = ::accept(fd_, nullptr, nullptr);
            std::string request;
            char chunk[4096];
            for (pollfd more = {peer, POLLIN, 0};
                 request.find("\r\n\r\n") == std::string::npos && ::poll(&more, 1, 2000) > 0;) {
                ssize_t got = ::read(peer, chunk, sizeof chunk);
                if (got <= 0)
                    break;
                request.append(chunk, static_cast<std::size_t>(got));
            }
            // A client that has gone is no failure of the server's.
            ::send(peer, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            ::close(peer);
        }
    }

    std::string answer_;
    int port_ = 0;
    int fd_ = loopback_listener(port_);
    std::atomic<bool> done_ = false;
    std::thread server_;
};

class cups_world {
public:
    // Starts the D-Bus bus that ippeveprinter needs even with its own DNS-SD
    // off. The folder is open to all: filters run as the user lp.
    cups_world()
    {
        ::chmod(path("").c_str(), 0755);
        for (const char* folder : {"home", "client", "keys", "cache", "state", "spool"})
            std::filesystem::create_directory(path(folder));
        std::string bus = path("bus");
        if (!start("dbus-daemon",
                   {"--session", "--address=unix:path=" + bus, "--nofork", "--nopidfile"},
                   [bus] { return accepts(bus, 0); }))
            ADD_FAILURE() << "cannot start dbus-daemon:\n" << last_log_;
    }
    ~cups_world()
    {
        for (pid_t pid : started_) {
            ::kill(-pid, SIGCONT);  // a stopped daemon would not end
            ::kill(-pid, SIGTERM);  // each runs in a session and group of its own
        }
        for (pid_t pid : started_)
            end(pid);
    }
    cups_world(const cups_world&) = delete;
    cups_world& operator=(const cups_world&) = delete;

    std::string path(const std::string& name) const { return dir_.path(name); }

    // Starts an IPP printer that takes the document formats given, as
    // "application/pdf,image/pwg-raster", keeps each document in its own
    // folder and runs command on it; returns its address. Where media is
    // given, the printer names it as its default paper (media-default).
    // With authenticates, it takes a job only from a user whose name and
    // password the system's PAM accepts. more_attributes are further lines
    // of its attributes file ("ATTR keyword sides-supported one-sided\n");
    // with them it knows no paper but what they name.
    std::string add_printer(const std::string& name, const std::string& formats,
                            const std::string& command = "/bin/true", const std::string& media = "",
                            bool authenticates = false, const std::string& more_attributes = "")
    {
        std::filesystem::create_directory(path(name));
        // ippeveprinter takes its formats from the attributes file, when it
        // reads one, and refuses -f beside it.
        std::vector<std::string> attributes = {"-f", formats};
        if (!media.empty() || !more_attributes.empty()) {
            attributes = {"-a", path(name + ".conf")};
            std::ofstream conf(attributes[1]);
            conf << "ATTR mimeMediaType document-format-supported " << formats << "\n";
            if (!media.empty())
                conf << "ATTR keyword media-default " << media << "\n";
            conf << more_attributes;
        }
        int port = 0;
        start_on_free_port(port, [&] {
            std::vector<std::string> args = {"-n",      "localhost", "-p",    std::to_string(port),
                                             "-r",      "off",       "-K",    path("keys"),
                                             "-k",      "-c",        command, "-d",
                                             path(name)};
            args.insert(args.end(), attributes.begin(), attributes.end());
            if (authenticates)
                args.push_back("-A");
            args.push_back(name);
            bool started = start("ippeveprinter", args, [port] { return accepts("", port); });
            if (started)
                daemons_[name] = started_.back();
            return started;
        });
        return "ipp://127.0.0.1:" + std::to_string(port) + "/ipp/print";
    }

    // Starts the scheduler, which takes every request from loopback.
    void start_scheduler()
    {
        std::filesystem::create_directory(path("spool/tmp"));
        ::chmod(path("spool/tmp").c_str(), 01777);
        std::ofstream(path("cups-files.conf"))
            << (::geteuid() == 0 ? "User lp\nGroup lp\n" : "") << "SystemGroup root\n"
            << "ServerRoot " << path("") << "\nCacheDir " << path("cache") << "\nStateDir "
            << path("state") << "\nRequestRoot " << path("spool") << "\nTempDir "
            << path("spool/tmp") << "\nPrintcap " << path("printcap") << "\nAccessLog "
            << path("access_log") << "\nErrorLog " << path("error_log") << "\nPageLog "
            << path("page_log") << "\nFileDevice Yes\n";
        start_on_free_port(scheduler_port_, [&] {
            std::ofstream(path("cupsd.conf"))
                << "LogLevel warn\nListen 127.0.0.1:" << scheduler_port_
                << "\nBrowsing No\nBrowseLocalProtocols none\nWebInterface No\n"
                << "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                << "</Policy>\n";
            bool started =
                start("cupsd", {"-f", "-c", path("cupsd.conf"), "-s", path("cups-files.conf")},
                      [this] { return accepts("", scheduler_port_); });
            if (started)
                daemons_["cupsd"] = started_.back();
            return started;
        });
    }

    // Stops the scheduler ("cupsd") or the printer of that name with
    // SIGSTOP, as a daemon that hangs: it keeps its connections, and the
    // system still accepts new ones for it, but it answers nothing.
    void stop_daemon(const std::string& name) const { ::kill(daemons_.at(name), SIGSTOP); }
    // Lets a stopped daemon go on.
    void continue_daemon(const std::string& name) const { ::kill(daemons_.at(name), SIGCONT); }

    std::string scheduler() const { return "127.0.0.1:" + std::to_string(scheduler_port_); }

    // Runs an administration command (lpadmin, cupsdisable, cupsreject) on
    // the scheduler; fails the test if it fails.
    void admin(const std::string& command, const std::vector<std::string>& args) const
    {
        auto result = run_program(find(command), args, client_env());
        EXPECT_EQ(result.status, 0) << command << ": " << result.err;
    }

    // Adds a driverless queue for the IPP printer at uri, and waits until
    // the scheduler has made its driver from the printer's attributes, which
    // it does after lpadmin has returned; false if it has not within 4 s.
    bool add_driverless_queue(const std::string& queue, const std::string& uri) const
    {
        admin("lpadmin", {"-p", queue, "-E", "-v", uri, "-m", "everywhere"});
        http_t* http = httpConnect2("127.0.0.1", scheduler_port_, nullptr, AF_INET,
                                    HTTP_ENCRYPTION_IF_REQUESTED, 1, 2000, nullptr);
        bool ready = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (http != nullptr && !ready && std::chrono::steady_clock::now() < deadline) {
            cups_dest_t* dest = cupsGetNamedDest(http, queue.c_str(), nullptr);
            const char* model = dest != nullptr ? cupsGetOption("printer-make-and-model",
                                                                dest->num_options, dest->options)
                                                : nullptr;
            ready = model != nullptr && std::string(model) != "Local Raw Printer";
            cupsFreeDests(dest != nullptr ? 1 : 0, dest);
            if (!ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        httpClose(http);
        return ready;
    }

    // The names of the jobs not yet done on queue, oldest first; empty if
    // the scheduler cannot be asked.
    std::vector<std::string> waiting_job_names(const std::string& queue) const
    {
        http_t* http = httpConnect2("127.0.0.1", scheduler_port_, nullptr, AF_INET,
                                    HTTP_ENCRYPTION_IF_REQUESTED, 1, 2000, nullptr);
        cups_job_t* jobs = nullptr;
        int count = http == nullptr
                        ? 0
                        : cupsGetJobs2(http, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
        std::vector<std::pair<int, std::string>> numbered;
        for (int i = 0; i < count; ++i)
            numbered.emplace_back(jobs[i].id, jobs[i].title);
        cupsFreeJobs(count, jobs);
        httpClose(http);
        std::sort(numbered.begin(), numbered.end());
        std::vector<std::string> names;
        for (const auto& [id, name] : numbered)
            names.push_back(name);
        return names;
    }

    // What a client of the scheduler needs: its address, and no user's or
    // system's CUPS settings (lpoptions, client.conf, LPDEST) from outside.
    std::map<std::string, std::string> client_env() const
    {
        return {{"CUPS_SERVER", scheduler()},
                {"CUPS_SERVERROOT", path("client")},
                {"HOME", path("home")},
                {"LPDEST", ""},
                {"PRINTER", ""},
                {"LC_ALL", "C"}};
    }

    // The documents that printer name kept, oldest job first.
    std::vector<std::string> documents(const std::string& name) const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(path(name)))
            if (entry.path().extension() != ".prn")  // what the job's command made
                files.push_back(entry.path());
        std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
            return std::stoi(a.filename().string()) < std::stoi(b.filename().string());
        });
        std::vector<std::string> kept;
        for (const auto& file : files)
            kept.push_back(read_file(file.string()));
        return kept;
    }

    // The address of one of the scheduler's queues.
    std::string queue_uri(const std::string& queue) const
    {
        return "ipp://" + scheduler() + "/printers/" + queue;
    }

    // Waits until the printer or queue at uri has no job left to print (4 s
    // at most); false if it still has one.
    static bool wait_until_idle(const std::string& uri)
    {
        char scheme[16], user[64], host[256], resource[256];
        int port = 0;
        httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user,
                        host, sizeof host, &port, resource, sizeof resource);
        http_t* http = httpConnect2(host, port, nullptr, AF_INET, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                    2000, nullptr);
        bool idle = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (http != nullptr && !idle && std::chrono::steady_clock::now() < deadline) {
            ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                         uri.c_str());
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                         "not-completed");
            ipp_t* answer = cupsDoRequest(http, request, resource);
            idle = answer != nullptr && ippFindAttribute(answer, "job-id", IPP_TAG_ZERO) == nullptr;
            ippDelete(answer);
            if (!idle)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        httpClose(http);
        return idle;
    }

private:
    // The CUPS programs live in sbin, which a user's PATH may lack.
    static std::string find(const std::string& program)
    {
        for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
            if (::access((folder + program).c_str(), X_OK) == 0)
                return folder + program;
        return program;
    }

    // Starts a daemon and waits until ready says it serves (3 s at most);
    // false if it ended first or never got ready.
    bool start(const std::string& program, const std::vector<std::string>& args,
               const std::function<bool()>& ready)
    {
        std::string log = path(program + "-" + std::to_string(started_.size()) + ".log");
        pid_t pid = start_program(
            find(program), args,
            {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + path("bus")}, {"HOME", path("home")}},
            "/dev/null", log, log);
        if (pid < 0) {
            ADD_FAILURE() << "cannot start " << program;
            return false;
        }
        started_.push_back(pid);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!ready()) {
            int status;
            if (::waitpid(pid, &status, WNOHANG) == pid ||
                std::chrono::steady_clock::now() >= deadline) {
                started_.pop_back();
                ::kill(-pid, SIGTERM);
                end(pid);
                last_log_ = read_file(log);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Picks a free port and starts a daemon on it, again on another port if
    // a parallel test took that one first.
    void start_on_free_port(int& port, const std::function<bool()>& start_daemon)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = free_port();
            if (start_daemon())
                return;
        }
        ADD_FAILURE() << "cannot start a daemon:\n" << last_log_;
    }

    // Reaps a daemon that was told to end, killing it if it takes too long.
    static void end(pid_t pid)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        int status;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    temp_dir dir_;
    std::vector<pid_t> started_;
    std::map<std::string, pid_t> daemons_;  // the scheduler's and the printers', by name
    int scheduler_port_ = 0;
    std::string last_log_;
};

}  // namespace quillset::testing
