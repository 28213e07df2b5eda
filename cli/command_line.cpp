#include "cli/command_line.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "cli/console.h"
#include "printer/progress.h"

namespace quillset {

std::optional<std::int32_t> parse_number(std::string_view text, number_form form)
{
    std::size_t at = 0;
    bool negative = false;
    if (form == number_form::dos) {
        while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
            ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            negative = text[at++] == '-';
    }
    if (at == text.size() || text[at] < '0' || text[at] > '9')
        return std::nullopt;
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min(largest + 1, value * 10 + (text[at] - '0'));
    if (form == number_form::whole && at != text.size())
        return std::nullopt;
    if (negative)
        value = -value;
    return static_cast<std::int32_t>(
        std::clamp(value, std::int64_t{std::numeric_limits<std::int32_t>::min()}, largest));
}

namespace {

// The number in text, written in form, if it lies from low to high.
std::optional<std::int32_t> number_from(std::string_view text, std::int32_t low, std::int32_t high,
                                        number_form form = number_form::dos)
{
    auto value = parse_number(text, form);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

}  // namespace

stall_limit_setting parse_stall_limit(const char* value)
{
    std::string text = value != nullptr ? value : "";
    if (text.empty())
        return {static_cast<int>(
                    std::chrono::duration_cast<std::chrono::seconds>(default_stall_limit).count()),
                text};
    return {number_from(text, 1, longest_stall_limit, number_form::whole).value_or(0), text};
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
    line.settings.input_path = argv[1];
    if (argc > 2) {
        auto port = number_from(argv[2], 1, 3);
        if (!port) {
            line.refusal = "the port must be 1, 2 or 3, not '" + shown(argv[2]) + "'";
            return line;
        }
        line.settings.port_index = static_cast<std::int16_t>(*port - 1);
    }
    if (argc > 3) {
        // The job's arithmetic is 16-bit, so larger sizes cannot be printed.
        auto size = number_from(argv[3], 1, 32767);
        if (!size) {
            line.refusal = "the point size must be a whole number from 1 to 32767, not '" +
                           shown(argv[3]) + "'";
            return line;
        }
        line.settings.point_size = static_cast<std::int16_t>(*size);
    }
    line.asked = request::print;
    return line;
}

}  // namespace quillset
