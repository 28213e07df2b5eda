// The settings of one print job, as the command line gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillset {

// How a job is framed for the port it goes to. A printer port reads a byte
// stream with no end of its own, so the job opens and closes with the
// end-of-job byte 04h. A spooler (CUPS, IPP) marks the end of a document
// itself, and detects its type from its first bytes: there the job is a
// PostScript document, "%!PS" and a line feed first and no 04h at all.
enum class job_frame { printer, document };

// How the bytes of the text are read as characters. raw sends every byte as
// it is, for the printer's own Courier encoding (a printer set up with a code
// page of its own). The run settles auto_detect from the text's first
// 64 KB (postscript/charset_choice.h); where that holds no byte above 7Fh
// the converter reads the text as UTF-8 when its first such byte begins a
// well-formed UTF-8 sequence, and as code page 437 otherwise.
enum class text_charset { auto_detect, cp437, utf_8, latin_1, raw };

// The paper the job is laid out for, in points. It sets how much of a line
// fits; the job asks the printer for it only where page_request says so.
struct paper_size {
    std::string name = "A4";
    int width = 595;
    int height = 842;
};

// One- or two-sided printing, as a job asks for it.
enum class job_sides { unasked, one_sided, two_sided_long_edge, two_sided_short_edge };

inline constexpr int most_copies = 999;

// What the job asks the printer for beyond its text: only what the user
// gave, so that a job without these options is the job it always was.
struct page_request {
    bool paper = false;  // the paper of job_settings, which --paper named
    int copies = 0;      // 1 to most_copies; 0: not asked
    job_sides sides = job_sides::unasked;

    bool asks() const { return paper || copies != 0 || sides != job_sides::unasked; }
};

// The line over each page's text: its title, a date and "Page N of M".
struct page_header {
    std::optional<std::string> title;  // the run sets the file's name where the user gave none
    std::string date;                  // as the run formats it
    std::uint64_t pages = 0;           // of the job; 0 where not known (a pipe): "Page N" alone
};

// What the command line yields; filled by the front end, read by the converter.
struct job_settings {
    std::string input_path;  // as typed; "-" is standard input
    std::string font_name = "Courier";
    std::int16_t point_size = 12;
    std::int16_t port_index = 0;  // 0 = LPT1, 1 = LPT2, 2 = LPT3
    job_frame frame = job_frame::printer;
    text_charset charset = text_charset::auto_detect;
    paper_size paper;
    bool wrap = false;       // fold lines at the last column that fits on the paper
    int tab_columns = 0;     // tab stops every this many columns; 0: the classic move
    bool landscape = false;  // the page turned: lines along the paper's length
    std::optional<page_header> header;
    bool line_numbers = false;  // each line of the text numbered at its left
    bool fold_marks = false;    // with wrap: a mark in the right margin where a line folds
    bool fit = false;           // the point size made as large as lets the widest line fit
    int columns = 1;            // pages side by side on each sheet, 1 to 4
    // Sent in the job's opening; a spooler is asked in the request instead,
    // and this is then left empty.
    page_request request;
};

// The page's width and height as the text is laid out on it: the paper's,
// or turned, its length and width; in columns, a column's share of the
// width, in whole points.
constexpr int sheet_width(const job_settings& settings)
{
    return settings.landscape ? settings.paper.height : settings.paper.width;
}
constexpr int page_width(const job_settings& settings)
{
    return sheet_width(settings) / (settings.columns > 1 ? settings.columns : 1);
}
constexpr int page_height(const job_settings& settings)
{
    return settings.landscape ? settings.paper.width : settings.paper.height;
}

}  // namespace quillset
