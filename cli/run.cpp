#include "cli/run.h"

#include <fcntl.h>
#include <poll.h>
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
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/help.h"
#include "cli/interruption.h"
#include "cli/paper.h"
#include "cli/usage.h"
#include "cli/version.h"
#include "postscript/bidi_library.h"
#include "postscript/charset_choice.h"
#include "postscript/columns.h"
#include "postscript/converter.h"
#include "postscript/dos_text.h"
#include "postscript/glyph_deck.h"
#include "postscript/glyph_sources.h"
#include "postscript/job_deck.h"
#include "postscript/page_count.h"
#include "postscript/system_fonts.h"
#include "postscript/threaded_converter.h"
#include "postscript/utf8.h"
#include "printer/output_channel.h"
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

// The file as a sentence about it names it, unquoted: "notes.txt changed
// while it was printed".
std::string named(const std::string& path) { return path == "-" ? "standard input" : shown(path); }

// A port's value, or the words of a channel, which may be a printer's or a
// scheduler's, as the user is shown them: escaped, and without passwords.
std::string shown_safely(const std::string& text) { return shown(without_passwords(text)); }

// The port as messages name it: "LPT1 (/dev/lp0)", "office (cups:office)"
// for -P office; a value that names itself ("-P /dev/usb/lp0") is named
// once, as is the file -o names, or "standard output".
std::string port_name(const port_address& address)
{
    if (address.output)
        return shown(address.name);
    if (address.name == address.target)
        return shown_safely(address.target);
    return shown(address.name) + " (" + shown_safely(address.target) + ")";
}

// Whether the job at address is made into a PDF.
bool makes_pdf(const port_address& address) { return address.output && names_pdf(address.target); }

// What a message on a port that cannot be opened begins with: "cannot open
// LPT1 (/dev/lp0)", or for a PDF "cannot make notes.pdf".
std::string cannot_open(const port_address& address)
{
    return (makes_pdf(address) ? "cannot make " : "cannot open ") + port_name(address);
}

// What a message on a job that failed on its way begins with: "printing on
// LPT1 (/dev/lp0) failed", or for a PDF "cannot make notes.pdf".
std::string printing_failed(const port_address& address)
{
    return makes_pdf(address) ? "cannot make " + port_name(address)
                              : "printing on " + port_name(address) + " failed";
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
    report(cannot_open(address) + ": " + shown_safely(failure.reason));
    if (!failure.hint.empty())
        report(shown_safely(failure.hint));
    else if (address.output)
        return;
    else if (failure.error == EACCES && address.target.starts_with("/dev/"))
        report("printer devices belong to the group lp: add yourself to it "
               "(sudo adduser $USER lp) and log in again");
    else if (address.named)
        report("give -P a CUPS queue's name, a device, a file or socket://HOST[:PORT] to print "
               "elsewhere");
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

// Writes text on stream at once; returns 0, or the errno of the write that
// failed.
int write_to(std::FILE* stream, const std::string& text)
{
    std::size_t written = std::fwrite(text.data(), 1, text.size(), stream);
    return std::fflush(stream) == 0 && written == text.size() ? 0 : errno;
}

int write_out(const std::string& text) { return write_to(stdout, text); }

// "1 line", "12 lines".
std::string counted(std::int64_t count, const std::string& thing)
{
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// The paper as the lines run along it: turned, its length is their width.
paper_size laid_out_paper(const job_settings& settings)
{
    return {settings.paper.name, page_width(settings), page_height(settings)};
}

// The ways of printing that would fit the widest line on the page: a
// smaller point size, where that is still legible (6 points up); --fit,
// which settles the size itself, for a file it can read twice; the paper
// turned, where the line fits along its length at this size; and folding,
// which always fits.
std::string fitting_ways(const job_settings& settings, const text_measures& measures)
{
    const int fitting = fitting_point_size(laid_out_paper(settings),
                                           measures.widest_units + number_units(settings));
    std::vector<std::string> options;
    if (!settings.fit && settings.input_path != "-" && fitting >= 5)
        options.emplace_back("--fit");
    job_settings turned = settings;
    turned.landscape = true;
    if (!settings.landscape && measures.widest_units <= widest_fitting_units(turned))
        options.emplace_back("--landscape");
    options.emplace_back("--wrap");
    std::string ways = "print";
    if (fitting >= 6)
        ways += " at " + counted(fitting, "point") + ", or";
    ways += " with ";
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (i > 0)
            ways += i + 1 == options.size() ? " or " : ", ";
        ways += options[i];
    }
    return ways;
}

// How many lines ran past the paper's right edge, and how they would fit.
std::string past_edge_message(const job_settings& settings, const text_measures& measures)
{
    const auto lines = static_cast<std::int64_t>(measures.lines_past_edge);
    return counted(lines, "line") + (lines == 1 ? " runs" : " run") + " past the right edge of " +
           shown(settings.paper.name) + " paper at " + counted(settings.point_size, "point") +
           " (the widest has " + counted(columns_of(measures.widest_units), "column") + "; " +
           std::to_string(columns_that_fit(settings)) +
           " fit): " + fitting_ways(settings, measures);
}

// "U+1F600": a character as its code is written.
std::string code_point_name(char32_t code_point)
{
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
    return name;
}

// How many bytes of a UTF-8 text are part of no character, and how they
// print.
std::string stray_byte_message(const job_settings& settings, const text_measures& measures)
{
    const auto stray = static_cast<std::int64_t>(measures.stray_bytes);
    const bool one = stray == 1;
    return counted(stray, "byte") + " of " + named(settings.input_path) +
           (one ? " is not UTF-8; it prints as a Windows-1252 character"
                : " are not UTF-8; they print as Windows-1252 characters");
}

// How many characters print as "?" for want of a glyph, and what would give
// them one: a package of fonts that has the first, where the system has no
// face for it; where it has one, the deck was full.
std::vector<std::string> missing_glyph_messages(const text_measures& measures)
{
    const auto missing = static_cast<std::int64_t>(measures.missing_glyphs);
    const bool one = missing == 1;
    std::vector<std::string> lines = {counted(missing, "character") + (one ? " has" : " have") +
                                      " no glyph in any font here (" + (one ? "" : "the first: ") +
                                      code_point_name(measures.first_missing) + "); " +
                                      (one ? "it prints" : "they print") + " as ?"};
    const system_glyph glyph =
        find_glyph(measures.first_missing, std::max(1, extra_columns(measures.first_missing)));
    const std::string_view package = font_package_for(measures.first_missing);
    if (glyph.status == system_glyph_status::no_font && !package.empty())
        lines.push_back("installing " + std::string(package) + " would give " +
                        (one ? "it a glyph" : "them glyphs"));
    else if (glyph.status == system_glyph_status::no_libraries)
        lines.push_back("cannot read the system's fonts: " + glyph.why);
    else if (glyph.status == system_glyph_status::found)
        lines.push_back("a job shows at most " +
                        std::to_string(glyph_deck{}.max_fonts * deck_font_size) +
                        " different characters beyond its two 8-bit fonts; the rest print as ?");
    return lines;
}

// Why the lines that hold right-to-left characters print in the order they
// are stored, and what would set them right to left.
std::string unordered_lines_message(const text_measures& measures)
{
    std::string why;
    load_bidi_library(why);
    const auto lines = static_cast<std::int64_t>(measures.unordered_lines);
    const bool one = lines == 1;
    return why + "; " + counted(lines, "right-to-left line") + (one ? " prints" : " print") +
           " in stored order (installing " + fribidi_package + " would set " +
           (one ? "it" : "them") + " right to left)";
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

namespace {

// Makes the process fit to run in: descriptors 0, 1 and 2 open, the user's
// character set and language, and no signal for a failed write. Returns
// whether standard input was closed.
bool set_up_process(const system_calls& sys)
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
    return input_closed;
}

// Writes text, the help or the version that what names, on standard output,
// or says why it could not; returns the exit status.
int write_answer(const std::string& text, const std::string& what)
{
    if (int error = write_out(text); error != 0) {
        report("cannot write the " + what + " on standard output: " + std::strerror(error));
        return exit_failure;
    }
    return exit_success;
}

// Answers a command line that asks for no print: the usage screen, with the
// refusal if there was one, the help or the version. Returns the exit status.
int answer_without_printing(const command_line& line)
{
    if (line.asked == request::help)
        return write_answer(help_text(), "help");
    if (line.asked == request::version)
        return write_answer("Quillset version " + version_text() + "\n", "version");
    show_usage(line.refusal.empty() ? "" : "quillset: " + line.refusal + "\n");
    return exit_usage;
}

// Opens the file to print, or says why it cannot; returns the descriptor,
// or -1. A closed standard input is refused: /dev/null in its place would
// print an empty page, as if all were well.
int open_the_input(const std::string& path, bool input_closed, const system_calls& sys)
{
    if (path == "-" && input_closed) {
        report("cannot read " + quoted(path) + ": it is closed");
        return -1;
    }
    int fd = open_input(path, sys);
    if (fd < 0)
        report("cannot open " + quoted(path) + ": " + std::strerror(errno));
    return fd;
}

// What the environment sets for the run beyond the ports.
struct environment_settings {
    int stall_seconds;  // QUILLSET_STALL_LIMIT
    int threads;        // QUILLSET_THREADS; 0: as many as pay
};

// Reads QUILLSET_STALL_LIMIT and QUILLSET_THREADS, or says which one is
// refused and returns nothing.
std::optional<environment_settings> read_environment_settings()
{
    stall_limit_setting stall_limit = parse_stall_limit(std::getenv("QUILLSET_STALL_LIMIT"));
    if (stall_limit.seconds == 0) {
        report("QUILLSET_STALL_LIMIT must be a whole number of seconds from 1 to " +
               std::to_string(longest_stall_limit) + ", not '" + shown(stall_limit.text) + "'");
        return std::nullopt;
    }
    thread_setting threads = parse_thread_setting(std::getenv("QUILLSET_THREADS"));
    if (threads.threads < 0) {
        report("QUILLSET_THREADS must be a whole number from 1 up, not '" + shown(threads.text) +
               "'");
        return std::nullopt;
    }
    return environment_settings{stall_limit.seconds, threads.threads};
}

// Reads input up to its first character, which stays there for the
// converter; returns whether it has none: it ends, or a Ctrl-Z comes,
// before any byte but a CR, which is dropped in any case. A read that fails
// is no sign of an empty text: the job goes ahead as before, and the failure
// is told of once it is over.
bool has_no_text(dos_text& input)
{
    for (;;) {
        std::span<const unsigned char> bytes = buffered_bytes(input);
        std::size_t returns = 0;
        while (returns < bytes.size() && bytes[returns] == 0x0D)
            ++returns;
        take_bytes(input, returns);
        if (returns < bytes.size())
            return bytes[returns] == 0x1A;
        if (!refill(input))
            return input.error == 0;
    }
}

// Says so where the text of input has nothing to print, and returns true:
// then no port is opened, so that neither a printer wastes a sheet on a
// blank page nor a file port loses the job it holds. The wait for the first
// text of a pipe or a terminal may be long, and a signal there is told of.
bool nothing_to_print(dos_text& input, const std::string& input_path)
{
    catch_interruptions("while waiting for the text; nothing was sent");
    const bool empty = has_no_text(input);
    release_interruptions();
    if (empty)
        report(named(input_path) + " is empty; nothing was printed");
    return empty;
}

// What the channel to address is told as it opens: the file it must not
// write over, the job's name, the stall limit, whose notices name address,
// whether to ask the spooler for its paper, and what to ask it for the job.
channel_settings port_settings(const job_settings& settings, int input_fd, const command_line& line,
                               const environment_settings& environment, port_address& address,
                               const system_calls& sys)
{
    channel_settings to_port = {identity_of(input_fd, sys),
                                {},
                                job_name(settings.input_path),
                                !line.paper,
                                line.attributes};
    to_port.stall.limit = std::chrono::seconds(environment.stall_seconds);
    to_port.stall.hook = {nullptr, &address, tell_waiting};
    return to_port;
}

void report_port_is_input(const port_address& address)
{
    report(port_name(address) + " is the file being printed; nothing was sent");
}

// Says so where the port at address leads to the file being printed, as far
// as can be told before it is opened, and returns true. Told before the text
// is read, so that a pipe that is both keeps all of its text.
bool refused_as_input(const port_address& address, const channel_settings& to_port,
                      const system_calls& sys)
{
    if (!leads_to_input(address, to_port.input, sys))
        return false;
    report_port_is_input(address);
    return true;
}

// Opens the channel to address, or says why it cannot; a channel is null on
// failure. Signals are caught from here on, and told of, until the job is
// over. A PDF is made on paper.
opened_channel open_port(const port_address& address, const channel_settings& to_port,
                         const paper_size& paper, const system_calls& sys)
{
    // Opening may wait long (a FIFO that no program reads yet, a network
    // printer that does not answer): a signal there must still be told of.
    catch_interruptions("before anything was sent to " + port_name(address));
    opened_channel opened =
        address.output ? open_output_channel(address.target, to_port.input,
                                             {paper.width, paper.height}, to_port.stall, sys)
                       : open_channel(address, sys, to_port);
    for (const std::string& note : opened.notes)
        report(shown_safely(note));
    if (!opened.channel)
        release_interruptions();
    if (opened.port_is_input)
        report_port_is_input(address);
    else if (!opened.channel)
        report_open_failure(address, opened.failure);
    return opened;
}

// Where the job goes: the file -o names, else the printer -P names, else the
// port.
port_address where_the_job_goes(const command_line& line)
{
    if (!line.output.empty()) {
        const bool out = line.output == "-";
        return {out ? "standard output" : line.output, line.output, true, false, true};
    }
    if (!line.printer.empty())
        return address_of_printer(line.printer);
    return address_of_port(line.settings.port_index);
}

// Settles the paper the job is laid out for: the user's --paper, else the
// queue's or printer's own (port_paper) where it names one that can be read,
// else the system's.
void settle_paper(job_settings& settings, const command_line& line, const std::string& port_paper)
{
    paper_choice choice = settled_paper(line.paper, port_paper);
    if (!choice.notice.empty())
        report(choice.notice);
    settings.paper = choice.paper;
}

// Writes the caution, above 36 points, and the banner on console; quiet
// (-q), only the caution, which is a warning, and so on standard error with
// the others.
// Out before the job starts, which may take long or be interrupted. Returns
// 0, or the errno of the write that failed: a lost banner is no reason not
// to print, and is told of once the job is over.
int write_before_job(const job_settings& settings, bool quiet, std::FILE* console)
{
    std::string before_job = settings.point_size > 36 ? caution_message(settings.point_size) : "";
    if (quiet) {
        write_to(stderr, before_job);
        return 0;
    }
    return write_to(console, before_job + banner_message(settings.input_path));
}

// How the job went: what the text measured, how the input and the port
// ended, and the signal that came meanwhile.
struct job_outcome {
    text_measures measures;
    int input_error = 0;                // errno of the read that failed, or 0
    bool input_cut = false;             // the text was ended early by a signal
    std::uint64_t changed_on_page = 0;  // the page the job was cut at as the file changed, or 0
    channel_failure port_failure;
    int interruption = 0;    // the signal that came while the job was sent, or 0
    charset_choice charset;  // what --charset=auto read the text as
    // Where a Ctrl-Z ended the text with bytes behind it: its offset in the
    // file.
    std::optional<std::uint64_t> ctrl_z_before_more;
};

// The memory of the threads that convert the file at input_fd, where they
// pay and it can be had; none for one thread.
thread_memory memory_for_threads(const job_settings& settings, int input_fd,
                                 const environment_settings& environment, const system_calls& sys)
{
    const int converters = converter_threads(settings, input_fd, sys, environment.threads);
    return converters > 1 ? reserve_thread_memory(converters) : thread_memory{};
}

// Whether bytes follow the Ctrl-Z that ended the text of input, looked for
// cheaply: a regular file's size, else the bytes read behind it, else a
// byte that a pipe or terminal has ready at once.
bool bytes_follow_ctrl_z(const dos_text& input, const system_calls& sys)
{
    const std::uint64_t after = input.ctrl_z_at + 1;
    struct stat status = {};
    if (sys.fstat(input.fd, &status) == 0 && S_ISREG(status.st_mode))
        return static_cast<std::uint64_t>(status.st_size) > after;
    if (input.offset > after)
        return true;
    pollfd ready = {input.fd, POLLIN, 0};
    unsigned char byte = 0;
    return sys.poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0 &&
           read_retrying(sys, input.fd, &byte, 1) == 1;
}

// Fills in the header's title, where --header gave none, and date: the
// file's name and its time of change, or for standard input a pipe's time
// now, in the user's form of the date and time (LC_TIME).
void settle_header(job_settings& settings, int input_fd, const system_calls& sys)
{
    if (!settings.header)
        return;
    std::setlocale(LC_TIME, "");
    page_header& header = *settings.header;
    if (!header.title)
        header.title = settings.input_path == "-" ? "standard input" : settings.input_path;
    struct stat status = {};
    std::time_t when = std::time(nullptr);
    if (sys.fstat(input_fd, &status) == 0 && S_ISREG(status.st_mode))
        when = status.st_mtime;
    std::tm local = {};
    char date[256] = {};
    if (::localtime_r(&when, &local) != nullptr)
        std::strftime(date, sizeof date, "%c", &local);
    header.date = date;
}

// Whether --fit can read the input twice: a named regular file; else it
// says why not.
bool fits_the_input(const job_settings& settings, int input_fd, const system_calls& sys)
{
    if (!settings.fit)
        return true;
    struct stat status = {};
    if (settings.input_path != "-" && sys.fstat(input_fd, &status) == 0 && S_ISREG(status.st_mode))
        return true;
    report(
        "--fit reads the text twice, which " +
        (settings.input_path == "-" ? std::string("standard input") : quoted(settings.input_path)) +
        " cannot be: give a regular file");
    return false;
}

// --fit: the largest whole point size from 5 up to the one asked at which
// the widest line of the file fits on the page, from a first pass over the
// file by position; the size asked where every line fits, or where the
// file cannot be read (the job then says why).
void fit_point_size(job_settings& settings, int input_fd, const system_calls& sys)
{
    if (!settings.fit || settings.point_size <= 5)
        return;
    job_settings measured = settings;
    measured.wrap = false;
    measured.header.reset();
    // The reading settled as the job settles it, which decides how many
    // columns a UTF-8 text's bytes take.
    if (measured.charset == text_charset::auto_detect) {
        std::vector<unsigned char> window(charset_window_bytes);
        const ssize_t got = pread_retrying(sys, input_fd, window.data(), window.size(), 0);
        if (got > 0) {
            const auto size = static_cast<std::size_t>(got);
            const charset_choice choice =
                choose_charset(std::span(window).first(size), size == window.size());
            if (choice.charset != text_charset::auto_detect)
                measured.charset = choice.charset;
        }
    }
    dos_text text = dos_text_from_part(input_fd, 0, to_end_of_file, sys);
    const job_extent extent = measure_job(measured, text);
    if (text.error != 0 || extent.measures.lines_past_edge == 0)
        return;
    const int fitting = fitting_point_size(laid_out_paper(settings),
                                           extent.measures.widest_units + number_units(settings));
    settings.point_size =
        static_cast<std::int16_t>(std::clamp(fitting, 5, static_cast<int>(settings.point_size)));
}

// The pages of the job of a named regular file, for its header's "Page N
// of M", read a first time by position from its start; 0 (none known) for
// standard input, a pipe, or a file that cannot be read through.
std::uint64_t pages_ahead(const job_settings& settings, int input_fd, const system_calls& sys)
{
    struct stat status = {};
    if (settings.input_path == "-" || sys.fstat(input_fd, &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    dos_text text = dos_text_from_part(input_fd, 0, to_end_of_file, sys);
    text.stop = &stop_printing;
    return count_pages(settings, text);
}

// Converts the text of input into a job on channel, on the threads that
// memory serves, finishes the port and gives the signals back. An auto
// charset is settled first, from the text's start, for the whole job.
job_outcome convert(const job_settings& settings, dos_text& input, port_channel& channel,
                    thread_memory& memory, const system_calls& sys)
{
    input.stop = &stop_printing;
    // Started before the text is held ahead: a signal while a pipe is
    // waited on cuts the job where the text was, as it would later.
    job_started();
    job_outcome outcome;
    job_settings settled = settings;
    if (settings.charset == text_charset::auto_detect) {
        outcome.charset = choose_charset_ahead(input);
        if (outcome.charset.charset != text_charset::auto_detect)
            settled.charset = outcome.charset.charset;
    }
    // Counted with the reading settled, which may fold lines otherwise.
    if (settled.header)
        settled.header->pages = pages_ahead(settled, input.fd, sys);
    printer_port port(channel);
    outcome.measures = convert_watched_file(settled, input, port, memory);
    if (input.ctrl_z && !input.cut && input.changed_on_page == 0 && bytes_follow_ctrl_z(input, sys))
        outcome.ctrl_z_before_more = input.ctrl_z_at;
    outcome.port_failure = finish_port(port);
    outcome.interruption = release_interruptions();
    outcome.input_error = input.error;
    outcome.input_cut = input.cut;
    outcome.changed_on_page = input.changed_on_page;
    return outcome;
}

// A count as a sentence gives it, its thousands set apart: "4,120".
std::string with_thousands(std::uint64_t count)
{
    // Built from the right, a digit at a time: GCC 12 at -O3 warns wrongly
    // of overlapping copies in a string's insert.
    std::string digits;
    for (int place = 0; place == 0 || count > 0; ++place, count /= 10) {
        if (place > 0 && place % 3 == 0)
            digits += ',';
        digits += static_cast<char>('0' + count % 10);
    }
    return {digits.rbegin(), digits.rend()};
}

// A character set as the user is told of it, and as --charset names it.
struct charset_words {
    const char* name;
    const char* option;
};

charset_words words_for(text_charset charset)
{
    switch (charset) {
    case text_charset::latin_1: return {"Latin-1", "latin-1"};
    case text_charset::utf_8: return {"UTF-8", "utf-8"};
    default: return {"code page 437", "cp437"};
    }
}

// Says what --charset=auto read the text as, where that was a guess
// between readings that both fit: Latin-1, or code page 437 for a text that
// another set reads too. Nothing for UTF-8 or ASCII.
void report_reading(const job_settings& settings, const charset_choice& choice)
{
    if (choice.charset == text_charset::auto_detect || choice.charset == text_charset::utf_8 ||
        choice.also_fits == text_charset::auto_detect)
        return;
    const charset_words chosen = words_for(choice.charset);
    const charset_words other = words_for(choice.also_fits);
    report(named(settings.input_path) + " was read as " + chosen.name +
           "; --charset=" + other.option + " reads it as " + other.name);
}

// Tells what the job that reached the port gave: the spooler's receipt, the
// reading of the text, a Ctrl-Z that ended it early, the lines that ran
// past the edge and the characters without a glyph.
void report_after_job(const job_settings& settings, const port_address& address,
                      const port_channel& channel, const job_outcome& outcome)
{
    if (outcome.port_failure.failed())
        return;
    // Said even when the input failed: the job that was sent is there.
    if (!channel.receipt().empty())
        report(port_name(address) + " " + shown_safely(channel.receipt()));
    if (outcome.interruption != 0)
        return;
    report_reading(settings, outcome.charset);
    if (outcome.ctrl_z_before_more)
        report("the text ends at the Ctrl-Z at byte " +
               with_thousands(*outcome.ctrl_z_before_more) + "; what follows it was not printed");
    // With --wrap nothing runs past but a character wider than the paper.
    if (!settings.wrap && outcome.measures.lines_past_edge > 0)
        report(past_edge_message(settings, outcome.measures));
    if (outcome.measures.missing_glyphs > 0)
        for (const std::string& line : missing_glyph_messages(outcome.measures))
            report(line);
    if (outcome.measures.stray_bytes > 0)
        report(stray_byte_message(settings, outcome.measures));
    if (outcome.measures.unordered_lines > 0)
        report(unordered_lines_message(outcome.measures));
}

// Tells of a failed read of the input and a failed port; returns the exit
// status they give.
int report_failures(const job_settings& settings, const port_address& address,
                    const job_outcome& outcome)
{
    int status = exit_success;
    if (outcome.input_error != 0) {
        report("cannot read " + quoted(settings.input_path) + ": " +
               std::strerror(outcome.input_error));
        status = exit_failure;
    }
    if (outcome.changed_on_page != 0) {
        report(named(settings.input_path) +
               " changed while it was printed; the job was cut short at page " +
               std::to_string(outcome.changed_on_page));
        status = exit_failure;
    }
    if (outcome.port_failure.failed()) {
        report(printing_failed(address) + ": " + shown_safely(outcome.port_failure.reason));
        if (!outcome.port_failure.hint.empty())
            report(shown_safely(outcome.port_failure.hint));
        status = exit_failure;
    }
    return status;
}

// Tells what the signal that came while the job was sent left on the
// printer, where a failure told already does not say it; status is what the
// failures gave.
void report_interruption(const port_address& address, const job_outcome& outcome, int status)
{
    std::string signal = std::string("SIG") + ::sigabbrev_np(outcome.interruption);
    if (outcome.input_cut && !outcome.port_failure.failed())
        report("interrupted by " + signal + ": the job on " + port_name(address) +
               " was cut short, and closed so that the printer prints what it got");
    else if (!outcome.port_failure.failed() && status == exit_success)
        report("interrupted by " + signal + " after the whole job reached " + port_name(address));
    // Out before the signal ends the run.
    std::fflush(stderr);
}

// Writes the thanks on console, and says so where they or the banner
// (banner_error, an errno or 0) could not be written.
void write_closing_message(int banner_error, std::FILE* console)
{
    int out_error = write_to(console, closing_message(::isatty(::fileno(console)) == 1));
    if (out_error == 0)
        out_error = banner_error;
    if (out_error != 0)
        report(std::string("the job was printed, but its messages could not be written: ") +
               std::strerror(out_error));
}

}  // namespace

int run(int argc, char** argv, const system_calls& sys)
{
    const bool input_closed = set_up_process(sys);
    command_line line = parse_command_line(argc, argv);
    if (line.asked != request::print)
        return answer_without_printing(line);
    job_settings& settings = line.settings;

    const input_file input = {open_the_input(settings.input_path, input_closed, sys), sys};
    if (input.fd < 0)
        return exit_failure;
    if (!fits_the_input(settings, input.fd, sys))
        return exit_usage;
    port_address address = where_the_job_goes(line);
    // A spooler and Ghostscript take the job as a document.
    if ((!address.output && spooled(address)) || makes_pdf(address))
        settings.frame = job_frame::document;
    // A spooler is asked for the paper, copies and sides in its request,
    // which it follows whatever printer it drives; the job asks for nothing.
    if (!address.output && spooled(address))
        settings.request = {};
    const std::optional<environment_settings> environment = read_environment_settings();
    if (!environment)
        return exit_failure;
    // Had before the port opens, which empties a file: a run that fails
    // for memory leaves it as it was, and one that lacks it uses one thread.
    thread_memory memory = memory_for_threads(settings, input.fd, *environment, sys);
    const channel_settings to_port =
        port_settings(settings, input.fd, line, *environment, address, sys);
    if (refused_as_input(address, to_port, sys))
        return exit_failure;
    dos_text text = dos_text_from_fd(input.fd, sys);
    if (nothing_to_print(text, settings.input_path))
        return exit_success;
    // An output has no paper of its own to ask for, and a PDF is made on
    // the job's.
    if (address.output)
        settle_paper(settings, line, "");
    opened_channel opened = open_port(address, to_port, settings.paper, sys);
    if (!opened.channel)
        return exit_failure;
    if (!address.output)
        settle_paper(settings, line, opened.paper);
    settle_header(settings, input.fd, sys);
    fit_point_size(settings, input.fd, sys);

    // Where standard output carries the job, the banner and the thanks go
    // with the other messages.
    std::FILE* const console = address.output && address.target == "-" ? stderr : stdout;
    const int banner_error = write_before_job(settings, line.quiet, console);
    const job_outcome outcome = convert(settings, text, *opened.channel, memory, sys);
    report_after_job(settings, address, *opened.channel, outcome);
    const int status = report_failures(settings, address, outcome);
    if (outcome.interruption != 0) {
        report_interruption(address, outcome, status);
        end_by_signal(outcome.interruption);
    }
    if (status != exit_success)
        return status;
    if (!line.quiet)
        write_closing_message(banner_error, console);
    // The status tells whether the job reached the printer, and it did: a
    // lost message must not have the user print it twice.
    return exit_success;
}

}  // namespace quillset
