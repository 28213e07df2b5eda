#include "cli/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/help.h"
#include "cli/interruption.h"
#include "cli/paper.h"
#include "cli/usage.h"
#include "cli/version.h"
#include "postscript/columns.h"
#include "postscript/converter.h"
#include "postscript/threaded_converter.h"
#include "postscript/utf8.h"
#include "printer/port.h"
#include "printer/port_address.h"

namespace quillset {

namespace {

// A file at least this big is converted on threads; a smaller one is done
// before they would pay.
constexpr off_t threaded_text_bytes = off_t{4} << 20;

// How many threads convert the text: one for standard input, a pipe, a
// FIFO, a device or a small file, which are read as they come; for a big
// regular file as many as asked (QUILLSET_THREADS), or else as the cores the
// program may run on, up to the most that pay.
int converter_threads(const job_settings& settings, int fd, const system_calls& sys, int asked)
{
    struct stat status = {};
    if (settings.input_path == "-" || sys.fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size < threaded_text_bytes)
        return 1;
    if (asked > 0)
        return std::min(asked, most_converter_threads);
    return std::min(usable_processors(), most_converter_threads);
}

void report(const std::string& line) { std::fprintf(stderr, "quillset: %s\n", line.c_str()); }

std::string quoted(const std::string& path)
{
    if (path == "-")
        return "standard input";
    // Built up in steps: GCC 12 at -O3 warns wrongly of overlapping copies
    // in "'" + text + "'".
    std::string text = "'";
    text += shown(path);
    text += '\'';
    return text;
}

// A port's value, or the words of a channel, which may be a printer's or a
// scheduler's, as the user is shown them: escaped, and without passwords.
std::string shown_safely(const std::string& text) { return shown(without_passwords(text)); }

// The port as messages name it: "LPT1 (/dev/lp0)".
std::string port_name(const port_address& address)
{
    return address.name + " (" + shown_safely(address.target) + ")";
}

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, so that
// neither the input nor a port can take one of them and receive messages
// meant for the user. Returns whether standard input was closed.
bool open_standard_descriptors(const system_calls& sys)
{
    bool input_closed = false;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (sys.fcntl(fd, F_GETFD, 0) >= 0 || errno != EBADF)
            continue;
        input_closed = input_closed || fd == STDIN_FILENO;
        int null_fd = open_retrying(sys, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        if (null_fd >= 0 && null_fd != fd)
            sys.close(null_fd);  // not the lowest free one: fd was opened meanwhile
    }
    return input_closed;
}

// Opens the file to print, read-only: quillset never writes to it. Returns
// the descriptor, or -1 with errno set; "-" is standard input.
int open_input(const std::string& path, const system_calls& sys)
{
    if (path == "-")
        return STDIN_FILENO;
    int fd = open_retrying(sys, path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
    struct stat status;
    if (fd >= 0 && sys.fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        sys.close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

void report_open_failure(const port_address& address, const channel_failure& failure)
{
    report("cannot open " + port_name(address) + ": " + shown_safely(failure.reason));
    if (!failure.hint.empty())
        report(shown_safely(failure.hint));
    else if (failure.error == EACCES && address.target.starts_with("/dev/"))
        report("printer devices belong to the group lp: add yourself to it "
               "(sudo adduser $USER lp) and log in again");
    else
        report("set QUILLSET_" + address.name +
               " to cups: or cups:QUEUE (a CUPS queue), a device, a file or "
               "socket://HOST[:PORT] to print elsewhere");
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

// Tells the user what the wait for the printer at the port_address context
// sees ("it has read nothing for 20 s").
void tell_waiting(void* context, const std::string& words)
{
    report("waiting for " + port_name(*static_cast<const port_address*>(context)) + ": " + words);
}

// Writes text on standard output at once; returns 0, or the errno of the
// write that failed.
int write_out(const std::string& text)
{
    std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 && written == text.size() ? 0 : errno;
}

// "1 line", "12 lines".
std::string counted(std::int64_t count, const std::string& thing)
{
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// How many lines ran past the paper's right edge, and how they would fit.
std::string past_edge_message(const job_settings& settings, const text_measures& measures)
{
    const auto lines = static_cast<std::int64_t>(measures.lines_past_edge);
    return counted(lines, "line") + (lines == 1 ? " runs" : " run") + " past the right edge of " +
           shown(settings.paper.name) + " paper at " + counted(settings.point_size, "point") +
           " (the widest has " + counted(columns_of(measures.widest_units), "column") + "; " +
           std::to_string(columns_that_fit(settings)) + " fit): print at " +
           counted(fitting_point_size(settings.paper, measures.widest_units), "point") +
           ", or with --wrap";
}

}  // namespace

std::string job_name(const std::string& input_path)
{
    if (input_path == "-")
        return "standard input";
    auto slash = input_path.find_last_of('/');
    std::string name = slash == std::string::npos ? input_path : input_path.substr(slash + 1);
    if (name.size() <= longest_job_name)
        return name;
    // Back to the start of a UTF-8 character, over at most three of its
    // continuation bytes.
    std::size_t cut = longest_job_name;
    for (int back = 0; back < 3 && is_utf8_continuation(static_cast<unsigned char>(name[cut]));
         ++back)
        --cut;
    return name.substr(0, cut);
}

int run(int argc, char** argv, const system_calls& sys)
{
    bool input_closed = open_standard_descriptors(sys);
    // The user's character set (LC_CTYPE: the console's text, terminfo) and
    // language of the system's error words (LC_MESSAGES: strerror, libcups);
    // the other categories, numbers among them, stay C, and are not loaded.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    // A printer or reader that goes away, and a file-size limit, must show
    // as a failed write, not end the run before it can say so.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    command_line line = parse_command_line(argc, argv);
    switch (line.asked) {
    case request::usage:
        show_usage(line.refusal.empty() ? "" : "quillset: " + line.refusal + "\n");
        return exit_usage;
    case request::help:
        write_out(help_text());
        return std::fflush(stdout) == 0 ? exit_success : exit_failure;
    case request::version:
        if (int error = write_out("Quillset version " + version_text() + "\n"); error != 0) {
            report(std::string("cannot write the version on standard output: ") +
                   std::strerror(error));
            return exit_failure;
        }
        return exit_success;
    case request::print: break;
    }
    job_settings& settings = line.settings;

    // /dev/null in its place would print an empty page, as if all were well.
    if (settings.input_path == "-" && input_closed) {
        report("cannot read " + quoted(settings.input_path) + ": it is closed");
        return exit_failure;
    }
    const input_file input_file = {open_input(settings.input_path, sys), sys};
    if (input_file.fd < 0) {
        report("cannot open " + quoted(settings.input_path) + ": " + std::strerror(errno));
        return exit_failure;
    }

    port_address address = address_of_port(settings.port_index);
    if (spooled(address))
        settings.frame = job_frame::document;
    channel_settings to_port = {
        identity_of(input_file.fd, sys), {}, job_name(settings.input_path), !line.paper_named};
    stall_limit_setting stall_limit = parse_stall_limit(std::getenv("QUILLSET_STALL_LIMIT"));
    if (stall_limit.seconds == 0) {
        report("QUILLSET_STALL_LIMIT must be a whole number of seconds from 1 to " +
               std::to_string(longest_stall_limit) + ", not '" + shown(stall_limit.text) + "'");
        return exit_failure;
    }
    thread_setting threads = parse_thread_setting(std::getenv("QUILLSET_THREADS"));
    if (threads.threads < 0) {
        report("QUILLSET_THREADS must be a whole number from 1 up, not '" + shown(threads.text) +
               "'");
        return exit_failure;
    }
    to_port.stall.limit = std::chrono::seconds(stall_limit.seconds);
    to_port.stall.hook = {nullptr, &address, tell_waiting};
    // Opening may wait long (a FIFO that no program reads yet, a network
    // printer that does not answer): a signal there must still be told of.
    catch_interruptions("before anything was sent to " + port_name(address));
    opened_channel opened = open_channel(address, sys, to_port);
    if (!opened.channel)
        release_interruptions();
    if (opened.port_is_input) {
        report(port_name(address) + " is the file being printed; nothing was sent");
        return exit_failure;
    }
    if (!opened.channel) {
        report_open_failure(address, opened.failure);
        return exit_failure;
    }
    // A queue's or printer's own paper, where it names one that can be read,
    // comes before the system's; the user's --paper before both.
    if (auto paper = pwg_paper(opened.paper); paper && !line.paper_named)
        settings.paper = *paper;

    // Out before the job starts, which may take long or be interrupted. A
    // failure is told of once the job is over: a lost banner is no reason
    // not to print.
    std::string before_job = settings.point_size > 36 ? caution_message(settings.point_size) : "";
    int banner_error = write_out(before_job + banner_message(settings.input_path));

    dos_text input = dos_text_from_fd(input_file.fd, sys);
    input.stop = &stop_printing;
    printer_port port(*opened.channel);
    job_started();
    const int converters = converter_threads(settings, input_file.fd, sys, threads.threads);
    text_measures measures = converters > 1
                                 ? convert_file_on_threads(settings, input, port, {converters})
                                 : convert_file(settings, input, port);
    channel_failure port_failure = finish_port(port);
    int interruption = release_interruptions();
    // Said even when the input failed: the job that was sent is there.
    if (!port_failure.failed() && !opened.channel->receipt().empty())
        report(port_name(address) + " " + shown_safely(opened.channel->receipt()));
    // With --wrap nothing runs past but a character wider than the paper.
    if (!port_failure.failed() && interruption == 0 && !settings.wrap &&
        measures.lines_past_edge > 0)
        report(past_edge_message(settings, measures));
    if (!port_failure.failed() && interruption == 0 && measures.missing_glyphs > 0) {
        const auto missing = static_cast<std::int64_t>(measures.missing_glyphs);
        report(counted(missing, "character") + (missing == 1 ? " has" : " have") +
               " no glyph in Courier or Symbol; " + (missing == 1 ? "it prints" : "they print") +
               " as ?");
    }

    int status = exit_success;
    if (input.error != 0) {
        report("cannot read " + quoted(settings.input_path) + ": " + std::strerror(input.error));
        status = exit_failure;
    }
    if (port_failure.failed()) {
        report("printing on " + port_name(address) +
               " failed: " + shown_safely(port_failure.reason));
        if (!port_failure.hint.empty())
            report(shown_safely(port_failure.hint));
        status = exit_failure;
    }
    if (interruption != 0) {
        std::string signal = std::string("SIG") + ::sigabbrev_np(interruption);
        if (input.cut && !port_failure.failed())
            report("interrupted by " + signal + ": the job on " + port_name(address) +
                   " was cut short, and closed so that the printer prints what it got");
        else if (!port_failure.failed() && status == exit_success)
            report("interrupted by " + signal + " after the whole job reached " +
                   port_name(address));
        std::fflush(stderr);
        end_by_signal(interruption);
    }
    if (status != exit_success)
        return status;

    int out_error = write_out(closing_message(::isatty(STDOUT_FILENO) == 1));
    if (out_error == 0)
        out_error = banner_error;
    if (out_error == 0)
        return exit_success;
    // The status tells whether the job reached the printer, and it did: a
    // failure here must not have the user print it twice. The error says
    // what was lost.
    report(std::string("the job was printed, but its messages could not be written: ") +
           std::strerror(out_error));
    return exit_success;
}

}  // namespace quillset
