#include "cli/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/usage.h"
#include "cli/version.h"
#include "postscript/converter.h"
#include "printer/port.h"
#include "printer/port_address.h"

namespace quillset {

namespace {

void report(const std::string& line) { std::fprintf(stderr, "quillset: %s\n", line.c_str()); }

std::string quoted(const std::string& path)
{
    return path == "-" ? "standard input" : "'" + path + "'";
}

// Opens the file to print, read-only: quillset never writes to it. Returns
// the descriptor, or -1 with errno set; "-" is standard input.
int open_input(const std::string& path, const system_calls& sys)
{
    if (path == "-")
        return STDIN_FILENO;
    int fd = open_retrying(sys, path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
    struct stat status;
    if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        sys.close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

void report_open_failure(const port_address& address, const channel_failure& failure)
{
    report("cannot open " + address.name + " (" + address.target + "): " + failure.reason);
    if (failure.error == EACCES && address.target.starts_with("/dev/"))
        report("printer devices belong to the group lp: add yourself to it "
               "(sudo adduser $USER lp) and log in again");
    else
        report("set QUILLSET_" + address.name +
               " to a device, a file or socket://HOST[:PORT] to print elsewhere");
}

// The open input, closed when the run is over; standard input stays open.
struct input_file {
    int fd;
    const system_calls& sys;
    ~input_file()
    {
        if (fd > STDIN_FILENO)
            sys.close(fd);
    }
};

void write_out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int run(int argc, char** argv, const system_calls& sys)
{
    std::setlocale(LC_ALL, "");
    // A printer or reader that goes away must show as a failed write, not
    // end the run before it can say so.
    std::signal(SIGPIPE, SIG_IGN);

    command_line line = parse_command_line(argc, argv);
    switch (line.asked) {
    case request::usage: show_usage(); return exit_usage;
    case request::help: show_usage(); return exit_success;
    case request::version:
        std::printf("Quillset version %s\n", version_text().c_str());
        return std::fflush(stdout) == 0 ? exit_success : exit_failure;
    case request::print: break;
    }
    const job_settings& settings = line.settings;

    const input_file input_file = {open_input(settings.input_path, sys), sys};
    if (input_file.fd < 0) {
        report("cannot open " + quoted(settings.input_path) + ": " + std::strerror(errno));
        return exit_failure;
    }
    if (!line.port_accepted) {
        show_usage();
        return exit_usage;
    }

    port_address address = address_of_port(settings.port_index);
    opened_channel opened = open_channel(address, sys);
    if (!opened.channel) {
        report_open_failure(address, opened.failure);
        return exit_failure;
    }

    if (settings.point_size > 36)
        write_out(caution_message(settings.point_size));
    write_out(banner_message(settings.input_path));
    std::fflush(stdout);

    dos_text input = dos_text_from_fd(input_file.fd, sys);
    printer_port port(*opened.channel);
    convert_file(settings, input, port);
    channel_failure port_failure = finish_port(port);

    int status = exit_success;
    if (input.error != 0) {
        report("cannot read " + quoted(settings.input_path) + ": " + std::strerror(input.error));
        status = exit_failure;
    }
    if (port_failure.failed()) {
        report("printing on " + address.name + " (" + address.target +
               ") failed: " + port_failure.reason);
        status = exit_failure;
    }
    if (status != exit_success)
        return status;

    write_out(closing_message());
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        report(std::string("the job was printed, but its messages could not be written: ") +
               std::strerror(errno));
    return exit_success;
}

}  // namespace quillset
