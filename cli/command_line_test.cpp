#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillset {
namespace {

TEST(parse_number, reads_like_the_dos_c_library_and_wraps_at_16_bits)
{
    struct {
        const char* text;
        std::int16_t value;
    } cases[] = {
        {"12", 12},
        {"  \t\n\v\f\r 7", 7},
        {"+3", 3},
        {"-4", -4},
        {"10pt", 10},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"32767", 32767},
        {"32768", -32768},
        {"65538", 2},
        {"-65539", -3},
        {"0000000000000000000000000000000000000000000000000009", 9},
        {"99999999999999999999999999999999999999", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_number(c.text), c.value) << '"' << c.text << '"';
}

TEST(parse_command_line, settles_the_job_settings)
{
    struct {
        std::vector<const char*> args;
        request asked;
        bool port_accepted;
        std::int16_t port_index;
        std::int16_t point_size;
    } cases[] = {
        {{"quillset"}, request::usage, true, 0, 12},
        {{"quillset", "notes.txt"}, request::print, true, 0, 12},
        {{"quillset", "notes.txt", "3"}, request::print, true, 2, 12},
        {{"quillset", "notes.txt", "2", "40"}, request::print, true, 1, 40},
        {{"quillset", "notes.txt", "1", "abc"}, request::print, true, 0, 0},
        {{"quillset", "notes.txt", "1", "-8"}, request::print, true, 0, -8},
        {{"quillset", "notes.txt", "1", "10", "extra", "more"}, request::print, true, 0, 10},
        {{"quillset", "notes.txt", "4", "10"}, request::print, false, 3, 12},
        {{"quillset", "notes.txt", "0"}, request::print, false, -1, 12},
        {{"quillset", "notes.txt", "-1"}, request::print, false, -2, 12},
        {{"quillset", "notes.txt", "LPT1"}, request::print, false, -1, 12},
        {{"quillset", "notes.txt", "65538"}, request::print, true, 1, 12},
        {{"quillset", "--help", "2"}, request::help, true, 0, 12},
        {{"quillset", "-h"}, request::help, true, 0, 12},
        {{"quillset", "--version"}, request::version, true, 0, 12},
    };
    for (const auto& c : cases) {
        auto line = parse_command_line(static_cast<int>(c.args.size()), c.args.data());
        std::string shown;
        for (const char* arg : c.args)
            shown += std::string(arg) + " ";
        EXPECT_EQ(line.asked, c.asked) << shown;
        EXPECT_EQ(line.port_accepted, c.port_accepted) << shown;
        if (c.asked == request::print) {
            EXPECT_EQ(line.settings.input_path, "notes.txt") << shown;
            EXPECT_EQ(line.settings.port_index, c.port_index) << shown;
            EXPECT_EQ(line.settings.point_size, c.point_size) << shown;
            EXPECT_EQ(line.settings.font_name, "Courier") << shown;
        }
    }
}

}  // namespace
}  // namespace quillset
