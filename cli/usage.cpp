/*
 * Builds the usage box as code page 437 rows and shows it with the version line and an optional
 * refusal. show_usage takes the rows from usage_box, whose text rows framed brings to one width,
 * and passes them through from_cp437 before writing. write_to goes past stdio's buffer while the
 * version line goes through it, so show_usage flushes stdout to keep the two in order.
 */
#include "cli/usage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "cli/console.h"
#include "cli/terminal.h"
#include "cli/version.h"
#include "os/system_calls.h"

namespace quillset {

namespace {

constexpr std::size_t box_width = 75;  // inside the frame

std::string framed(std::string_view text)
{
    std::string row = "\xBA";
    row += text.substr(0, box_width);
    // The min keeps the unsigned subtraction from wrapping: 80 characters are cut to 75 and get 0
    // blanks, 10 get 65.
    row.append(box_width - std::min(text.size(), box_width), ' ');
    row += "\xBA";
    return row;
}

// The screen is a courtesy, so a failure to write it is not reported.
void write_to(int fd, const std::string& text)
{
    write_all(real_system_calls(), fd, reinterpret_cast<const unsigned char*>(text.data()),
              text.size());
}

}  // namespace

std::array<std::string, 19> usage_box()
{
    const std::string border(box_width, '\xCD');
    std::array<std::string, 19> box = {
        "\xC9" + border + "\xBB",
        framed(" Quillset -- THE command-line PostScript textfile print utility."),
        framed(" (sm) Brindlewave. Shareware: try it freely, pay for it if you keep it."),
        framed(""),
        framed(" Syntax:   Quillset <filename> <LPT port num> <pointsize>"),
        framed(""),
        framed(" If you specify a point size, you must also specify the LPT port number."),
        framed(" System defaults to LPT1, so to use a serial PS device you should use the"),
        framed(" DOS MODE command to redirect output to COM ports.  Point size must be"),
        framed(" an integer.  Have fun.  Be sure and read QUILLSET.DOC in this ZIP file."),
        framed(""),
        framed(" If you find this utility useful, please send $8.00 in US currency to:"),
        framed(""),
    };
    // Rows 0 to 12 are set above. payee_address must hold exactly four lines, for rows 13 to 16,
    // so that the thanks land on 17 and the bottom border on 18, the last.
    std::size_t row = 13;
    for (std::string_view line : payee_address)
        box[row++] = framed(std::string(24, ' ') + std::string(line));
    box[row++] = framed(std::string(61, ' ') + "...thanks!");
    box[row] = "\xC8" + border + "\xBC";
    return box;
}

void show_usage(const std::string& refusal)
{
    int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        // Output still buffered must go out before the clearing, or it would appear after it.
        std::fflush(stdout);
        write_to(tty, screen_clearing_text(tty));
    }
    if (!refusal.empty())
        write_to(STDERR_FILENO, refusal);
    std::printf("\n\nVersion %s\n", version_text().c_str());
    std::fflush(stdout);

    const char* line_end = tty >= 0 ? "\r\n" : "\n";
    std::string box;
    for (const std::string& line : usage_box())
        box += from_cp437(line) + line_end;
    write_to(tty >= 0 ? tty : STDERR_FILENO, box);
    if (tty >= 0)
        ::close(tty);
    // The box tells the classic syntax only; the options are in the help.
    write_to(STDERR_FILENO, "Try 'quillset --help' for the options.\n");
}

}  // namespace quillset
