/*
 * Turns the program's arguments, and the texts of two numeric settings, into checked values.
 * parse_command_line passes a reading to read_options, which finds each option in a table and
 * calls its setter; the setters write into the command_line inside the reading, so a repeated
 * option replaces what it set before. The words left over go to read_file_port_and_size. The
 * request starts as usage and becomes print only when the file, port and size are accepted, so a
 * refusal needs only to record its reason and stop. Numbers go through parse_number, and
 * number_from adds the range.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <limits>
#include <tuple>
#include <utility>

#include "cli/console.h"
#include "cli/paper.h"
#include "printer/progress.h"

namespace quillset {

std::optional<std::int32_t> parse_number(std::string_view text, number_form form)
{
    std::size_t at = 0;
    bool negative = false;
    if (form == number_form::dos) {
        // The codes from '\t' to '\r' are the five control characters that count as white space.
        // After them one sign at most is taken, so "+-5" and "- 5" both fail the digit test below.
        while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
            ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            negative = text[at++] == '-';
    }
    // The end is tested first, so an empty text or a lone sign is not read past its end.
    if (at == text.size() || text[at] < '0' || text[at] > '9')
        return std::nullopt;
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    // The cap is applied at each digit, so value * 10 + 9 is at most 21474836489 and fits in 64
    // bits however many digits follow. It lies one above the largest value so that -2147483648 can
    // still be reached.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min(largest + 1, value * 10 + (text[at] - '0'));
    // The loop stopped at the first byte that is no digit, so in the whole form "12 " ends with at
    // 2 in a text of 3 and is refused.
    if (form == number_form::whole && at != text.size())
        return std::nullopt;
    if (negative)
        value = -value;
    // A positive 2147483648 comes down to 2147483647 here, and the negative one stays as it is.
    return static_cast<std::int32_t>(
        std::clamp(value, std::int64_t{std::numeric_limits<std::int32_t>::min()}, largest));
}

namespace {

// The number in text, written in form, if it lies from low to high.
std::optional<std::int32_t> number_from(std::string_view text, std::int32_t low, std::int32_t high,
                                        number_form form = number_form::dos)
{
    auto value = parse_number(text, form);
    // A number too large for 32 bits arrives as 2147483647, so it is refused wherever high is
    // lower than that.
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

}  // namespace

stall_limit_setting parse_stall_limit(const char* value)
{
    // A std::string may not be made from a null pointer, so an unset variable becomes an empty
    // text.
    std::string text = value != nullptr ? value : "";
    if (text.empty())
        return {static_cast<int>(
                    std::chrono::duration_cast<std::chrono::seconds>(default_stall_limit).count()),
                text};
    // The lowest number accepted is 1, which leaves 0 free to mark a refusal. The text is returned
    // too, so the caller can still show what was refused.
    return {number_from(text, 1, longest_stall_limit, number_form::whole).value_or(0), text};
}

thread_setting parse_thread_setting(const char* value)
{
    std::string text = value != nullptr ? value : "";
    if (text.empty())
        return {0, text};
    // Here 0 already means unset, so -1 marks a refusal. With the largest 32-bit value as the
    // upper bound, a longer number is accepted as 2147483647.
    return {number_from(text, 1, std::numeric_limits<std::int32_t>::max(), number_form::whole)
                .value_or(-1),
            text};
}

namespace {

// The command line as it is read.
struct reading {
    command_line line;
};

bool set_charset(std::string_view value, reading& read)
{
    static constexpr std::pair<std::string_view, text_charset> names[] = {
        {"auto", text_charset::auto_detect}, {"cp437", text_charset::cp437},
        {"utf-8", text_charset::utf_8},      {"utf8", text_charset::utf_8},
        {"latin-1", text_charset::latin_1},  {"latin1", text_charset::latin_1},
        {"raw", text_charset::raw},
    };
    // The names in the table are lower case, so the value is lowered before it is compared: "UTF8"
    // finds "utf8".
    std::string name = lower_case(value);
    for (const auto& [known, charset] : names) {
        if (name == known) {
            read.line.settings.charset = charset;
            return true;
        }
    }
    return false;
}

// The self-describing name that a spooler knows paper by, as a printer
// names its own (pwg_paper reads it back); paper is one known_paper gives.
std::string media_name(const paper_size& paper)
{
    // Any name but "Letter" gives the A4 name, so a further paper in known_paper needs its own
    // name here as well.
    return paper.name == "Letter" ? "na_letter_8.5x11in" : "iso_a4_210x297mm";
}

bool set_paper(std::string_view value, reading& read)
{
    auto paper = known_paper(value);
    if (!paper)
        return false;
    // The paper is recorded three times: its size for the layout, a flag for the job's own request
    // and a name for the spooler. They have to change together, or the spooler would be asked for
    // another paper than the job is laid out for.
    read.line.paper = *paper;
    read.line.settings.request.paper = true;
    read.line.attributes.media = media_name(*paper);
    return true;
}

bool set_copies(std::string_view value, reading& read)
{
    auto copies = number_from(value, 1, most_copies, number_form::whole);
    if (!copies)
        return false;
    // The same number goes to the job's request and to the spooler's attributes, as set_sides does
    // with its value in two spellings.
    read.line.settings.request.copies = *copies;
    read.line.attributes.copies = *copies;
    return true;
}

bool set_sides(std::string_view value, reading& read)
{
    static constexpr std::tuple<std::string_view, job_sides, std::string_view> names[] = {
        {"one", job_sides::one_sided, "one-sided"},
        {"long", job_sides::two_sided_long_edge, "two-sided-long-edge"},
        {"short", job_sides::two_sided_short_edge, "two-sided-short-edge"},
    };
    std::string name = lower_case(value);
    for (const auto& [known, sides, keyword] : names) {
        if (name == known) {
            read.line.settings.request.sides = sides;
            read.line.attributes.sides = keyword;
            return true;
        }
    }
    return false;
}

bool set_wrap(std::string_view, reading& read)
{
    read.line.settings.wrap = true;
    return true;
}

bool set_landscape(std::string_view, reading& read)
{
    read.line.settings.landscape = true;
    return true;
}

bool set_header(std::string_view, reading& read)
{
    // This header has no title of its own, unlike the one set_header_text makes, whose title is
    // set even when it is empty.
    read.line.settings.header = page_header{};
    return true;
}

bool set_header_text(std::string_view value, reading& read)
{
    read.line.settings.header = page_header{std::string(value), {}, 0};
    return true;
}

bool set_line_numbers(std::string_view, reading& read)
{
    read.line.settings.line_numbers = true;
    return true;
}

bool set_fold_marks(std::string_view, reading& read)
{
    // Asking for fold marks turns wrapping on too, so --fold-marks works without --wrap.
    read.line.settings.wrap = true;
    read.line.settings.fold_marks = true;
    return true;
}

bool set_fit(std::string_view, reading& read)
{
    read.line.settings.fit = true;
    return true;
}

bool set_columns(std::string_view value, reading& read)
{
    auto columns = number_from(value, 1, 4, number_form::whole);
    if (!columns)
        return false;
    read.line.settings.columns = *columns;
    return true;
}

bool set_two_columns(std::string_view, reading& read)
{
    read.line.settings.columns = 2;
    return true;
}

bool set_tab(std::string_view value, reading& read)
{
    auto columns = number_from(value, 1, 80, number_form::whole);
    if (!columns)
        return false;
    read.line.settings.tab_columns = *columns;
    return true;
}

bool set_quiet(std::string_view, reading& read)
{
    read.line.quiet = true;
    return true;
}

bool set_printer(std::string_view value, reading& read)
{
    // An empty printer means that -P was not given, so "--printer=" has to be refused here or it
    // would pass unnoticed. set_output does the same for -o.
    if (value.empty())
        return false;
    read.line.printer = value;
    return true;
}

bool set_output(std::string_view value, reading& read)
{
    if (value.empty())
        return false;
    read.line.output = value;
    return true;
}

bool ask_help(std::string_view, reading& read)
{
    // Any request but usage makes read_options stop right after this option.
    read.line.asked = request::help;
    return true;
}

bool ask_version(std::string_view, reading& read)
{
    read.line.asked = request::version;
    return true;
}

struct option {
    std::string_view name;
    std::string_view takes;  // the values it takes, as a refusal names them; empty: none
    bool (*apply)(std::string_view value, reading& read);  // false: the value is refused
    // Where set, the option takes a value after = too, which this applies.
    bool (*apply_value)(std::string_view value, reading& read) = nullptr;
};

// A long name and its letter are separate rows with the same setter. The ranges in the texts are
// written out by hand and not taken from the setters' checks, so a changed limit has to be changed
// in both places.
constexpr option options[] = {
    {"--charset", "auto, cp437, utf-8, latin-1 or raw", set_charset},
    {"--paper", "a4 or letter", set_paper},
    {"--copies", "a whole number from 1 to 999", set_copies},
    {"-#", "a whole number from 1 to 999", set_copies},
    {"--sides", "one, long or short", set_sides},
    {"--wrap", "", set_wrap},
    {"--fold-marks", "", set_fold_marks},
    {"--fit", "", set_fit},
    {"--columns", "a whole number from 1 to 4", set_columns},
    {"-2", "", set_two_columns},
    {"--tab", "a whole number from 1 to 80", set_tab},
    {"--landscape", "", set_landscape},
    {"-r", "", set_landscape},
    {"--header", "", set_header, set_header_text},
    {"-G", "", set_header},
    {"--line-numbers", "", set_line_numbers},
    {"-C", "", set_line_numbers},
    {"--quiet", "", set_quiet},
    {"-q", "", set_quiet},
    {"--printer", "a CUPS queue's name, a device, a file or a printer's address", set_printer},
    {"-P", "a CUPS queue's name, a device, a file or a printer's address", set_printer},
    {"--output", "a file's name, or - for standard output", set_output},
    {"-o", "a file's name, or - for standard output", set_output},
    {"--help", "", ask_help},
    {"-h", "", ask_help},
    {"--version", "", ask_version},
};

// Reads the options in front of the file name, GNU style: "--name=value" or
// "--name value", and for a letter "-Pvalue" or "-P value"; "--" ends them,
// and "-" alone is a file name. Returns the
// index in argv of the first word after them, or -1 where the run ends with
// the options: one was refused (read.line.refusal says why), or asked for
// the help or the version (read.line.asked).
int read_options(int argc, const char* const* argv, reading& read)
{
    int at = 1;
    while (at < argc) {
        // at already points past word here, so the file name's own index is at - 1, while after
        // "--" the file name is at at.
        std::string_view word = argv[at++];
        if (word == "--")
            return at;
        // The length test lets "-" and an empty word through as file names.
        if (word.size() < 2 || word[0] != '-')
            return at - 1;
        // Only long options are split at "=". "-G=x" is looked up whole and is unknown.
        std::size_t equals = word.starts_with("--") ? word.find('=') : std::string_view::npos;
        std::string_view name = word.substr(0, equals);
        const option* found = std::ranges::find(options, name, &option::name);
        // A letter that takes a value may have it joined on: -Poffice.
        if (found == std::end(options) && !word.starts_with("--")) {
            const option* letter = std::ranges::find(options, word.substr(0, 2), &option::name);
            // Letters that take no value are left unfound, so "-qx" is refused as an unknown
            // option and not read as -q.
            if (letter != std::end(options) && !letter->takes.empty()) {
                found = letter;
                // The value begins at equals + 1, which is 2: "-Poffice" gives "office" and "-#3"
                // gives "3".
                equals = 1;  // the value follows the letter as if after an =
            }
        }
        if (found == std::end(options)) {
            read.line.refusal = "unknown option '" + shown(name) + "'";
            return -1;
        }
        std::string named(found->name);
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = word.substr(equals + 1);
            // This comes before the test of takes, which is empty for --header and would refuse
            // "--header=x". The result is not looked at, so a setter used here must accept every
            // value, as set_header_text does.
            if (found->apply_value != nullptr) {
                found->apply_value(value, read);
                continue;
            }
            if (found->takes.empty()) {
                read.line.refusal = named + " takes no value, not '" + shown(value) + "'";
                return -1;
            }
        } else if (!found->takes.empty()) {
            if (at == argc) {
                read.line.refusal = named + " needs a value: " + std::string(found->takes);
                return -1;
            }
            // The next word is the value whatever it looks like, so in "--output -- notes.txt" the
            // "--" names the output and does not end the options.
            value = argv[at++];
        }
        if (!found->apply(value, read)) {
            read.line.refusal =
                named + " takes " + std::string(found->takes) + ", not '" + shown(value) + "'";
            return -1;
        }
        if (read.line.asked != request::usage)
            return -1;
    }
    // With all words used up this is argc, so parse_command_line reads no file name and the
    // request stays usage.
    return at;
}

// Reads the file name, the port and the point size from the count words
// after the options, as they always were read; further words are ignored.
// Asks for the print when they are accepted.
void read_file_port_and_size(int count, const char* const* words, command_line& line)
{
    // count must be at least 1, which parse_command_line makes sure of before the call.
    line.settings.input_path = words[0];
    if (count > 1) {
        auto port = number_from(words[1], 1, 3);
        if (!port) {
            line.refusal = "the port must be 1, 2 or 3, not '" + shown(words[1]) + "'";
            return;
        }
        // The index counts from 0, so port 3 is stored as 2. The DOS form ends at the first byte
        // that is no digit, so "2xyz" is port 2.
        line.settings.port_index = static_cast<std::int16_t>(*port - 1);
    }
    if (count > 2) {
        // The job's arithmetic is 16-bit, so larger sizes cannot be printed.
        auto size = number_from(words[2], 1, 32767);
        if (!size) {
            line.refusal = "the point size must be a whole number from 1 to 32767, not '" +
                           shown(words[2]) + "'";
            return;
        }
        line.settings.point_size = static_cast<std::int16_t>(*size);
    }
    // This is set last, so a refused port or size leaves the request at usage, although the path
    // and perhaps the port are already stored.
    line.asked = request::print;
}

}  // namespace

command_line parse_command_line(int argc, const char* const* argv)
{
    reading read;
    int first = read_options(argc, argv, read);
    // This is tested only when the options were read to their end, so an earlier refusal keeps its
    // own message. Setting first to -1 then keeps the file words from turning the request into
    // print.
    if (first >= 0 && !read.line.printer.empty() && !read.line.output.empty()) {
        read.line.refusal = "-P and -o both say where the job goes: give one of them";
        first = -1;
    }
    if (first >= 0 && first < argc)
        read_file_port_and_size(argc - first, argv + first, read.line);
    // read.line is a member and not a whole local variable, so without std::move it would be
    // copied.
    return std::move(read.line);
}

}  // namespace quillset
