// The settings of one print job, as the command line gives them.
#pragma once

#include <cstdint>
#include <string>

namespace quillset {

// What the command line yields; filled by the front end, read by the converter.
struct job_settings {
    std::string input_path;  // as typed; "-" is standard input
    std::string font_name = "Courier";
    std::int16_t point_size = 12;
    std::int16_t port_index = 0;  // 0 = LPT1, 1 = LPT2, 2 = LPT3
};

// The program's version, as the usage screen and the closing message show it.
inline constexpr double version_number = 1.00;

}  // namespace quillset
