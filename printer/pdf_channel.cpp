#include "printer/pdf_channel.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

extern char** environ;

namespace quillset {

namespace {

// Ghostscript's words for the file it writes: "%" starts a page number's
// placeholder ("%d"), a leading "%" a device ("%stdout"), a leading "|" a
// pipe to a shell command. The name is made relative to "." where it is not
// absolute, and every "%" doubled, so that it is only ever a file's name.
std::string ghostscript_file_name(const std::string& path)
{
    std::string name = path.starts_with('/') ? "" : "./";
    for (char c : path) {
        name += c;
        if (c == '%')
            name += '%';
    }
    return name;
}

// Creates the file beside path that Ghostscript writes into, with the
// permissions a shell's ">" would give; returns its name, or empty with
// errno set.
std::string create_part_file(const std::string& path, const system_calls& sys)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string part =
            path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        int fd = open_retrying(sys, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            sys.close(fd);
            return part;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// Waits for the process pid to end; returns its status as waitpid gives it,
// or -1.
int wait_for(pid_t pid)
{
    int status;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// What gs's end, status as waitpid gives it, says; empty where it exited 0.
std::string ghostscript_end(int status)
{
    if (status < 0)
        return "Ghostscript (gs) could not be waited for";
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 ? ""
                                        : "Ghostscript (gs) failed with exit status " +
                                              std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("Ghostscript (gs) was ended by SIG") + ::sigabbrev_np(WTERMSIG(status));
    return "Ghostscript (gs) ended as it should not";
}

// The job's pipe to gs, and the file gs writes, until the PDF is made or
// given up.
class pdf_channel : public port_channel {
public:
    pdf_channel(pid_t gs, int pipe_fd, std::string part, std::string path, const system_calls& sys)
        : gs_(gs), pipe_(pipe_fd, sys), part_(std::move(part)), path_(std::move(path))
    {
    }
    ~pdf_channel() override
    {
        if (!ended_)
            end(ECANCELED);
    }

    channel_failure send(const unsigned char* data, std::size_t size) override
    {
        if (ended_)
            return failure_;
        int error = write_all(pipe_.sys(), pipe_.get(), data, size);
        return error == 0 ? channel_failure{} : end(error);
    }
    channel_failure finish() override { return ended_ ? failure_ : end(0); }

private:
    // Ends the input of gs, waits for it and, where it made the whole PDF
    // (no write_error and exit status 0), gives the PDF its name.
    channel_failure end(int write_error)
    {
        ended_ = true;
        int close_error = pipe_.close();
        std::string gs_words = ghostscript_end(wait_for(gs_));
        if (!gs_words.empty())
            failure_ = {EIO, gs_words};
        else if (write_error != 0 || close_error != 0)
            failure_ = system_failure(write_error != 0 ? write_error : close_error);
        else if (::rename(part_.c_str(), path_.c_str()) != 0)
            failure_ = system_failure(errno);
        if (failure_.failed())
            ::unlink(part_.c_str());
        return failure_;
    }

    pid_t gs_;
    owned_fd pipe_;
    std::string part_;
    std::string path_;
    bool ended_ = false;
    channel_failure failure_;
};

// Starts gs, reading from read_fd and writing the PDF into part; returns 0,
// or the error of posix_spawnp.
int start_ghostscript(int read_fd, const std::string& part, const pdf_page& page, pid_t& pid)
{
    std::vector<std::string> args = {"gs",      "-q",        "-dSAFER",
                                     "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite"};
    if (page.width > 0 && page.height > 0) {
        args.push_back("-dDEVICEWIDTHPOINTS=" + std::to_string(page.width));
        args.push_back("-dDEVICEHEIGHTPOINTS=" + std::to_string(page.height));
    }
    args.push_back("-sOutputFile=" + ghostscript_file_name(part));
    args.push_back("-");
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, read_fd, STDIN_FILENO);
    // What gs says goes with quillset's own messages, never into a job
    // that standard output may carry.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // quillset ignores SIGPIPE to tell of a failed write; gs need not.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    int error = posix_spawnp(&pid, "gs", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

}  // namespace

bool names_pdf(const std::string& path)
{
    return path.size() > 4 && ::strcasecmp(path.c_str() + path.size() - 4, ".pdf") == 0;
}

opened_channel open_pdf_channel(const std::string& path, const file_identity& input,
                                const pdf_page& page, const system_calls& sys)
{
    opened_channel opened;
    struct stat status;
    if (sys.stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            opened.failure = system_failure(EISDIR);
            return opened;
        }
        if (is_the_input(status, input))
            return refused_as_the_input();
    }
    std::string part = create_part_file(path, sys);
    if (part.empty()) {
        opened.failure = system_failure(errno);
        return opened;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        opened.failure = system_failure(errno);
        ::unlink(part.c_str());
        return opened;
    }
    owned_fd read_end(ends[0], sys);
    owned_fd write_end(ends[1], sys);
    pid_t gs = -1;
    if (int error = start_ghostscript(read_end.get(), part, page, gs); error != 0) {
        opened.failure =
            error == ENOENT
                ? channel_failure{error, "Ghostscript (gs) is not installed; install it with: "
                                         "sudo apt-get install ghostscript"}
                : channel_failure{error, std::string("cannot start Ghostscript (gs): ") +
                                             ::strerror(error)};
        ::unlink(part.c_str());
        return opened;
    }
    opened.channel = std::make_unique<pdf_channel>(gs, write_end.release(), part, path, sys);
    return opened;
}

}  // namespace quillset
