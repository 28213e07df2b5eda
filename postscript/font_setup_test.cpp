// The font program run by Ghostscript in jobs laid out as the converter lays
// them out: Courier first, x and y defined, the text from x y, lines one
// point size apart, the program inserted where the first 8-bit byte comes.
#include "postscript/font_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/grey_page.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"

namespace quillset {
namespace {

using testing::run_program;
using testing::temp_dir;

bool have_ghostscript()
{
    return !std::string(QUILLSET_GHOSTSCRIPT).empty() &&
           !std::string(QUILLSET_GHOSTSCRIPT).ends_with("NOTFOUND");
}

std::string octal(unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\%03o", byte);
    return text;
}

// Bytes as they go into a job's string: 8-bit and control bytes escaped.
std::string escaped(std::string_view bytes)
{
    std::string text;
    for (unsigned char c : bytes)
        text += c < 0x20 || c > 0x7E || c == '(' || c == ')' || c == '\\' ? octal(c)
                                                                          : std::string(1, c);
    return text;
}

// The top of a job: Courier at size, and the first string open at x y.
std::string job_start(int size, int x, int y)
{
    return "/Courier findfont " + std::to_string(size) + " scalefont setfont\n\r/x " +
           std::to_string(x) + " def\n\r/y " + std::to_string(y) + " def\n\rx y moveto\n\r(";
}

// Ends the string open and opens the next at x y.
std::string next_string(int x, int y)
{
    return ") show\n\r" + std::to_string(x) + " " + std::to_string(y) + " moveto\n\r(";
}

const std::string page_end = ") show\n\r\nshowpage\n\r";

using testing::grey_page;

// Renders job on pages width by height points at resolution dots per inch.
std::vector<grey_page> render(const std::string& job, int resolution, int width, int height)
{
    temp_dir dir;
    auto result = run_program(QUILLSET_GHOSTSCRIPT,
                              {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw",
                               "-r" + std::to_string(resolution),
                               "-dDEVICEWIDTHPOINTS=" + std::to_string(width),
                               "-dDEVICEHEIGHTPOINTS=" + std::to_string(height), "-dFIXEDMEDIA",
                               "-sOutputFile=" + dir.path("pages.pgm"), dir.write("job.ps", job)});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out + result.err, "");
    // Read whole: the pages of a test come to megabytes.
    std::ifstream file(dir.path("pages.pgm"), std::ios::binary | std::ios::ate);
    std::string pages(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)), '\0');
    file.seekg(0);
    file.read(pages.data(), static_cast<std::streamsize>(pages.size()));
    return testing::read_pgm_pages(pages);
}

// What a job prints on standard output with PostScript's = operator.
std::string printed(const std::string& job)
{
    temp_dir dir;
    auto result = run_program(QUILLSET_GHOSTSCRIPT, {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                                     "-dNODISPLAY", dir.write("job.ps", job)});
    EXPECT_EQ(result.status, 0) << result.out.substr(0, 2000) << result.err;
    EXPECT_EQ(result.err, "");
    return result.out;
}

TEST(font_setup, is_printable_ascii_in_the_jobs_own_lines)
{
    const std::string& program = font_program();
    for (std::size_t i = 0; i < program.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(program[i]);
        if (c == '\n') {
            ASSERT_TRUE(i + 1 < program.size() && program[i + 1] == '\r') << "at " << i;
        } else if (c != '\r') {
            ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << int{c} << " at " << i;
        }
    }
    EXPECT_TRUE(program.ends_with("\n\r"));
    EXPECT_EQ(font_setup(12, shown_font::cp437),
              ") show\n\r" + program + "/cp437 findfont 12 scalefont setfont\n\r(");
    EXPECT_EQ(font_setup(7, shown_font::latin1),
              ") show\n\r" + program + "/latin1 findfont 7 scalefont setfont\n\r(");
    EXPECT_EQ(font_switch(10, shown_font::latin1),
              ") show /latin1 findfont 10 scalefont setfont (");
    EXPECT_EQ(font_switch(10, shown_font::cp437), ") show /cp437 findfont 10 scalefont setfont (");
}

// The program goes into the middle of a line: the text after it must go on
// where the text before it ended, on the same stack, with x and y as the job
// set them; the font lasts past showpage; every code of both fonts advances
// as far as Courier's glyphs do, so columns stay put.
TEST(font_setup, leaves_the_job_as_it_was_and_keeps_courier_widths)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    // The width of codes from first to FFh.
    auto width_from = [](int first) {
        return "256 string 0 1 255 {1 index exch dup put} for " + std::to_string(first) + " " +
               std::to_string(256 - first) + " getinterval stringwidth pop =\n";
    };
    std::string job = "countdictstack =\n" + job_start(12, 36, 750) + "ab" +
                      font_setup(12, shown_font::cp437) + "\\202\\311" +
                      font_switch(12, shown_font::latin1) + "\\351" +
                      font_switch(12, shown_font::cp437) + "\\315" +
                      ") show\n\rcurrentpoint exch = =\nx =\ny =\ncount =\ncountdictstack =\n"
                      "showpage currentfont /FontType get =\n"
                      "/cp437 findfont 10 scalefont setfont " +
                      width_from(0) + "/latin1 findfont 10 scalefont setfont " + width_from(32);
    // Where six characters of Courier end, in Ghostscript's own rounding.
    std::string courier_point =
        printed(job_start(12, 36, 750) + "abcdef) show\n\rcurrentpoint exch = =\n");
    std::string dictionaries = printed("countdictstack =\n");
    EXPECT_EQ(printed(job),
              dictionaries + courier_point + "36\n750\n0\n" + dictionaries + "3\n1536.0\n1344.0\n");
}

// A level 1 printer has none of level 2's operators, and its dictionaries
// never grow: the program shows every code of both fonts in a job where
// level 2's operators that a font might use only say that they were used,
// and each font dictionary fits in the room the program made for it.
TEST(font_setup, needs_nothing_beyond_level_1)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    std::string job;
    for (const char* name :
         {"rectfill", "rectstroke", "rectclip", "glyphshow", "selectfont", "xshow", "yshow",
          "xyshow", "cshow", "setstrokeadjust", "findencoding", "setcolorspace", "setcolor",
          "setpattern", "execform", "ISOLatin1Encoding"}) {
        // Built up in steps: GCC 12 at -O3 warns wrongly of overlapping
        // copies in "/" + text + ...
        job += '/';
        job += name;
        job += " {(";
        job += name;
        job += " used) =} def\n";
    }
    EXPECT_EQ(font_program().find("<<"), std::string::npos);  // level 2's dictionaries
    job += job_start(12, 36, 750) + font_setup(12, shown_font::cp437) + ") show\n\r";
    for (const char* font : {"cp437", "latin1"})
        job += std::string("/") + font +
               " findfont 12 scalefont setfont 36 700 moveto\n"
               "256 string 0 1 255 {1 index exch dup put} for show\n"
               "/" +
               font + " findfont length =\n";
    // The room: latin1 takes Courier's; cp437's is the number before the
    // program's last " dict begin".
    const std::string& program = font_program();
    std::size_t opening = program.rfind(" dict begin");
    std::size_t digits = program.find_last_not_of("0123456789", opening - 1) + 1;
    std::size_t capacity = std::stoul(program.substr(digits, opening - digits));
    std::string out = printed(job);
    EXPECT_LE(std::stoul(out), capacity) << out;
    EXPECT_EQ(out.substr(out.find('\n') + 1), printed("/Courier findfont length =\n")) << out;
}

// The glyph page: each of cp437's codes from 80h at 40 points, where at 72
// dpi a cell is 24 by 40 pixels, the cells 12 and 20 pixels apart.
constexpr int glyph_size = 40;
constexpr int cell_width = 24;
constexpr int cell_height = 40;
constexpr int glyphs_width = 600;
constexpr int glyphs_height = 520;

int glyph_x(int code) { return 12 + 36 * (code % 16); }
int glyph_y(int code) { return 470 - 60 * (code / 16 % 8); }

// The pixels of a code's cell: columns from left, rows from top.
struct cell {
    int left;
    int top;
};

cell cell_of(int code)
{
    return {glyph_x(code), glyphs_height - glyph_y(code) - cell_height * 3 / 4};
}

// The runs of ink along one edge of a cell, just inside it.
int ink_runs(const grey_page& page, cell c, char edge)
{
    int runs = 0;
    bool in_run = false;
    int length = edge == 'u' || edge == 'd' ? cell_width : cell_height;
    for (int i = 0; i < length; ++i) {
        int column = edge == 'l' ? c.left : edge == 'r' ? c.left + cell_width - 1 : c.left + i;
        int row = edge == 'u' ? c.top : edge == 'd' ? c.top + cell_height - 1 : c.top + i;
        bool ink = page.ink(column, row);
        runs += ink && !in_run ? 1 : 0;
        in_run = ink;
    }
    return runs;
}

int ink_in(const grey_page& page, int left, int top, int right, int bottom)
{
    int ink = 0;
    for (int row = top; row < bottom; ++row)
        for (int column = left; column < right; ++column)
            ink += page.ink(column, row) ? 1 : 0;
    return ink;
}

// The glyphs cp437 takes from Courier and Symbol, by the names those fonts
// give them: the reference is the named glyph shown straight from the font.
struct named_glyph {
    unsigned char code;
    bool symbol;
    const char* name;
};

constexpr named_glyph named_glyphs[] = {
    {0x80, false, "Ccedilla"},
    {0x81, false, "udieresis"},
    {0x82, false, "eacute"},
    {0x83, false, "acircumflex"},
    {0x84, false, "adieresis"},
    {0x85, false, "agrave"},
    {0x86, false, "aring"},
    {0x87, false, "ccedilla"},
    {0x88, false, "ecircumflex"},
    {0x89, false, "edieresis"},
    {0x8A, false, "egrave"},
    {0x8B, false, "idieresis"},
    {0x8C, false, "icircumflex"},
    {0x8D, false, "igrave"},
    {0x8E, false, "Adieresis"},
    {0x8F, false, "Aring"},
    {0x90, false, "Eacute"},
    {0x91, false, "ae"},
    {0x92, false, "AE"},
    {0x93, false, "ocircumflex"},
    {0x94, false, "odieresis"},
    {0x95, false, "ograve"},
    {0x96, false, "ucircumflex"},
    {0x97, false, "ugrave"},
    {0x98, false, "ydieresis"},
    {0x99, false, "Odieresis"},
    {0x9A, false, "Udieresis"},
    {0x9B, false, "cent"},
    {0x9C, false, "sterling"},
    {0x9D, false, "yen"},
    {0x9F, false, "florin"},
    {0xA0, false, "aacute"},
    {0xA1, false, "iacute"},
    {0xA2, false, "oacute"},
    {0xA3, false, "uacute"},
    {0xA4, false, "ntilde"},
    {0xA5, false, "Ntilde"},
    {0xA6, false, "ordfeminine"},
    {0xA7, false, "ordmasculine"},
    {0xA8, false, "questiondown"},
    {0xAA, false, "logicalnot"},
    {0xAB, false, "onehalf"},
    {0xAC, false, "onequarter"},
    {0xAD, false, "exclamdown"},
    {0xAE, false, "guillemotleft"},
    {0xAF, false, "guillemotright"},
    {0xE0, true, "alpha"},
    {0xE1, false, "germandbls"},
    {0xE2, true, "Gamma"},
    {0xE3, true, "pi"},
    {0xE4, true, "Sigma"},
    {0xE5, true, "sigma"},
    {0xE6, false, "mu"},
    {0xE7, true, "tau"},
    {0xE8, true, "Phi"},
    {0xE9, true, "Theta"},
    {0xEA, true, "Omega"},
    {0xEB, true, "delta"},
    {0xEC, true, "infinity"},
    {0xED, true, "phi"},
    {0xEE, true, "epsilon"},
    {0xEF, true, "intersection"},
    {0xF0, true, "equivalence"},
    {0xF1, false, "plusminus"},
    {0xF2, true, "greaterequal"},
    {0xF3, true, "lessequal"},
    {0xF4, true, "integraltp"},
    {0xF5, true, "integralbt"},
    {0xF6, false, "divide"},
    {0xF7, true, "approxequal"},
    {0xF8, false, "degree"},
    {0xF9, false, "bullet"},
    {0xFA, false, "periodcentered"},
    {0xFB, true, "radical"},
    {0xFD, false, "twosuperior"},
    {0xFF, false, "space"},
};

// The lines each box piece runs out to the edges up, down, left and right:
// 0 none, 1 a single line, 2 a double line.
constexpr std::array<const char*, 40> box_edges = {
    "1100", "1110", "1120", "2210", "0210", "0120", "2220", "2200",  // │ ┤ ╡ ╢ ╖ ╕ ╣ ║
    "0220", "2020", "2010", "1020", "0110", "1001", "1011", "0111",  // ╗ ╝ ╜ ╛ ┐ └ ┴ ┬
    "1101", "0011", "1111", "1102", "2201", "2002", "0202", "2022",  // ├ ─ ┼ ╞ ╟ ╚ ╔ ╩
    "0222", "2202", "0022", "2222", "1022", "2011", "0122", "0211",  // ╦ ╠ ═ ╬ ╧ ╨ ╤ ╥
    "2001", "1002", "0102", "0201", "2211", "1122", "1010", "0101",  // ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌
};

// The signs cp437 takes from Courier and Symbol at the control codes.
constexpr named_glyph control_named_glyphs[] = {
    {0x03, true, "heart"},     {0x04, true, "diamond"},   {0x05, true, "club"},
    {0x06, true, "spade"},     {0x07, false, "bullet"},   {0x14, false, "paragraph"},
    {0x15, false, "section"},  {0x18, true, "arrowup"},   {0x19, true, "arrowdown"},
    {0x1B, true, "arrowleft"}, {0x1D, true, "arrowboth"},
};

// A copy of base with only the named glyphs of from_symbol's font, each at
// its cp437 code.
std::string reference_font(const std::string& base, bool from_symbol, const std::string& name,
                           std::span<const named_glyph> glyphs = named_glyphs)
{
    std::string text =
        "/" + base +
        " findfont dup length dict begin {1 index /FID ne {def} {pop pop} ifelse} forall\n"
        "/Encoding 256 array def 0 1 255 {Encoding exch /.notdef put} for\n";
    for (const named_glyph& glyph : glyphs)
        if (glyph.symbol == from_symbol)
            text += "Encoding " + std::to_string(glyph.code) + " /" + glyph.name + " put\n";
    return text + "currentdict end /" + name + " exch definefont pop\n";
}

// What the page of reference glyphs starts with: the fonts that hold the
// glyphs at their cp437 codes, and the procedures that show one in a cell.
std::string reference_pages_start(std::span<const named_glyph> glyphs)
{
    return reference_font("Courier", false, "reference_courier", glyphs) +
           reference_font("Symbol", true, "reference_symbol", glyphs) +
           "/courier_at {moveto /reference_courier findfont 40 scalefont setfont show} def\n"
           "/symbol_at {gsave 3 1 roll translate .04 dup scale 0 exch translate\n"
           "/reference_symbol findfont 1000 scalefont setfont dup stringwidth pop\n"
           "dup 600 gt {600 exch div 1 scale} {600 exch sub 2 div 0 translate} ifelse\n"
           "0 0 moveto show grestore} def\n";
}

// Page 1: every code from 80h in cp437. Page 2: the named glyphs straight
// from Courier and Symbol, Symbol's centred in the cell and narrowed to it,
// ⌠ and ⌡ moved down to stand on the cell's bottom and reach its top.
std::string glyph_pages()
{
    std::string job = job_start(glyph_size, 12, 500) + font_setup(glyph_size, shown_font::cp437);
    for (int code = 0; code < 128; ++code)
        job += next_string(glyph_x(code), glyph_y(code)) +
               octal(static_cast<unsigned char>(0x80 + code));
    job += page_end + reference_pages_start(named_glyphs);
    for (const named_glyph& glyph : named_glyphs) {
        int code = glyph.code - 0x80;
        job += '(';
        job += octal(glyph.code);
        job += ") " + std::to_string(glyph_x(code)) + " " + std::to_string(glyph_y(code));
        if (glyph.symbol)
            job +=
                glyph.code == 0xF4 || glyph.code == 0xF5 ? " -170 symbol_at\n" : " 0 symbol_at\n";
        else
            job += " courier_at\n";
    }
    return job + "showpage\n";
}

TEST(font_setup, shows_code_page_437_from_courier_symbol_and_its_own_drawings)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    auto pages = render(glyph_pages(), 72, glyphs_width, glyphs_height);
    ASSERT_EQ(pages.size(), 2U);
    const grey_page& font = pages[0];
    const grey_page& reference = pages[1];

    for (const named_glyph& glyph : named_glyphs) {
        cell c = cell_of(glyph.code - 0x80);
        int ink = 0;
        int differing = 0;
        for (int row = c.top - 12; row < c.top + cell_height + 12; ++row)
            for (int column = c.left - 6; column < c.left + cell_width + 6; ++column) {
                ink += reference.ink(column, row) ? 1 : 0;
                differing += font.ink(column, row) != reference.ink(column, row) ? 1 : 0;
            }
        EXPECT_LE(differing, ink / 20) << glyph.name << " of " << ink;
        if (glyph.code != 0xFF) {
            EXPECT_GT(ink, 20) << glyph.name;
        }
    }

    for (int piece = 0; piece < 40; ++piece) {
        cell c = cell_of(0x33 + piece);
        for (int edge = 0; edge < 4; ++edge)
            EXPECT_EQ(ink_runs(font, c, "udlr"[edge]), box_edges[piece][edge] - '0')
                << std::hex << 0xB3 + piece << " "
                << "udlr"[edge];
    }
    // ⌠ and ⌡ reach the edges where they join.
    EXPECT_GE(ink_runs(font, cell_of(0x74), 'd'), 1);
    EXPECT_GE(ink_runs(font, cell_of(0x75), 'u'), 1);

    double last_grey = 255;
    for (int shade = 0x30; shade <= 0x32; ++shade) {
        cell c = cell_of(shade);
        double sum = 0;
        for (int row = c.top; row < c.top + cell_height; ++row)
            for (int column = c.left; column < c.left + cell_width; ++column)
                sum += font.at(column, row);
        double grey = sum / (cell_width * cell_height);
        EXPECT_LT(grey, last_grey - 20) << std::hex << 0x80 + shade;
        EXPECT_GT(grey, 20) << std::hex << 0x80 + shade;
        last_grey = grey;
    }

    // The blocks: the part of the cell in ink, in pixels from its top left.
    struct {
        int code, left, top, right, bottom;
    } blocks[] = {
        {0xDB, 0, 0, 24, 40},  {0xDC, 0, 20, 24, 40}, {0xDD, 0, 0, 12, 40},
        {0xDE, 12, 0, 24, 40}, {0xDF, 0, 0, 24, 20},
    };
    for (const auto& block : blocks) {
        cell c = cell_of(block.code - 0x80);
        int inked = (block.right - block.left) * (block.bottom - block.top);
        EXPECT_EQ(ink_in(font, c.left + block.left, c.top + block.top, c.left + block.right,
                         c.top + block.bottom),
                  inked)
            << std::hex << block.code;
        EXPECT_EQ(ink_in(font, c.left, c.top, c.left + cell_width, c.top + cell_height), inked)
            << std::hex << block.code;
    }

    // ₧ ⌐ ⁿ ■ are drawn inside the cell.
    for (int code : {0x9E, 0xA9, 0xFC, 0xFE}) {
        cell c = cell_of(code - 0x80);
        EXPECT_GT(ink_in(font, c.left, c.top, c.left + cell_width, c.top + cell_height), 20)
            << std::hex << code;
        for (char edge : {'u', 'd', 'l', 'r'})
            EXPECT_EQ(ink_runs(font, c, edge), 0) << std::hex << code << " " << edge;
    }
}

// The control codes: page 1 cp437's codes 01h-1Fh and 7Fh where the glyph
// page has 01h-1Fh and 7Fh from 80h; page 2 the signs from Courier and
// Symbol straight from those fonts.
std::string control_pages()
{
    std::string job = job_start(glyph_size, 12, 500) + font_setup(glyph_size, shown_font::cp437);
    for (int code = 0x01; code <= 0x7F; code = code == 0x1F ? 0x7F : code + 1)
        job += next_string(glyph_x(code), glyph_y(code)) + octal(static_cast<unsigned char>(code));
    job += page_end + reference_pages_start(control_named_glyphs);
    for (const named_glyph& glyph : control_named_glyphs) {
        job += '(';
        job += octal(glyph.code);
        job += ") " + std::to_string(glyph_x(glyph.code)) + " " +
               std::to_string(glyph_y(glyph.code)) +
               (glyph.symbol ? " 0 symbol_at\n" : " courier_at\n");
    }
    return job + "showpage\n";
}

// The codes that mean nothing to the text show DOS's signs, the others stay
// Courier's blanks; the signs from Courier and Symbol are those fonts' own.
TEST(font_setup, shows_the_dos_signs_at_the_control_codes)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    auto pages = render(control_pages(), 72, glyphs_width, glyphs_height);
    ASSERT_EQ(pages.size(), 2U);
    for (int code = 0x01; code <= 0x7F; code = code == 0x1F ? 0x7F : code + 1) {
        const cell c = cell_of(code);
        const int ink = ink_in(pages[0], c.left - 6, c.top - 12, c.left + cell_width + 6,
                               c.top + cell_height + 12);
        const bool kept =
            code == 0x09 || code == 0x0A || code == 0x0C || code == 0x0D || code == 0x1A;
        if (kept)
            EXPECT_EQ(ink, 0) << std::hex << code;
        else
            EXPECT_GT(ink, 20) << std::hex << code;
    }
    for (const named_glyph& glyph : control_named_glyphs) {
        const cell c = cell_of(glyph.code);
        int ink = 0;
        int differing = 0;
        for (int row = c.top - 12; row < c.top + cell_height + 12; ++row)
            for (int column = c.left - 6; column < c.left + cell_width + 6; ++column) {
                ink += pages[1].ink(column, row) ? 1 : 0;
                differing += pages[0].ink(column, row) != pages[1].ink(column, row) ? 1 : 0;
            }
        EXPECT_GT(ink, 20) << glyph.name;
        EXPECT_LE(differing, ink / 20) << glyph.name << " of " << ink;
    }
}

// The parts of a page: ink joined up, down, left and right, and paper joined
// that way or across a corner (so that two strokes meeting only at a corner
// count as two, and paper cannot slip between them). The page is taken as
// runs of ink and of paper along its rows, and runs that touch in
// neighbouring rows are joined.
struct page_parts {
    int ink = 0;
    int paper = 0;
};

// The parts of the square of a page from column left, row top, size pixels
// wide and high.
page_parts parts_of(const grey_page& page, int left, int top, int size)
{
    struct run {
        int begin, end;  // columns
        bool ink;
    };
    std::vector<run> runs;
    std::vector<std::size_t> row_starts;
    for (int row = 0; row < size; ++row) {
        row_starts.push_back(runs.size());
        const unsigned char* pixel = &page.pixels[static_cast<std::size_t>(top + row) *
                                                      static_cast<std::size_t>(page.width) +
                                                  static_cast<std::size_t>(left)];
        for (int column = 0; column < size;) {
            bool ink = pixel[column] < 128;
            int begin = column;
            while (column < size && (pixel[column] < 128) == ink)
                ++column;
            runs.push_back({begin, column, ink});
        }
    }
    row_starts.push_back(runs.size());

    std::vector<std::size_t> parent(runs.size());
    for (std::size_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    auto root = [&](std::size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    for (int row = 1; row < size; ++row) {
        std::size_t above = row_starts[static_cast<std::size_t>(row) - 1];
        std::size_t above_end = row_starts[static_cast<std::size_t>(row)];
        for (std::size_t r = above_end; r < row_starts[static_cast<std::size_t>(row) + 1]; ++r) {
            // Paper also joins across a corner: one column further each way.
            int reach = runs[r].ink ? 0 : 1;
            while (runs[above].end + reach <= runs[r].begin)
                ++above;
            for (std::size_t a = above; a < above_end && runs[a].begin < runs[r].end + reach; ++a)
                if (runs[a].ink == runs[r].ink)
                    parent[root(a)] = root(r);
        }
    }
    page_parts parts;
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (root(i) == i)
            ++(runs[i].ink ? parts.ink : parts.paper);
    return parts;
}

// A 3 by 3 grid of boxes, three blanks wide, from its corners, tees, cross
// and lines; and how many parts of ink and of paper it makes when every
// line joins: a closed outline keeps the paper of each box apart.
struct box_grid {
    const char* name;
    const char* pieces;  // ┌ ┬ ┐ ├ ┼ ┤ └ ┴ ┘ ─ │ in that kind of line
    bool double_lines;
    int ink;
    int paper;
};

constexpr box_grid box_grids[] = {
    // One outline; the paper outside and in each box.
    {"single", "\xDA\xC2\xBF\xC3\xC5\xB4\xC0\xC1\xD9\xC4\xB3", false, 1, 10},
    // The outer line round the grid and the inner one round each box; the
    // paper outside, between the lines, and in each box.
    {"double", "\xC9\xCB\xBB\xCC\xCE\xB9\xC8\xCA\xBC\xCD\xBA", true, 10, 11},
    // One outline; the gaps of the double lines closed by the single lines
    // that cross them, not by a tee that stops at the near line: 4 lines of
    // gaps, the inner two cut in 3 each, the outer two whole.
    {"double across", "\xD5\xD1\xB8\xC6\xD8\xB5\xD4\xCF\xBE\xCD\xB3", true, 1, 18},
    {"double up", "\xD6\xD2\xB7\xC7\xD7\xB6\xD3\xD0\xBD\xC4\xBA", true, 1, 18},
};

// The grid's lines of text, top to bottom.
std::vector<std::string> grid_lines(const box_grid& grid)
{
    const std::string p = grid.pieces;
    auto line = [&](char left, char middle, char right, char fill) {
        std::string run(3, fill);
        return left + run + middle + run + middle + run + right;
    };
    std::string inside = line(p[10], p[10], p[10], ' ');
    return {line(p[0], p[1], p[2], p[9]), inside, line(p[3], p[4], p[5], p[9]), inside,
            line(p[3], p[4], p[5], p[9]), inside, line(p[6], p[7], p[8], p[9])};
}

// A page a grid's square of 10 x size points high for each size, the grids
// side by side, each set line under line from its top left.
constexpr int grid_sizes[] = {7, 10, 12, 17};

std::string grid_pages()
{
    std::string job;
    for (int size : grid_sizes) {
        job += job_start(size, size, 8 * size) +
               font_setup(static_cast<std::int16_t>(size), shown_font::cp437);
        for (std::size_t g = 0; g < std::size(box_grids); ++g) {
            int x = size + static_cast<int>(g) * 10 * size;
            int y = 8 * size;
            for (const std::string& line : grid_lines(box_grids[g])) {
                y -= size;
                job += next_string(x, y) + escaped(line);
            }
        }
        job += page_end;
    }
    return job;
}

TEST(font_setup, joins_box_lines_into_closed_outlines_at_any_size)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    constexpr int grids = std::size(box_grids);
    for (int resolution : {72, 100, 300}) {
        int largest = grid_sizes[std::size(grid_sizes) - 1];
        auto pages = render(grid_pages(), resolution, grids * 10 * largest, 10 * largest);
        ASSERT_EQ(pages.size(), std::size(grid_sizes));
        for (std::size_t p = 0; p < pages.size(); ++p)
            for (int g = 0; g < grids; ++g) {
                // Below 300 dpi a double line's two lines are 1 to 3 pixels
                // apart and may run together.
                if (box_grids[g].double_lines && resolution < 300)
                    continue;
                int square = 10 * grid_sizes[p] * resolution / 72;
                page_parts parts = parts_of(pages[p], g * square, pages[p].height - square, square);
                EXPECT_EQ(parts.ink, box_grids[g].ink)
                    << box_grids[g].name << " at " << grid_sizes[p] << " points, " << resolution
                    << " dpi";
                EXPECT_EQ(parts.paper, box_grids[g].paper)
                    << box_grids[g].name << " at " << grid_sizes[p] << " points, " << resolution
                    << " dpi";
            }
    }
}

}  // namespace
}  // namespace quillset
