/*
 * Holds the program's usage text as one constant block and hands it out as a string; it takes no
 * input, keeps no state and leaves the writing to the caller. Nothing in the text is computed from
 * the rest of the program, so the defaults, ranges and names it states are second copies of values
 * kept in code. The default of 12 points, for instance, is also the initial point_size in
 * job_settings, and a change to one has to be made in the other.
 */
#include "cli/help.h"

namespace quillset {

// Each call builds a new string that the caller owns; this needs memory, so std::bad_alloc, the
// type main catches, can come out of it. The text counts ports from 1 but job_settings::port_index
// from 0, so PORT 2 is index 1 there. The order told under --paper is the one settled_paper and
// system_paper follow, and the exit statuses at the end are the values of exit_status.
std::string help_text()
{
    // In a raw literal each line break, blank and backslash is kept as typed, and a source comment
    // put inside would become part of the help. The text starts right after the opening
    // parenthesis so that no empty line comes first, and the closing one stands on a line of its
    // own so that the last line still ends in LF. A closing parenthesis directly followed by a
    // double quote would end the literal early.
    return R"(Usage: quillset [OPTION]... FILE [PORT [POINTSIZE]]
Print FILE, a DOS text file, as a PostScript job set in Courier on printer
port LPT1, LPT2 or LPT3. PORT is 1, 2 or 3 (1 if left out); POINTSIZE is a
whole number from 1 to 32767 (12 if left out), given only after a PORT.
A FILE of - reads standard input.

Options go before FILE, and -- ends them: a file named --x is given as -- --x.
A value follows its option after = or as the next word: --tab=4 or --tab 4;
after a letter, joined on or as the next word: -Poffice or -P office.
  --charset=SET  how the file's bytes are read as characters; SET in either
                 case, auto if left out:
                   auto     UTF-8 if every byte above 7Fh in the first 64 KB
                            is part of a well-formed UTF-8 character, else
                            code page 437 or Latin-1, whichever fits them
                   cp437    code page 437
                   utf-8    UTF-8; utf8 is taken too
                   latin-1  ISO 8859-1; latin1 is taken too
                   raw      every byte as it is, in the printer's own encoding
  --paper=NAME   the paper used to see what fits, and asked of the printer:
                 a4 or letter, in either case; if left out, nothing is asked,
                 and the queue's or printer's paper, else the system's as
                 PAPERSIZE or /etc/papersize names it, else A4 is used
  --copies=N, -# N  ask the printer for N copies, N from 1 to 999
  --sides=SIDES  ask the printer for one-sided or two-sided printing: one,
                 long (bound at the long edge) or short (at the short edge)
  --wrap         fold each line at the last column that fits on the paper
  --fold-marks   fold as --wrap does, and mark each line that goes on with a
                 small hooked arrow in the right margin
  --fit          print at the largest whole point size from 5 up to POINTSIZE
                 at which the widest line fits; FILE is read twice, so it
                 must be a regular file, not standard input
  --columns=N    set N pages, 1 to 4, side by side on each sheet, with a thin
                 rule between them; -2 is --columns=2
  --tab=N        tab stops every N columns, N from 1 to 80: a tab moves to the
                 next stop and shows no blank of its own (without --tab, a tab
                 moves right by 5 times the point size and shows one blank)
  -r, --landscape  turn the page: the lines run along the paper's length,
                 and the paper's width holds the lines of a page
  -G, --header[=TEXT]  head each page with a line: TEXT, or else the file's
                 name, the time the file was changed in the locale's form
                 (LC_TIME), and "Page N of M" (for standard input "Page N")
  -C, --line-numbers  number each line of the file at its left, in a column
                 of six that the lines' width counts; a folded line's
                 continuations have no number
  -q, --quiet    leave out the banner and the thanks; warnings and errors
                 still show, on standard error
  -P, --printer=NAME  print on NAME in place of PORT's printer: a bare NAME
                 (no / or :) is that CUPS queue, anything else a value such
                 as a port's variable takes (see below)
  -o, --output=FILE  write the job to FILE, created or truncated, in place of
                 a printer; - is standard output, and the messages then go
                 to standard error; a FILE ending in .pdf gets a PDF, made
                 by Ghostscript (gs)
  -h, --help     show this help and exit
  --version      show the version and exit

Each port leads where its variable says: LPT1 to QUILLSET_LPT1, LPT2 to
QUILLSET_LPT2, LPT3 to QUILLSET_LPT3; unset or empty, to /dev/lp0, /dev/lp1
and /dev/lp2. A value is, for example:
  /dev/usb/lp0                    a device (here the first USB printer)
  job.ps                          a file, created or truncated
  socket://printer.local:9100     a network printer's raw port (9100 if left
                                  out; an IPv6 address in brackets)
  cups:  or  cups:office          the default CUPS queue, or the queue office
  ipp://printer.local/ipp/print   an IPP printer (ipps:// over TLS)
as in: QUILLSET_LPT2=cups:office quillset notes.txt 2

QUILLSET_STALL_LIMIT: how many seconds, 1 to 86400, a printer may show no
progress (read or acknowledge nothing) before the job is given up on; 600 if
unset or empty.
QUILLSET_THREADS: how many threads convert a regular file of 4 MB or more
(at most 8); as many as the cores if unset or empty, 1 for one thread.

A FILE with no text before its end or its Ctrl-Z prints nothing, and says so.

Exit status: 0 printed, 1 the file or the port failed, 2 the command line was
refused. The manual tells the rest: man quillset
)";
}

}  // namespace quillset
