// The converter's job worked out the slow and obvious way, one byte at a
// time, for comparing the real converter with it byte for byte in the tests
// and in the fuzzer. It shares no code with postscript/converter.cpp: a fault
// in the fast converter's tables, scans or block pass cannot hide here too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "postscript/job_settings.h"

namespace quillset::testing {

// The whole job for file, as the converter must send it for settings (point
// size, font name, frame).
inline std::string reference_job(const job_settings& settings, std::string_view file)
{
    // The job's numbers are 16-bit integers, and wrap round as such.
    auto wrap = [](int value) { return static_cast<std::int16_t>(value); };
    const int size = settings.point_size;
    const int x = wrap(3 * size);
    int y = 750;
    bool page_full = false;  // since a line feed took y to 36 or below
    std::string job;
    auto page_top = [&] {
        job += "/x " + std::to_string(x) + " def\n\r/y " + std::to_string(y) +
               " def\n\rx y moveto\n\r(";
    };

    job += settings.frame == job_frame::printer ? "\x04/" : "%!PS\n/";
    job += settings.font_name + " findfont " + std::to_string(size) + " scalefont setfont\n\r";
    page_top();
    for (char byte : file) {
        auto c = static_cast<unsigned char>(byte);
        if (c == 0x0D)  // DOS text: CR is dropped,
            continue;
        if (c == 0x1A)  // and Ctrl-Z ends the text
            break;
        if (c == '\n') {
            y = wrap(y - size);
            job += ") show\n\r/y " + std::to_string(y) + " def\n\r\n" + std::to_string(x) + " " +
                   std::to_string(y) + " moveto\n\r(";
            if (y <= 36)
                page_full = true;
            continue;
        }
        if (c == '\f' || page_full) {
            job += ") show\n\r\nshowpage\n\r";
            y = 750;
            page_full = false;
            page_top();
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
    }
    job += ") show\n\r\nshowpage\n\r";
    if (settings.frame == job_frame::printer)
        job += '\x04';
    return job;
}

}  // namespace quillset::testing
