#include "cli/command_line.h"

namespace quillset {

std::int16_t parse_number(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    std::uint16_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[at] - '0'));
    if (negative)
        value = static_cast<std::uint16_t>(0u - value);
    return static_cast<std::int16_t>(value);
}

command_line parse_command_line(int argc, const char* const* argv)
{
    command_line line;
    if (argc < 2)
        return line;
    std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
        line.asked = request::help;
        return line;
    }
    if (first == "--version") {
        line.asked = request::version;
        return line;
    }
    line.asked = request::print;
    line.settings.input_path = argv[1];
    if (argc > 2) {
        line.settings.port_index = static_cast<std::int16_t>(parse_number(argv[2]) - 1);
        line.port_accepted = line.settings.port_index >= 0 && line.settings.port_index <= 2;
    }
    if (argc > 3 && line.port_accepted)
        line.settings.point_size = parse_number(argv[3]);
    return line;
}

}  // namespace quillset
