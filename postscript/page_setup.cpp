#include "postscript/page_setup.h"

#include <algorithm>
#include <cstddef>

#include "postscript/columns.h"
#include "postscript/font_setup.h"
#include "postscript/fragments.h"
#include "postscript/glyphs.h"
#include "postscript/utf8.h"

namespace quillset {

namespace {

// The end of text, at most keep bytes of it and whole characters, behind
// "...": a path's end names the file.
std::string end_of(std::string_view text, std::size_t keep)
{
    std::size_t from = text.size() - keep;
    while (from < text.size() && is_utf8_continuation(static_cast<unsigned char>(text[from])))
        ++from;
    return "..." + std::string(text.substr(from));
}

// The title and the date as they fit beside "Page N of M" on the header's
// line, one column apart at least: a long title (a deep path, or the
// narrow pages of several columns) keeps its end, and where even twelve
// columns of it leave no room the date goes first.
struct header_texts {
    std::string title;
    std::string date;
};
header_texts fitted_header(const job_settings& settings)
{
    const page_header& header = *settings.header;
    header_texts texts = {header.title.value_or(""), header.date};
    const std::size_t digits = header.pages == 0 ? 5 : std::to_string(header.pages).size();
    const std::size_t label = 5 + digits + (header.pages == 0 ? 0 : 4 + digits);
    const auto room = static_cast<std::size_t>(std::max<std::int64_t>(
        0, 5 * printable_width(settings) / std::max<std::int64_t>(1, settings.point_size) /
               character_units));
    const auto title_room = [&] {
        const std::size_t taken = label + 1 + (texts.date.empty() ? 0 : 2 + texts.date.size());
        return room > taken ? room - taken : 0;
    };
    constexpr std::size_t shortest_title = 12;
    if (texts.title.size() > title_room() && title_room() < shortest_title)
        texts.date.clear();
    if (texts.title.size() > title_room())
        texts.title = end_of(texts.title, std::max<std::size_t>(title_room(), 3 + 1) - 3);
    return texts;
}

bool is_ascii(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A header's text in the codes of the latin1 font: UTF-8 (a file's name, a
// date in the locale's words) by character, "?" for one latin1 lacks; any
// other bytes as they are, as Latin-1 or Windows-1252, the usual one-byte
// sets of names and locales.
std::string in_latin1(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::string codes;
    for (std::size_t at = 0; at < text.size();) {
        const utf8_char read = text.size() - at >= 4 ? decode_utf8(bytes + at) : [&] {
            unsigned char lead[4] = {};
            std::copy(bytes + at, bytes + text.size(), lead);
            return decode_utf8(lead);
        }();
        if (read.length == 0) {
            codes += text[at++];
            continue;
        }
        at += static_cast<std::size_t>(read.length);
        const auto upper =
            std::ranges::find(latin1_upper_glyphs(), read.code_point, &latin1_glyph::code_point);
        if (read.code_point < 0x80)
            codes += static_cast<char>(read.code_point);
        else if (upper != latin1_upper_glyphs().end())
            codes += static_cast<char>(0x80 + (upper - latin1_upper_glyphs().begin()));
        else
            codes += '?';
    }
    return codes;
}

// What pagetop does for a header: counts the page in pn and shows the
// title and the date from the left margin and "Page N of M" (or "Page N")
// against the right, 18 points in from the edge, on the page's top
// baseline.
std::string header_procedure(const job_settings& settings)
{
    const page_header& header = *settings.header;
    header_texts texts = fitted_header(settings);
    // Beyond ASCII the header is shown in latin1, whatever font the text is
    // in where the page starts; in ASCII, in that font, as Courier shows it.
    const bool beyond_ascii = !is_ascii(texts.title) || !is_ascii(texts.date);
    if (beyond_ascii) {
        texts.title = in_latin1(texts.title);
        texts.date = in_latin1(texts.date);
    }
    const std::string top = std::to_string(page_top(settings));
    const std::string of = header.pages == 0 ? "" : " of " + std::to_string(header.pages);
    return " /pn pn 1 add def " + std::string(beyond_ascii ? "currentfont hf setfont " : "") +
           std::to_string(3 * settings.point_size) + " " + top + " moveto " +
           string_of(texts.title) + " qshow (  ) qshow " + string_of(texts.date) +
           " qshow pn pns cvs dup stringwidth pop " + string_of("Page " + of) +
           " stringwidth pop add " + std::to_string(page_width(settings) - 18) + " exch sub " +
           top + " moveto (Page ) qshow qshow " + string_of(of) + " qshow" +
           (beyond_ascii ? " setfont" : "");
}

// Whether the header shows more than ASCII, in its own font.
bool header_beyond_ascii(const job_settings& settings)
{
    if (!settings.header)
        return false;
    const header_texts texts = fitted_header(settings);
    return !is_ascii(texts.title) || !is_ascii(texts.date);
}

// Where a job numbers its lines, PostScript counts them in ln: nl, which
// every line feed's line break calls, counts the line it starts and marks
// its number as owed (np), and the first string of a line that shows
// anything (show, over the operator, now qshow) first draws the number
// owed (nd) right-aligned in the column left of the text, where the line
// is then. So a line's number goes onto the page its text does, even where
// a form feed or a full page moves the text to the next. A line that shows
// nothing has its number drawn by the nl that ends it, where its page is
// not full (full: as a line feed fills a page, and pagetop empties it), and
// a fold's line break, which does not call nl, leaves the line's
// continuation without one. The column itself is made by pagetop, which
// moves the page's origin right by its six columns. The numbers are drawn
// in the job's Courier (lnf), whatever font the line begins in: a font of
// the system's glyphs has no digits.
std::string numbering_procedures(const job_settings& settings)
{
    fragment right;  // where the numbers end, one column short of the text
    right << fifths{12 * std::int64_t{settings.point_size}};
    return "/ln 1 def /np true def /full false def /lns 20 string def /lnf currentfont def\n\r"
           "/nd { /np false def currentfont lnf setfont currentpoint dup ln lns cvs dup "
           "stringwidth pop " +
           std::string(right.text()) +
           " exch sub 3 -1 roll moveto qshow moveto setfont } def\n\r"
           "/nl { np full not and { nd } if /ln ln 1 add def /np true def "
           "/full full y " +
           std::to_string(bottom_margin) +
           " le or def x y moveto } def\n\r"
           "/show { dup length 0 gt np and { nd } if qshow } def\n\r";
}

// fm shows the string of a line that folds, as show would, and draws a
// hooked arrow in the right margin beside it, 3 to 7 points out from the
// edge of the text's room and 0.6 of the point size high: the line goes
// on on the next.
std::string fold_mark_procedure(const job_settings& settings)
{
    fragment right;  // the room's edge, less the number column the origin moved by
    right << fifths{5 * (std::int64_t{page_width(settings)} - 18) -
                    (settings.line_numbers ? 18 * std::int64_t{settings.point_size} : 0)};
    fragment high;
    high << fifths{3 * std::int64_t{settings.point_size}};
    return "/fm { show gsave 0.6 setlinewidth " + std::string(right.text()) + " 7 add y " +
           std::string(high.text()) + " add moveto 0 " + std::string(high.text()) +
           " 0.75 mul neg rlineto -4 0 rlineto 1.5 1.5 rlineto -1.5 -1.5 rmoveto 1.5 -1.5 "
           "rlineto stroke grestore } def\n\r";
}

}  // namespace

std::string page_setup(const job_settings& settings)
{
    std::string marks = settings.wrap && settings.fold_marks ? fold_mark_procedure(settings) : "";
    if (!lays_out_pages(settings))
        return marks;
    std::string procedure = "/pagetop {";
    // Turned a quarter counterclockwise about the paper's lower left corner
    // and moved back onto it: the text runs up the sheet, and each page,
    // which showpage sets upright again, turns its own.
    std::string counters = "/qshow /show load def\n\r";
    // In columns, showpage ends a sheet only after its last column: pagetop
    // sets the page upright itself, and moves it to its column.
    if (settings.columns > 1)
        procedure += " initgraphics";
    if (settings.landscape)
        procedure += " 90 rotate 0 -" + std::to_string(settings.paper.width) + " translate";
    if (settings.columns > 1) {
        counters += "/col 0 def /qshowpage /showpage load def\n\r/showpage { /col col 1 add def "
                    "col " +
                    std::to_string(settings.columns) + " ge { qshowpage /col 0 def } if } def\n\r";
        procedure += " col " + std::to_string(page_width(settings)) +
                     " mul 0 translate col 0 gt { gsave 0.4 setlinewidth 0 " +
                     std::to_string(bottom_margin - 18) + " moveto 0 " +
                     std::to_string(page_height(settings) - 18) + " lineto stroke grestore } if";
    }
    if (settings.header) {
        procedure += header_procedure(settings);
        counters += "/pn 0 def /pns 20 string def\n\r";
        if (header_beyond_ascii(settings)) {
            counters += latin1_font_program();
            counters += "/hf /";
            counters += font_name(shown_font::latin1);
            counters += " findfont " + std::to_string(settings.point_size) + " scalefont def\n\r";
        }
    }
    if (settings.line_numbers) {
        fragment column;
        column << fifths{18 * std::int64_t{settings.point_size}};
        procedure += " /full false def " + std::string(column.text()) + " 0 translate";
        counters += numbering_procedures(settings);
    }
    return counters + procedure + " } def\n\r" + marks;
}

}  // namespace quillset
