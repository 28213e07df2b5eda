// Where the deck takes each character's glyph from, and the glyphs that the
// printer's own Courier and Symbol draw: run by Ghostscript with the
// operators of level 2 undefined, and held to Ghostscript's own drawing of
// the same glyph from the font file that stands for the printer's font.
#include "postscript/glyph_sources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "postscript/glyph_deck.h"
#include "postscript/glyphs.h"
#include "postscript/job_deck.h"
#include "postscript/printer_glyphs.h"
#include "tests/grey_page.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"

namespace quillset {
namespace {

using testing::grey_page;
using testing::run_program;
using testing::temp_dir;

TEST(glyph_sources, takes_each_character_from_the_first_source_that_has_it)
{
    struct {
        char32_t code_point;
        int columns;
        printer_source source;  // none: the system's fonts
        const char* family;
        std::vector<std::string> shown;  // in the procedure
    } cases[] = {
        {0x0141, 1, printer_source::courier, "Courier", {"/Courier", "(\\350) show"}},  // Ł
        {0xFB01, 1, printer_source::courier, "Courier", {"(\\256) show"}},              // ﬁ
        // ⁄ is in Symbol too: Courier's comes first.
        {0x2044, 1, printer_source::courier, "Courier", {"/Courier", "(\\244) show"}},
        {0x010D, 1, printer_source::composed, "Courier", {"(c) show", "30 0 m (\\317) show"}},
        {0x0150, 1, printer_source::composed, "Courier", {"(O) show", "40 147 m (\\315)"}},
        {0x010F, 1, printer_source::composed, "Courier", {"650 scalefont", "(\\047) show"}},
        {0x012B, 1, printer_source::composed, "Courier", {"(\\365) show", "(\\305) show"}},
        {0x03B2, 1, printer_source::symbol, "Symbol", {"/Symbol", "(b)", "600 exch div"}},
        {0x2211, 1, printer_source::symbol, "Symbol", {"(\\345)"}},
        {0x2320, 1, printer_source::symbol, "Symbol", {"0 -170 translate", "(\\363)"}},
        {0x03AC, 1, printer_source::composed, "Symbol", {"/Symbol", "(a)", "(\\302) show"}},
        {0x038F, 1, printer_source::composed, "Symbol", {".75 1 scale", "(W)", "(\\302)"}},
        // Not the printer's: Cyrillic, and a Greek letter as a wide or
        // combining character (the printer's fonts draw one column).
        {0x0416, 1, printer_source::none, nullptr, {}},
        {0x03B2, 2, printer_source::none, nullptr, {}},
        {0x03B2, 0, printer_source::none, nullptr, {}},
        {0x4E2D, 2, printer_source::none, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "U+" << std::hex << int(c.code_point) << ", " << c.columns << " columns");
        if (c.columns == 1) {
            EXPECT_EQ(find_printer_glyph(c.code_point).source, c.source);
        }
        const system_glyph glyph = find_glyph(c.code_point, c.columns);
        if (c.source == printer_source::none) {
            const system_glyph from_system = find_system_glyph(c.code_point, c.columns);
            EXPECT_EQ(glyph.status, from_system.status);
            EXPECT_EQ(glyph.face.file, from_system.face.file);
            EXPECT_EQ(glyph.procedure, from_system.procedure);
            continue;
        }
        EXPECT_EQ(glyph.status, system_glyph_status::found);
        EXPECT_EQ(glyph.face.family, c.family);
        EXPECT_EQ(glyph.face.file, "");
        for (const std::string& part : c.shown)
            EXPECT_NE(glyph.procedure.find(part), std::string::npos) << part << " not in\n"
                                                                     << glyph.procedure;
    }
}

// Every glyph the printer's fonts give is a procedure of printable ASCII in
// short lines, with level 1 operators alone, for a character that reaches
// the deck: one column wide, and in neither 8-bit font (or one that the
// tables share with them, which the 8-bit fonts show first).
TEST(glyph_sources, draws_every_printer_glyph_in_short_lines_of_level_1_ascii)
{
    int counts[4] = {};
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        const printer_glyph glyph = find_printer_glyph(c);
        if (glyph.source == printer_source::none)
            continue;
        SCOPED_TRACE(::testing::Message() << "U+" << std::hex << int(c));
        ++counts[static_cast<int>(glyph.source)];
        const std::string& p = glyph.procedure;
        EXPECT_TRUE(p.starts_with("{600 0 -100 -300 700 1050 d\n\r")) << p;
        EXPECT_TRUE(p.ends_with(" show}")) << p;
        EXPECT_EQ(p.find("glyphshow"), std::string::npos);
        std::size_t line_start = 0;
        for (std::size_t at = 0; at < p.size(); ++at) {
            if (p[at] == '\n') {
                EXPECT_EQ(p[at + 1], '\r');
                EXPECT_LT(at - line_start, 70u) << p;
                line_start = at + 2;
                ++at;
            } else {
                EXPECT_TRUE(p[at] >= 0x20 && p[at] < 0x7F) << p;
            }
        }
        EXPECT_LT(p.size() - line_start, 70u) << p;
        if (!font_code_for(c)) {
            EXPECT_EQ(extra_columns(c), 1);
        }
    }
    EXPECT_GE(counts[static_cast<int>(printer_source::courier)], 30);
    EXPECT_GE(counts[static_cast<int>(printer_source::composed)], 110);
    EXPECT_GE(counts[static_cast<int>(printer_source::symbol)], 140);
}

bool have_ghostscript()
{
    return !std::string(QUILLSET_GHOSTSCRIPT).empty() &&
           !std::string(QUILLSET_GHOSTSCRIPT).ends_with("NOTFOUND");
}

// The font files that Ghostscript's Courier and Symbol are drawn from.
constexpr const char* courier_file = "/usr/share/fonts/type1/urw-base35/NimbusMonoPS-Regular.t1";
constexpr const char* symbol_file = "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1";
constexpr const char* symbol_metrics = "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.afm";

// A glyph's advance in an AFM file, 0 if it has none.
int afm_width(const std::string& file, std::string_view name)
{
    std::ifstream afm(file);
    const std::string wanted = " N " + std::string(name) + " ;";
    for (std::string line; std::getline(afm, line);) {
        const std::size_t wx = line.find("WX ");
        if (line.starts_with("C ") && line.find(wanted) != std::string::npos &&
            wx != std::string::npos)
            return std::stoi(line.substr(wx + 3));
    }
    return 0;
}

// The test's sheet: glyphs at point_size, each with its origin in a slot
// slot points wide, bottom points up, drawn at 72 dots per inch.
constexpr int point_size = 100;
constexpr int slot = 100;
constexpr int bottom = 35;
constexpr int page_height = 130;

grey_page drawn_by_ghostscript(const temp_dir& dir, const std::string& name, const std::string& job,
                               int page_width)
{
    auto result = run_program(
        QUILLSET_GHOSTSCRIPT,
        {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r72", "-dTextAlphaBits=4",
         "-dGraphicsAlphaBits=4", "-dDEVICEWIDTHPOINTS=" + std::to_string(page_width),
         "-dDEVICEHEIGHTPOINTS=" + std::to_string(page_height), "-dFIXEDMEDIA",
         "-sOutputFile=" + dir.path(name + ".pgm"), dir.write(name + ".ps", job)});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out + result.err, "");
    return testing::read_pgm(testing::read_file(dir.path(name + ".pgm")));
}

// A sheet of the three sources' glyphs as the job draws them, by the
// printer's fonts' names, beside the glyph of the same name that Ghostscript
// draws straight from the font file (Symbol's fitted into the cell from the
// width its metrics file gives). The pixels inked in one with no ink at or
// beside them in the other stay under 2% of those inked in either: the one
// pixel's grace takes up the two ways of rasterizing (a Type 3 glyph's cache
// and the font's own), while the caron of č set 30 units (3 pixels) from its
// place comes to some 5%.
TEST(glyph_sources, draws_the_printer_s_glyphs_as_ghostscript_draws_them_from_the_font_files)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    for (const char* file : {courier_file, symbol_file, symbol_metrics})
        if (!std::filesystem::exists(file))
            GTEST_SKIP() << file << " is not installed";
    const struct {
        char32_t code_point;
        const char* name;
        bool symbol;
    } cases[] = {
        {0x0141, "Lslash", false},        {0xFB01, "fi", false},      {0x010D, "ccaron", false},
        {0x0151, "ohungarumlaut", false}, {0x0105, "aogonek", false}, {0x017B, "Zdotaccent", false},
        {0x011A, "Ecaron", false},        {0x0159, "rcaron", false},  {0x03B2, "beta", true},
        {0x2211, "summation", true},      {0x2260, "notequal", true}, {0x03C9, "omega", true},
    };
    const int count = static_cast<int>(std::size(cases));
    const int page_width = slot * count;
    std::string job = "%!PS\n\r" + std::string(testing::level_1_prologue) +
                      "/Courier findfont 12 scalefont setfont\n\r";
    std::string reference =
        "%!PS\n(" + std::string(courier_file) + ") run (" + symbol_file + ") run\n";
    glyph_deck deck;
    for (int i = 0; i < count; ++i) {
        const system_glyph glyph = find_glyph(cases[i].code_point, 1);
        ASSERT_EQ(glyph.status, system_glyph_status::found);
        ASSERT_EQ(glyph.face.file, "") << "not from the printer's fonts";
        auto code = add_to_deck(deck, cases[i].code_point);
        ASSERT_TRUE(code);
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", code->code);
        const int x = slot * i + 20;
        job += deck_definition(*code, glyph.procedure) + std::to_string(x) + " " +
               std::to_string(bottom) + " moveto (" + deck_font_switch(point_size, code->font) +
               octal + ") show\n\r";

        // Fitted as the cp437 font fits Symbol's glyphs: narrowed to the
        // cell where wider, centred in it where narrower.
        double scale = 1, shift = 0;
        if (cases[i].symbol) {
            const int width = afm_width(symbol_metrics, cases[i].name);
            ASSERT_GT(width, 0) << cases[i].name;
            if (width > 600)
                scale = 600.0 / width;
            else
                shift = (600 - width) / 2.0 * point_size / 1000;
        }
        std::ostringstream shown;
        shown << "gsave " << x << " " << bottom << " translate " << scale << " 1 scale /"
              << (cases[i].symbol ? "StandardSymbolsPS" : "NimbusMonoPS-Regular") << " findfont "
              << point_size << " scalefont setfont " << std::fixed << std::setprecision(2) << shift
              << " 0 moveto /" << cases[i].name << " glyphshow grestore\n";
        reference += shown.str();
    }
    job += "showpage\n\r";
    reference += "showpage\n";
    for (char c : job)
        ASSERT_TRUE(c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F)) << int(c);

    temp_dir dir;
    const grey_page drawn = drawn_by_ghostscript(dir, "job", job, page_width);
    const grey_page from_files = drawn_by_ghostscript(dir, "reference", reference, page_width);
    ASSERT_EQ(drawn.width, page_width);
    ASSERT_EQ(from_files.width, page_width);
    ASSERT_EQ(drawn.height, page_height);
    ASSERT_EQ(from_files.height, page_height);
    for (int i = 0; i < count; ++i) {
        int either = 0, differ = 0;
        for (int y = 0; y < page_height; ++y) {
            for (int x = slot * i; x < slot * (i + 1); ++x) {
                either += drawn.ink(x, y) || from_files.ink(x, y);
                differ += (drawn.ink(x, y) && !from_files.ink_near(x, y)) ||
                          (from_files.ink(x, y) && !drawn.ink_near(x, y));
            }
        }
        EXPECT_GT(either, 200) << cases[i].name << " has no ink";
        EXPECT_LT(differ * 100, either * 2)
            << cases[i].name << ": " << differ << " of " << either << " pixels differ";
    }
}

}  // namespace
}  // namespace quillset
