// Glyphs of the system's fonts: the face each kind of character is taken
// from, and the job's Type 3 glyphs, run by Ghostscript with the operators of
// level 2 undefined, held to FreeType's own rendering of the font file at the
// same size and place.
#include "postscript/system_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "postscript/font_libraries.h"
#include "postscript/glyph_deck.h"
#include "tests/grey_page.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"

namespace quillset {
namespace {

using testing::grey_page;
using testing::level_1_prologue;
using testing::read_pgm;
using testing::run_program;
using testing::temp_dir;

// A character and the face it must come from, with the file that the
// face's package brings.
struct face_case {
    char32_t code_point;
    int columns;
    const char* family_start;
    const char* package_file;
};

const face_case face_cases[] = {
    {0x0416, 1, "Nimbus Mono PS", "/usr/share/fonts/type1/urw-base35/NimbusMonoPS-Regular.t1"},
    {0x03A9, 1, "Nimbus Mono PS", "/usr/share/fonts/type1/urw-base35/NimbusMonoPS-Regular.t1"},
    {0x4E2D, 2, "Noto Sans Mono CJK", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"},
    {0x3042, 2, "Noto Sans Mono CJK", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"},
    {0x2713, 1, "DejaVu Sans Mono", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
    {0x2605, 1, "DejaVu Sans Mono", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
};

// The cases whose package is installed; the rest are named in missing.
std::vector<face_case> installed_cases(std::string& missing)
{
    std::vector<face_case> cases;
    for (const face_case& c : face_cases) {
        if (std::filesystem::exists(c.package_file))
            cases.push_back(c);
        else if (missing.find(c.package_file) == std::string::npos)
            missing += (missing.empty() ? "" : ", ") + std::string(c.package_file);
    }
    return cases;
}

TEST(system_fonts, takes_each_character_from_the_first_monospaced_face_that_has_it)
{
    std::string missing;
    std::vector<face_case> cases = installed_cases(missing);
    for (const face_case& c : cases) {
        system_glyph glyph = find_system_glyph(c.code_point, c.columns);
        ASSERT_EQ(glyph.status, system_glyph_status::found) << glyph.why;
        EXPECT_TRUE(glyph.face.family.starts_with(c.family_start))
            << std::hex << int(c.code_point) << " from " << glyph.face.family;
        const std::string advance = std::to_string(600 * c.columns) + " 0 ";
        EXPECT_TRUE(glyph.procedure.starts_with('{') &&
                    glyph.procedure.substr(1).starts_with(advance))
            << glyph.procedure;
        EXPECT_TRUE(glyph.procedure.ends_with("f}")) << glyph.procedure;
        // The same character the same glyph: kept faces read again alike.
        EXPECT_EQ(find_system_glyph(c.code_point, c.columns).procedure, glyph.procedure);
    }
    // A character that no font has, and one that is no character.
    EXPECT_EQ(find_system_glyph(0x10FFFD, 1).status, system_glyph_status::no_font);
    if (!missing.empty())
        GTEST_SKIP() << "not installed, their cases left out: " << missing;
}

TEST(system_fonts, names_the_package_that_would_bring_a_glyph)
{
    struct {
        char32_t code_point;
        const char* package;
    } cases[] = {
        {0x0416, "fonts-urw-base35"},
        {0x1EA0, "fonts-urw-base35"},
        {0x2713, "fonts-dejavu-core"},
        {0x2192, "fonts-dejavu-core"},
        {0x4E2D, "fonts-noto-cjk"},
        {0xAC00, "fonts-noto-cjk"},
        {0xFF21, "fonts-noto-cjk"},
        {0x0E01, ""},
        {0x10FFFD, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(font_package_for(c.code_point), c.package) << std::hex << int(c.code_point);
}

TEST(system_fonts, refuses_and_closes_libraries_that_are_missing_or_lack_a_function)
{
    struct {
        font_sonames sonames;
        std::string why;
    } cases[] = {
        {{"libquillset-none.so.0", "libfreetype.so.6"},
         "cannot load fontconfig: libquillset-none.so.0: cannot open shared object file: No "
         "such file or directory"},
        {{"libfontconfig.so.1", "libquillset-none.so.0"},
         "cannot load freetype: libquillset-none.so.0: cannot open shared object file: No "
         "such file or directory"},
        // The C library's name lookup, which no test loads otherwise.
        {{"libanl.so.1", "libfreetype.so.6"},
         "cannot load fontconfig: libanl.so.1 has no FcCharSetHasChar"},
    };
    for (const auto& c : cases) {
        font_libraries libraries{};
        std::string why;
        EXPECT_FALSE(load_font_libraries(c.sonames, libraries, why));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(libraries.FT_Open_Face, nullptr);
    }
    std::string why;
    EXPECT_NE(load_font_libraries(why), nullptr) << why;
}

bool have_ghostscript()
{
    return !std::string(QUILLSET_GHOSTSCRIPT).empty() &&
           !std::string(QUILLSET_GHOSTSCRIPT).ends_with("NOTFOUND");
}

// The test's page: glyphs at point_size, each with its origin on a row of
// slots slot points wide, at bottom points up, drawn at 72 dots per inch.
constexpr int point_size = 100;
constexpr int slot = 140;
constexpr int bottom = 50;
constexpr int page_height = 160;

// The glyph of c as FreeType renders it from the font file, fitted as the
// job fits it, onto page at slot number place.
void render_reference(FT_Library library, const system_glyph& glyph, char32_t c, int place,
                      grey_page& page)
{
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, glyph.face.file.c_str(), glyph.face.index, &face), 0);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, c),
                            FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP),
              0);
    FT_Outline& outline = face->glyph->outline;
    const double to_pixels = point_size / 1000.0 * 64;  // 26.6 pixels of a 1000-unit em
    for (int i = 0; i < outline.n_points; ++i) {
        FT_Vector& p = outline.points[i];
        double x = static_cast<double>(p.x) * glyph.fit.scale_x + glyph.fit.shift_x;
        double y = static_cast<double>(p.y) * glyph.fit.scale_y;
        p.x = std::lround(x * to_pixels) + (place * slot + 10) * 64;
        p.y = std::lround(y * to_pixels) + bottom * 64;
    }
    std::vector<unsigned char> coverage(page.pixels.size(), 0);
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(page.height);
    bitmap.width = static_cast<unsigned>(page.width);
    bitmap.pitch = page.width;
    bitmap.buffer = coverage.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    ASSERT_EQ(FT_Outline_Get_Bitmap(library, &outline, &bitmap), 0);
    for (std::size_t i = 0; i < coverage.size(); ++i)
        page.pixels[i] =
            static_cast<unsigned char>(std::min<int>(page.pixels[i], 255 - coverage[i]));
    FT_Done_Face(face);
}

TEST(system_fonts, draws_level_1_glyphs_as_the_font_file_renders_them)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    std::string missing;
    std::vector<face_case> cases = installed_cases(missing);
    const int page_width = slot * static_cast<int>(cases.size()) + 20;
    std::string job =
        "%!PS\n\r" + std::string(level_1_prologue) + "/Courier findfont 12 scalefont setfont\n\r";
    glyph_deck deck;
    deck.max_fonts = 1;
    std::vector<system_glyph> glyphs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        system_glyph glyph = find_system_glyph(cases[i].code_point, cases[i].columns);
        ASSERT_EQ(glyph.status, system_glyph_status::found) << glyph.why;
        auto code = add_to_deck(deck, cases[i].code_point);
        ASSERT_TRUE(code);
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", code->code);
        job += deck_definition(*code, glyph.procedure) + std::to_string(slot * i + 10) + " " +
               std::to_string(bottom) + " moveto (" + deck_font_switch(point_size, code->font) +
               octal + ") show\n\r";
        glyphs.push_back(glyph);
    }
    job += "showpage\n\r";
    for (char c : job)
        ASSERT_TRUE(c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F)) << int(c);

    temp_dir dir;
    auto result = run_program(
        QUILLSET_GHOSTSCRIPT,
        {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r72", "-dTextAlphaBits=4",
         "-dGraphicsAlphaBits=4", "-dDEVICEWIDTHPOINTS=" + std::to_string(page_width),
         "-dDEVICEHEIGHTPOINTS=" + std::to_string(page_height), "-dFIXEDMEDIA",
         "-sOutputFile=" + dir.path("page.pgm"), dir.write("job.ps", job)});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out + result.err, "");
    grey_page drawn = read_pgm(testing::read_file(dir.path("page.pgm")));
    ASSERT_EQ(drawn.width, page_width);
    ASSERT_EQ(drawn.height, page_height);

    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    grey_page reference = {page_width, page_height,
                           std::vector<unsigned char>(drawn.pixels.size(), 255)};
    for (std::size_t i = 0; i < cases.size(); ++i)
        render_reference(library, glyphs[i], cases[i].code_point, static_cast<int>(i), reference);
    FT_Done_FreeType(library);

    // Each slot: the pixels inked in one rendering with no ink at or beside
    // them in the other, a small fraction of those inked in either.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        int either = 0, differ = 0;
        for (int y = 0; y < page_height; ++y) {
            for (int x = slot * static_cast<int>(i); x < slot * static_cast<int>(i + 1); ++x) {
                either += drawn.ink(x, y) || reference.ink(x, y);
                differ += (drawn.ink(x, y) && !reference.ink_near(x, y)) ||
                          (reference.ink(x, y) && !drawn.ink_near(x, y));
            }
        }
        EXPECT_GT(either, 200) << std::hex << int(cases[i].code_point) << " has no ink";
        EXPECT_LT(differ * 100, either * 2)
            << std::hex << int(cases[i].code_point) << ": " << std::dec << differ << " of "
            << either << " pixels differ";
    }
    if (!missing.empty())
        GTEST_SKIP() << "not installed, their cases left out: " << missing;
}

}  // namespace
}  // namespace quillset
