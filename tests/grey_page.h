// A job drawn by Ghostscript as a level 1 printer would take it, read back
// as a grey page, for the tests that hold the job's glyphs to a font file's.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quillset::testing {

// Level 2's operators made undefined names, so that a job that calls one
// fails with /undefined as on a level 1 printer.
inline const char* level_1_prologue =
    "[/setpagedevice /glyphshow /selectfont /rectfill /rectstroke /setcolorspace\n"
    "/setcolor /findresource /defineresource /xshow /xyshow /yshow /cshow\n"
    "/setglobal /currentglobal /languagelevel (<<) cvn (>>) cvn]\n"
    "{{level_2_operator_called} def} forall\n";

// A grey page, 0 black, rows from the top.
struct grey_page {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
    unsigned char at(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    bool ink(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height &&
               pixels[static_cast<std::size_t>(y * width + x)] < 128;
    }
    // Ink at x y or a pixel beside it: the two renderings may set an edge a
    // pixel apart.
    bool ink_near(int x, int y) const
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (ink(x + dx, y + dy))
                    return true;
        return false;
    }
};

// The pages of a raw PGM stream, one after the other, as far as they are
// whole.
inline std::vector<grey_page> read_pgm_pages(const std::string& bytes)
{
    std::vector<grey_page> pages;
    std::size_t at = 0;
    // The next word of a header, past blanks and comments.
    auto word = [&] {
        while (at < bytes.size() &&
               (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#'))
            at = bytes[at] == '#' ? bytes.find('\n', at) : at + 1;
        std::size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at])))
            ++at;
        return bytes.substr(start, at - start);
    };
    while (word() == "P5") {
        grey_page page;
        page.width = std::stoi(word());
        page.height = std::stoi(word());
        word();  // the largest value, 255
        ++at;
        const std::size_t size =
            static_cast<std::size_t>(page.width) * static_cast<std::size_t>(page.height);
        if (at > bytes.size() || bytes.size() - at < size)
            break;
        page.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
        pages.push_back(std::move(page));
    }
    return pages;
}

// A raw PGM page; empty if bytes are not one.
inline grey_page read_pgm(const std::string& bytes)
{
    std::vector<grey_page> pages = read_pgm_pages(bytes);
    return pages.empty() ? grey_page{} : std::move(pages.front());
}

}  // namespace quillset::testing
