// The job's own line art: its table of arms, and its glyphs as Ghostscript
// renders them in jobs the converter makes, beside the cp437 font's pieces.
#include "postscript/line_art.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "postscript/converter.h"
#include "postscript/glyphs.h"
#include "postscript/utf8.h"
#include "printer/port.h"
#include "tests/memory_channel.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"

namespace quillset {
namespace {

using testing::run_program;
using testing::temp_dir;

// The corners, tees and crosses, U+250C to U+254B, are every choice of
// light and heavy for each set of arms, each once: a slip in the table
// shows as one choice twice and another missing.
TEST(line_art, gives_each_set_of_arms_every_mix_of_light_and_heavy_once)
{
    std::map<int, std::set<int>> mixes;  // by the arms a piece has
    int pieces = 0;
    for (char32_t c = 0x250C; c <= 0x254B; ++c) {
        const std::optional<box_piece> piece = line_art_arms(c);
        ASSERT_TRUE(piece) << std::hex << static_cast<unsigned>(c);
        int arms = 0;
        int heavy = 0;
        int bit = 1;
        for (box_arm arm : {piece->up, piece->down, piece->left, piece->right}) {
            EXPECT_NE(arm, box_arm::double_line) << std::hex << static_cast<unsigned>(c);
            arms |= arm != box_arm::none ? bit : 0;
            heavy |= arm == box_arm::heavy ? bit : 0;
            bit <<= 1;
        }
        EXPECT_TRUE(mixes[arms].insert(heavy).second) << std::hex << static_cast<unsigned>(c);
        ++pieces;
    }
    // Four corners of 4 mixes, four tees of 8, one cross of 16.
    EXPECT_EQ(mixes.size(), 9U);
    for (const auto& [arms, heavy] : mixes)
        EXPECT_EQ(heavy.size(), std::size_t{1} << std::popcount(static_cast<unsigned>(arms)));
    EXPECT_EQ(pieces, 64);
}

// The pieces the cp437 font draws and the deck's share the table: the
// double lines' pieces, U+2550 to U+256C, are all in cp437, and so is each
// light piece made of whole lines.
TEST(line_art, knows_the_pieces_of_code_page_437)
{
    int drawn = 0;
    for (const cp437_glyph& glyph : cp437_upper_glyphs()) {
        if (std::optional<box_piece> piece = line_art_arms(glyph.code_point)) {
            EXPECT_EQ(glyph.source, glyph_source::drawn);
            for (box_arm arm : {piece->up, piece->down, piece->left, piece->right})
                EXPECT_NE(arm, box_arm::heavy)
                    << std::hex << static_cast<unsigned>(glyph.code_point);
            ++drawn;
        }
    }
    EXPECT_EQ(drawn, 40);
}

// Every character of the range but the shades has a procedure for the
// deck: printable ASCII in the job's short lines, one procedure.
TEST(line_art, draws_every_character_of_the_range_but_the_shades)
{
    for (char32_t c = 0x2500; c < 0x25A0; ++c) {
        const std::optional<std::string> procedure = line_art_procedure(c);
        const bool shade = c >= 0x2591 && c <= 0x2593;
        ASSERT_EQ(procedure.has_value(), !shade) << std::hex << static_cast<unsigned>(c);
        if (shade)
            continue;
        EXPECT_TRUE(procedure->starts_with("{600 0 ")) << *procedure;
        EXPECT_TRUE(procedure->ends_with("}")) << *procedure;
        int depth = 0;
        std::size_t line_start = 0;
        for (std::size_t at = 0; at < procedure->size(); ++at) {
            const char b = (*procedure)[at];
            depth += b == '{' ? 1 : b == '}' ? -1 : 0;
            EXPECT_TRUE(depth > 0 || at + 1 == procedure->size()) << *procedure;
            if (b == '\n') {
                EXPECT_EQ((*procedure)[at + 1], '\r') << *procedure;
                EXPECT_LT(at - line_start, 78U) << *procedure;
                line_start = at + 2;
                ++at;
            } else {
                EXPECT_TRUE(b >= 0x20 && b < 0x7F) << *procedure;
            }
        }
        EXPECT_EQ(depth, 0) << *procedure;
    }
    EXPECT_FALSE(line_art_procedure(0x24FF));
    EXPECT_FALSE(line_art_procedure(0x25A0));
}

bool have_ghostscript()
{
    return !std::string(QUILLSET_GHOSTSCRIPT).empty() &&
           !std::string(QUILLSET_GHOSTSCRIPT).ends_with("NOTFOUND");
}

// The job the converter makes of text at size points, as a document.
std::string job_of(std::string_view text, int size = 20)
{
    job_settings settings;
    settings.point_size = static_cast<std::int16_t>(size);
    settings.frame = job_frame::document;
    dos_text input =
        dos_text_from_memory(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    memory_channel channel;
    printer_port port(channel);
    convert_file(settings, input, port);
    EXPECT_FALSE(finish_port(port).failed());
    return channel.job;
}

// A page as Ghostscript renders it in grey, its rows from the top.
struct page_image {
    int width = 0;
    int height = 0;
    std::string pixels;

    bool ink(int column, int row) const
    {
        return static_cast<unsigned char>(
                   pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(column)]) < 128;
    }
};

std::vector<page_image> render(const std::string& job, int resolution)
{
    temp_dir dir;
    auto result = run_program(QUILLSET_GHOSTSCRIPT,
                              {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw",
                               "-r" + std::to_string(resolution), "-sPAPERSIZE=a4",
                               "-sOutputFile=" + dir.path("pages.pgm"), dir.write("job.ps", job)});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    std::ifstream file(dir.path("pages.pgm"), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // A header's words, past blanks and the comments Ghostscript puts in.
    auto word = [&] {
        std::string text;
        while (bytes >> text && text.starts_with('#'))
            std::getline(bytes, text);
        return text;
    };
    std::vector<page_image> pages;
    while (word() == "P5") {
        page_image page;
        page.width = std::stoi(word());
        page.height = std::stoi(word());
        word();  // the largest value, 255
        bytes.get();
        page.pixels.resize(static_cast<std::size_t>(page.width) *
                           static_cast<std::size_t>(page.height));
        if (!bytes.read(page.pixels.data(), static_cast<std::streamsize>(page.pixels.size())))
            break;
        pages.push_back(std::move(page));
    }
    return pages;
}

// The top left corner of a page, points by points, where the frames are:
// the parts are counted there alone, which keeps the count quick under the
// sanitizers.
page_image corner_of(const page_image& page, int points, int resolution)
{
    const int side = points * resolution / 72;
    page_image corner;
    corner.width = std::min(side, page.width);
    corner.height = std::min(side, page.height);
    for (int row = 0; row < corner.height; ++row)
        corner.pixels.append(page.pixels,
                             static_cast<std::size_t>(row) * static_cast<std::size_t>(page.width),
                             static_cast<std::size_t>(corner.width));
    return corner;
}

// The parts of a page: ink joined to ink beside it, paper to paper beside
// it or across a corner, so that a line broken anywhere leaves two parts
// of ink, and one that closes a box a part of paper inside it.
struct page_parts {
    int ink = 0;
    int paper = 0;
};

page_parts parts_of(const page_image& page)
{
    std::vector<bool> seen(page.pixels.size(), false);
    page_parts parts;
    std::vector<std::pair<int, int>> todo;
    auto index = [&](int column, int row) {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(page.width) +
               static_cast<std::size_t>(column);
    };
    for (int row = 0; row < page.height; ++row)
        for (int column = 0; column < page.width; ++column) {
            if (seen[index(column, row)])
                continue;
            const bool ink = page.ink(column, row);
            ++(ink ? parts.ink : parts.paper);
            seen[index(column, row)] = true;
            todo.push_back({column, row});
            while (!todo.empty()) {
                auto [c, r] = todo.back();
                todo.pop_back();
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc) {
                        const int nc = c + dc;
                        const int nr = r + dr;
                        if ((dr != 0 && dc != 0 && ink) || nc < 0 || nr < 0 || nc >= page.width ||
                            nr >= page.height || seen[index(nc, nr)] || page.ink(nc, nr) != ink)
                            continue;
                        seen[index(nc, nr)] = true;
                        todo.push_back({nc, nr});
                    }
            }
        }
    return parts;
}

// Frames of the deck's heavy, mixed and rounded pieces joined to cp437's
// light and double ones, each on a page of its own; and the parts each
// makes where every line joins its neighbours.
struct frame_case {
    const char* name;
    const char* text;
    int ink;
    int paper;  // outside, in each box, and between a double line's lines
};

constexpr frame_case frames[] = {
    {"heavy round light", "┏━━┯━━┓\n┃  │  ┃\n┠──┼──┨\n┃  │  ┃\n┗━━┷━━┛\n", 1, 5},
    {"light round heavy", "┌──┰──┐\n│  ┃  │\n┝━━╋━━┥\n│  ┃  │\n└──┸──┘\n", 1, 5},
    {"rounded round double", "╭──┬──╮\n│  │  │\n╞══╪══╡\n│  │  │\n╰──┴──╯\n", 1, 7},
    {"half lines", "╶──╼━━╾──┤\n╷ ╻\n╽ ┃\n╿ ╹\n", 3, 1},
    {"dashes", "┄┄ ┅\n\n┆\n", 12, 1},
};

TEST(line_art, joins_with_the_cp437_pieces_at_the_cells_edges)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    std::string text;
    for (const frame_case& frame : frames)
        text += std::string(text.empty() ? "" : "\f\n") + frame.text;
    for (int resolution : {150, 300}) {
        const std::vector<page_image> pages = render(job_of(text), resolution);
        ASSERT_EQ(pages.size(), std::size(frames));
        for (std::size_t p = 0; p < pages.size(); ++p) {
            // The frames take the first six lines, some 170 points down
            // and 120 across.
            const page_parts parts = parts_of(corner_of(pages[p], 200, resolution));
            EXPECT_EQ(parts.ink, frames[p].ink) << frames[p].name << " at " << resolution;
            EXPECT_EQ(parts.paper, frames[p].paper) << frames[p].name << " at " << resolution;
        }
    }
}

// The ink of a page's first line, column by column, from the full block
// that starts it: the cells' left, width, top and bottom in pixels.
struct cells {
    int left = 0;
    int width = 0;
    int top = 0;
    int bottom = 0;  // the row below the last
};

cells cells_of(const page_image& page)
{
    cells c;
    for (c.top = 0; c.top < page.height; ++c.top)
        for (c.left = 0; c.left < page.width; ++c.left)
            if (page.ink(c.left, c.top))
                goto found;
found:
    for (c.width = 0; page.ink(c.left + c.width, c.top); ++c.width) {
    }
    for (c.bottom = c.top; page.ink(c.left, c.bottom); ++c.bottom) {
    }
    return c;
}

// The rows (or columns) with ink in a cell, from its first to its last.
struct ink_span {
    int first = -1;
    int last = -1;
};

ink_span ink_rows(const page_image& page, const cells& c, int cell)
{
    ink_span span;
    const int middle = c.left + cell * c.width + c.width / 2;
    for (int row = c.top - c.width; row < c.bottom + c.width; ++row)
        if (page.ink(middle, row)) {
            span.first = span.first < 0 ? row : span.first;
            span.last = row;
        }
    return span;
}

ink_span ink_columns(const page_image& page, const cells& c, int cell)
{
    ink_span span;
    const int middle = (c.top + c.bottom) / 2;
    for (int column = c.left + cell * c.width; column < c.left + (cell + 1) * c.width; ++column)
        if (page.ink(column, middle)) {
            span.first = span.first < 0 ? column : span.first;
            span.last = column;
        }
    return span;
}

// The eighths stand on the cell's bottom (hang from its top, stand at its
// left or right) and take as many eighths of it as they say, to a pixel.
TEST(line_art, sets_the_eighth_blocks_to_their_eighths)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    const std::vector<page_image> pages = render(job_of("█ ▁▂▃▄▅▆▇ ▔\f\n█ ▏▎▍▌▋▊▉ ▕\n"), 300);
    ASSERT_EQ(pages.size(), 2U);
    const cells up = cells_of(pages[0]);
    const double height = up.bottom - up.top;
    for (int eighths = 1; eighths <= 7; ++eighths) {
        const ink_span rows = ink_rows(pages[0], up, eighths + 1);
        EXPECT_NEAR(rows.last, up.bottom - 1, 1) << eighths;
        EXPECT_NEAR(rows.last + 1 - rows.first, height * eighths / 8, 1.5) << eighths;
    }
    const ink_span upper = ink_rows(pages[0], up, 10);
    EXPECT_NEAR(upper.first, up.top, 1);
    EXPECT_NEAR(upper.last + 1 - upper.first, height / 8, 1.5);

    const cells across = cells_of(pages[1]);
    for (int eighths = 1; eighths <= 7; ++eighths) {
        const ink_span columns = ink_columns(pages[1], across, eighths + 1);
        EXPECT_NEAR(columns.first, across.left + (eighths + 1) * across.width, 1) << eighths;
        EXPECT_NEAR(columns.last + 1 - columns.first, across.width * eighths / 8.0, 1.5) << eighths;
    }
    const ink_span right = ink_columns(pages[1], across, 10);
    EXPECT_NEAR(right.last + 1, across.left + 11 * across.width, 1);
    EXPECT_NEAR(right.last + 1 - right.first, across.width / 8.0, 1.5);
}

// Every glyph of the range in one job where level 2's operators only say
// that they were used: the job needs nothing beyond level 1.
TEST(line_art, needs_nothing_beyond_level_1)
{
    if (!have_ghostscript())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    std::string job;
    for (const char* name : {"rectfill", "rectstroke", "setstrokeadjust", "setdash", "arct",
                             "setcolorspace", "setcolor", "glyphshow", "selectfont"}) {
        job += '/';
        job += name;
        job += " {(";
        job += name;
        job += " used) =} def\n";
    }
    std::string text;
    for (char32_t c = 0x2500; c < 0x25A0; ++c) {
        const utf8_bytes encoded = utf8_encoded(c);
        text.append(reinterpret_cast<const char*>(encoded.bytes),
                    static_cast<std::size_t>(encoded.count));
    }
    temp_dir dir;
    auto result =
        run_program(QUILLSET_GHOSTSCRIPT, {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNODISPLAY",
                                           dir.write("job.ps", job + job_of(text + "\n"))});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
}

}  // namespace
}  // namespace quillset
