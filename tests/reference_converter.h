// The converter's job worked out the slow and obvious way, one byte at a
// time, for comparing the real converter with it byte for byte in the tests
// and in the fuzzer. It shares no code with postscript/converter.cpp: a fault
// in the fast converter's tables, scans or block pass cannot hide here too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "postscript/converter.h"
#include "postscript/job_settings.h"
#include "postscript/page.h"
#include "postscript/page_setup.h"
#include "tests/reference_characters.h"

namespace quillset::testing {

// A job and what the converter must find in its text.
struct reference_result {
    std::string job;
    text_measures measures;
};

// The whole job for file, as the converter must send it for settings (point
// size, font name, frame, paper, folding, tab stops and the page's layout),
// and its measures. Of a laid-out page it works out the geometry and the
// line breaks itself, and takes only the text of the job's PostScript
// procedures from page_setup: what they draw is read back through
// Ghostscript in the layout tests.
inline reference_result reference_conversion(const job_settings& settings, std::string_view file)
{
    // The job's numbers are 16-bit integers, and wrap round as such.
    auto wrap = [](int value) { return static_cast<std::int16_t>(value); };
    const int size = settings.point_size;
    const int x = wrap(3 * size);
    // A turned page is the paper's width tall, its lines its length long; a
    // header takes the top two lines, a line number six columns.
    const bool laid_out =
        settings.landscape || settings.header || settings.line_numbers || settings.columns > 1;
    const int page_length = (settings.landscape ? settings.paper.height : settings.paper.width) /
                            std::max(1, settings.columns);
    const int top = wrap((settings.landscape ? settings.paper.width - 92 : 750) -
                         (settings.header ? 2 * size : 0));
    int y = top;
    bool page_full = false;  // since a line feed took y to 36 or below
    std::string job;
    reference_result result;
    auto page_top = [&] {
        if (laid_out)
            job += "pagetop\n\r";
        job += "/x " + std::to_string(x) + " def\n\r/y " + std::to_string(y) +
               " def\n\rx y moveto\n\r(";
    };

    // The line's width so far, in tenths of an em: Courier's characters are
    // 0.6 em wide. It runs past the paper's edge when it takes more than the
    // room from the margin to 18 points short of the edge. At sizes below 1
    // the text has no width on the paper, and no edge.
    long long tenths = 0;
    long long widest = 0;  // of the lines that run past the edge
    const long long room = 10LL * (page_length - 3LL * size - 18) -
                           (settings.line_numbers ? 36LL * size : 0);  // x size
    auto too_wide = [&](long long width) { return size > 0 && width > 0 && width * size > room; };
    auto end_line = [&] {
        if (too_wide(tenths)) {
            ++result.measures.lines_past_edge;
            widest = std::max(widest, tenths);
        }
        tenths = 0;
    };
    // A line feed's line break counts a numbered line; a fold's does not.
    auto line_feed = [&](bool fold = false) {
        end_line();
        y = wrap(y - size);
        if (settings.line_numbers && !fold)
            job += ") show\n\r/y " + std::to_string(y) + " def\n\r\nnl\n\r(";
        else if (settings.fold_marks && fold)
            job += ") fm\n\r/y " + std::to_string(y) + " def\n\r\n" + std::to_string(x) + " " +
                   std::to_string(y) + " moveto\n\r(";
        else
            job += ") show\n\r/y " + std::to_string(y) + " def\n\r\n" + std::to_string(x) + " " +
                   std::to_string(y) + " moveto\n\r(";
        if (y <= 36)
            page_full = true;
    };
    // The column of the tab stop a tab at the end of the line goes to: the
    // first multiple of the tab stops' distance past its column.
    auto next_stop = [&] {
        const long long column = tenths / 6;
        return (column / settings.tab_columns + 1) * settings.tab_columns;
    };
    // A classic tab moves 5 em, then shows its byte as one blank.
    auto width_of = [&](unsigned char c) {
        if (c != '\t')
            return 6LL;
        return settings.tab_columns == 0 ? 56LL : next_stop() * 6 - tenths;
    };

    job += settings.frame == job_frame::printer ? "\x04/" : "%!PS\n/";
    job += settings.font_name + " findfont " + std::to_string(size) + " scalefont setfont\n\r";
    job += page_setup(settings);
    page_top();
    // The text as characters: CRs dropped, ended at a Ctrl-Z, and read in
    // its character set.
    const reference_text text = reference_characters(settings, file);
    result.measures.missing_glyphs = text.without_glyph;
    result.measures.first_missing = text.first_missing;
    result.measures.stray_bytes = text.stray_bytes;
    for (const reference_char& one : text.chars) {
        const unsigned char c = one.byte;
        const char* after = one.closes_after ? ") Qc (" : "";
        if (one.blank) {
            job += after;
            continue;
        }
        if (one.upper) {
            const long long width = 6LL * one.columns;
            if (settings.wrap && tenths > 0 && width > 0 && too_wide(tenths + width))
                line_feed(true);
            if (page_full) {
                job += ") show\n\r\nshowpage\n\r";
                y = top;
                page_full = false;
                page_top();
            }
            job += one.before;
            if (one.shown != nullptr) {
                job += one.shown;
            } else {
                job += '\\';
                job += static_cast<char>('0' + c / 64);
                job += static_cast<char>('0' + c / 8 % 8);
                job += static_cast<char>('0' + c % 8);
            }
            job += after;
            tenths += width;
            continue;
        }
        if (c == '\n') {
            line_feed();
            continue;
        }
        if (c == '\f')
            end_line();
        // Folded: what does not fit goes on the next line, but each line
        // holds at least one character.
        if (settings.wrap && tenths > 0 && too_wide(tenths + width_of(c)))
            line_feed(true);
        if (c == '\f' || page_full) {
            job += ") show\n\r\nshowpage\n\r";
            y = top;
            page_full = false;
            page_top();
        }
        const long long width = width_of(c);
        if (c == '\t' && settings.tab_columns != 0) {
            char place[64];
            std::snprintf(place, sizeof place, "%.2f",
                          x + static_cast<double>(next_stop()) * 0.6 * size);
            std::string shown = place;
            while (shown.back() == '0')
                shown.pop_back();
            if (shown.back() == '.')
                shown.pop_back();
            if (shown == "-0")
                shown = "0";
            job += ") show\n\r" + shown + " y moveto\n\r(";
            tenths += width;
            continue;
        }
        if (c == '\t')
            job += ") show \n\r" + std::to_string(wrap(5 * size)) + " 0 rmoveto\n(";
        if (c >= 0x20 && c <= 0x7E && c != '(' && c != ')' && c != '\\') {
            job += static_cast<char>(c);
        } else {
            job += '\\';
            job += static_cast<char>('0' + c / 64);
            job += static_cast<char>('0' + c / 8 % 8);
            job += static_cast<char>('0' + c % 8);
        }
        tenths += width;
    }
    end_line();
    result.measures.widest_units = widest / 2;  // fifths of the point size
    job += ") show\n\r\nshowpage\n\r";
    if (settings.columns > 1)
        job += "col 0 gt { qshowpage } if\n\r";
    if (settings.frame == job_frame::printer)
        job += '\x04';
    result.job = job;
    return result;
}

// The job alone.
inline std::string reference_job(const job_settings& settings, std::string_view file)
{
    return reference_conversion(settings, file).job;
}

}  // namespace quillset::testing
