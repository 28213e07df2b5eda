/*
 * Runs the number readers and parse_command_line over tables of inputs and expected results. The
 * tests of the command line build an argument list with the program's name in front, parse it and
 * compare the request, the refusal's exact wording and the settings each table is about. Each
 * parse starts from a new command_line, so no row affects another. Most failure messages carry the
 * row's input, since a table's rows share the same checks.
 */
#include "cli/command_line.h"

#include "cli/paper.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillset {
namespace {

TEST(parse_number, reads_like_the_dos_c_library_without_wrapping)
{
    // "2xyz" and "+14pt" end at the first letter, while "- 5" and "+-5" have no digit right after
    // their one sign. 65538 comes back whole, where a 16-bit reader would wrap it to 2. Leading
    // zeros leave the value at 0, so their number does not matter. The last row writes the
    // smallest value as a subtraction because 2147483648 does not fit a 32-bit int.
    struct {
        const char* text;
        // An optional keeps "no number" apart from a number that happens to be 0.
        std::optional<std::int32_t> value;
    } cases[] = {
        {"12", 12},
        {"  \t\n\v\f\r 7", 7},
        {"+14pt", 14},
        {"-4", -4},
        {"2xyz", 2},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"- 5", std::nullopt},
        {"+-5", std::nullopt},
        {"32767", 32767},
        {"32768", 32768},
        {"65538", 65538},
        {"0000000000000000000000000000000000000000000000000009", 9},
        {"99999999999999999999999999999999999999", 2147483647},
        {"-99999999999999999999999999999999999999", -2147483647 - 1},
    };
    // No form is passed, so this also holds the default to the DOS form.
    for (const auto& c : cases)
        EXPECT_EQ(parse_number(c.text), c.value) << '"' << c.text << '"';
}

TEST(parse_number, reads_only_digits_in_the_whole_form)
{
    // " 7", "+14" and "-4" fail at their first byte, since this form skips nothing. "2xyz" and "12
    // " fail after their digits, because the text does not end there. A number too large is still
    // capped and not refused: limits are the business of the caller.
    struct {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"12", 12},
        {"007", 7},
        {"", std::nullopt},
        {" 7", std::nullopt},
        {"+14", std::nullopt},
        {"-4", std::nullopt},
        {"2xyz", std::nullopt},
        {"12 ", std::nullopt},
        {"99999999999999999999999999999999999999", 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_number(c.text, number_form::whole), c.value) << '"' << c.text << '"';
}

TEST(parse_stall_limit, takes_whole_seconds_from_1_to_a_day_and_600_when_unset)
{
    // "0120" is decimal 120, as a leading zero does not mean octal. 86401 is one second over the
    // limit, and the row of nines is capped at 2147483647 and so falls outside it too. "10m" fails
    // because the whole form allows nothing after the digits.
    struct {
        const char* value;
        int seconds;  // 0: refused
    } cases[] = {
        {nullptr, 600}, {"", 600},    {"1", 1},   {"86400", 86400},
        {"0120", 120},  {"86401", 0}, {"0", 0},   {"-1", 0},
        {"+5", 0},      {" 5", 0},    {"10m", 0}, {"99999999999999999999", 0},
    };
    for (const auto& c : cases) {
        auto setting = parse_stall_limit(c.value);
        // A null pointer must not be streamed as text, so the unset row is named in words.
        EXPECT_EQ(setting.seconds, c.seconds) << (c.value ? c.value : "unset");
        // The text comes back as it was given even when the number is refused, and an unset
        // variable gives an empty one.
        EXPECT_EQ(setting.text, c.value ? c.value : "");
    }
}

TEST(parse_command_line, settles_the_job_settings_or_refuses_a_number)
{
    // The refusals differ only in the quoted word at their end, so the rows add just that to these
    // two beginnings.
    const std::string bad_port = "the port must be 1, 2 or 3, not ";
    const std::string bad_size = "the point size must be a whole number from 1 to 32767, not ";
    // 65537 and 65548 are 1 and 12 with 65536 added: cut to 16 bits they would pass as a good port
    // and a good size, so they show that the range is checked before the value is narrowed.
    // "1\x1b[2J" is port 1, because reading stops at the escape byte, while "x\x1b[2J" has no
    // digit and is refused with that byte shown as \033. In the row with --help the "2" behind it
    // is not reached.
    struct {
        std::vector<const char*> args;
        request asked;
        // This is one less than the port as typed.
        std::int16_t port_index;
        std::int16_t point_size;
        std::string refusal;
    } cases[] = {
        {{"quillset"}, request::usage, 0, 12, ""},
        {{"quillset", "notes.txt"}, request::print, 0, 12, ""},
        {{"quillset", "notes.txt", "3"}, request::print, 2, 12, ""},
        {{"quillset", "notes.txt", "2xyz", "+14pt"}, request::print, 1, 14, ""},
        {{"quillset", "notes.txt", "2", "40"}, request::print, 1, 40, ""},
        {{"quillset", "notes.txt", "1", "32767"}, request::print, 0, 32767, ""},
        {{"quillset", "notes.txt", "1", "1"}, request::print, 0, 1, ""},
        {{"quillset", "notes.txt", "1", "10", "extra", "more"}, request::print, 0, 10, ""},
        {{"quillset", "notes.txt", "4", "10"}, request::usage, 0, 12, bad_port + "'4'"},
        {{"quillset", "notes.txt", "0"}, request::usage, 0, 12, bad_port + "'0'"},
        {{"quillset", "notes.txt", "-1"}, request::usage, 0, 12, bad_port + "'-1'"},
        {{"quillset", "notes.txt", "LPT1"}, request::usage, 0, 12, bad_port + "'LPT1'"},
        {{"quillset", "notes.txt", "65537"}, request::usage, 0, 12, bad_port + "'65537'"},
        {{"quillset", "notes.txt", "1\x1b[2J"}, request::print, 0, 12, ""},
        {{"quillset", "notes.txt", "x\x1b[2J"}, request::usage, 0, 12, bad_port + "'x\\033[2J'"},
        {{"quillset", "notes.txt", "1", "abc"}, request::usage, 0, 12, bad_size + "'abc'"},
        {{"quillset", "notes.txt", "1", ""}, request::usage, 0, 12, bad_size + "''"},
        {{"quillset", "notes.txt", "1", "0"}, request::usage, 0, 12, bad_size + "'0'"},
        {{"quillset", "notes.txt", "1", "-12"}, request::usage, 0, 12, bad_size + "'-12'"},
        {{"quillset", "notes.txt", "1", "32768"}, request::usage, 0, 12, bad_size + "'32768'"},
        {{"quillset", "notes.txt", "1", "65548"}, request::usage, 0, 12, bad_size + "'65548'"},
        {{"quillset", "--help", "2"}, request::help, 0, 12, ""},
        {{"quillset", "-h"}, request::help, 0, 12, ""},
        {{"quillset", "--version"}, request::version, 0, 12, ""},
    };
    for (const auto& c : cases) {
        // The vector has no null pointer at its end, so the count alone tells the parser where to
        // stop.
        auto line = parse_command_line(static_cast<int>(c.args.size()), c.args.data());
        std::string shown_args;
        for (const char* arg : c.args)
            shown_args += std::string(arg) + " ";
        EXPECT_EQ(line.asked, c.asked) << shown_args;
        EXPECT_EQ(line.refusal, c.refusal) << shown_args;
        // Rows that ask for no print are held to their request and refusal only; the 0 and 12 they
        // give for port and size are not compared.
        if (c.asked == request::print) {
            EXPECT_EQ(line.settings.input_path, "notes.txt") << shown_args;
            EXPECT_EQ(line.settings.port_index, c.port_index) << shown_args;
            EXPECT_EQ(line.settings.point_size, c.point_size) << shown_args;
            // None of these arguments names a font, so the default must come through unchanged.
            EXPECT_EQ(line.settings.font_name, "Courier") << shown_args;
        }
    }
}

// The words of a test case as one line, for its failure messages.
std::string joined(const std::vector<const char*>& args)
{
    // Each word is followed by a space, which also parts the last one from a refusal streamed
    // after it.
    std::string line;
    for (const char* arg : args)
        line += std::string(arg) + " ";
    return line;
}

TEST(parse_command_line, reads_the_options_in_front_of_the_file_name)
{
    const auto auto_detect = text_charset::auto_detect;
    // Of "--charset=raw" and "--charset=Auto" the later one counts, and both show that case is
    // ignored in values. "--tab=080" is decimal 80. "--" makes "--x" a file name, while "-" is one
    // without it. In the row that ends in "--wrap" that word is the fourth after the program's
    // name and is ignored, so wrap stays false. A tab_columns of 0 stands in the rows without
    // --tab.
    struct {
        std::vector<const char*> args;
        std::string input_path;
        text_charset charset;
        std::string paper;  // the name of the paper recorded; empty: none
        bool wrap;
        int tab_columns;
        std::int16_t port_index;
    } cases[] = {
        {{"--charset=utf-8", "notes.txt"}, "notes.txt", text_charset::utf_8, "", false, 0, 0},
        {{"--charset", "UTF8", "notes.txt"}, "notes.txt", text_charset::utf_8, "", false, 0, 0},
        {{"--charset=Latin1", "notes.txt"}, "notes.txt", text_charset::latin_1, "", false, 0, 0},
        {{"--charset=LATIN-1", "notes.txt"}, "notes.txt", text_charset::latin_1, "", false, 0, 0},
        {{"--charset=cp437", "notes.txt"}, "notes.txt", text_charset::cp437, "", false, 0, 0},
        {{"--charset=RAW", "notes.txt"}, "notes.txt", text_charset::raw, "", false, 0, 0},
        {{"--charset=raw", "--charset=Auto", "notes.txt"},
         "notes.txt",
         auto_detect,
         "",
         false,
         0,
         0},
        {{"--paper=Letter", "notes.txt"}, "notes.txt", auto_detect, "Letter", false, 0, 0},
        {{"--paper", "a4", "notes.txt"}, "notes.txt", auto_detect, "A4", false, 0, 0},
        {{"--wrap", "--tab=8", "notes.txt", "2"}, "notes.txt", auto_detect, "", true, 8, 1},
        {{"--tab", "1", "notes.txt"}, "notes.txt", auto_detect, "", false, 1, 0},
        {{"--tab=080", "notes.txt"}, "notes.txt", auto_detect, "", false, 80, 0},
        // After the file name every word is the port, the point size or
        // ignored, as it always was.
        {{"notes.txt", "1", "12", "--wrap"}, "notes.txt", auto_detect, "", false, 0, 0},
        {{"--", "--x"}, "--x", auto_detect, "", false, 0, 0},
        {{"--wrap", "--", "-"}, "-", auto_detect, "", true, 0, 0},
        {{"--wrap", "-", "3"}, "-", auto_detect, "", true, 0, 2},
    };
    for (const auto& c : cases) {
        // The rows leave out the program's name, but the parser starts at index 1, so it is put in
        // front.
        std::vector<const char*> args = {"quillset"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto line = parse_command_line(static_cast<int>(args.size()), args.data());
        // A refused row ends the test here with its reason, as the settings of a refused line mean
        // little.
        ASSERT_EQ(line.asked, request::print) << joined(args) << line.refusal;
        EXPECT_EQ(line.settings.input_path, c.input_path) << joined(args);
        EXPECT_EQ(line.settings.charset, c.charset) << joined(args);
        if (c.paper.empty()) {
            EXPECT_FALSE(line.paper) << joined(args);
        } else {
            EXPECT_EQ(line.paper.value_or(paper_size{"(none)", 0, 0}).name, c.paper)
                << joined(args);
        }
        EXPECT_EQ(line.settings.wrap, c.wrap) << joined(args);
        EXPECT_EQ(line.settings.tab_columns, c.tab_columns) << joined(args);
        EXPECT_EQ(line.settings.port_index, c.port_index) << joined(args);
    }
    const char* letter_args[] = {"quillset", "--paper=LETTER", "notes.txt"};
    // An empty paper_size replaces a paper that was not recorded, so the two sizes below fail in
    // the ordinary way.
    paper_size letter = parse_command_line(3, letter_args).paper.value_or(paper_size{});
    // Letter is 8.5 by 11 inches, which at 72 points to the inch is 612 by 792.
    EXPECT_EQ(letter.width, 612);
    EXPECT_EQ(letter.height, 792);
}

TEST(parse_command_line, refuses_an_option_it_cannot_follow_and_stops_at_help_or_version)
{
    const std::string tab = "--tab takes a whole number from 1 to 80, not ";
    // A name must match in full and in its own case, so "--wra" and "--WRAP" are unknown. The
    // message for an unknown option stops before "=", as "--foo=bar" shows. "--tab" takes
    // "notes.txt" as its value, yet behind the file name "--tab" is itself read as the port.
    // "--wrap=" is refused although its value is empty, because the "=" alone counts as giving
    // one. "--help=me" is refused before the help is asked for, so its request stays usage.
    struct {
        std::vector<const char*> args;
        request asked;
        std::string refusal;
    } cases[] = {
        {{"--foo", "notes.txt", "9"}, request::usage, "unknown option '--foo'"},
        {{"--foo=bar", "notes.txt"}, request::usage, "unknown option '--foo'"},
        {{"-x", "notes.txt"}, request::usage, "unknown option '-x'"},
        {{"--wra", "notes.txt"}, request::usage, "unknown option '--wra'"},
        {{"--WRAP", "notes.txt"}, request::usage, "unknown option '--WRAP'"},
        {{"--\x1b[2J", "notes.txt"}, request::usage, "unknown option '--\\033[2J'"},
        {{"--\x1b[2J=1"}, request::usage, "unknown option '--\\033[2J'"},
        {{"--tab=0", "notes.txt"}, request::usage, tab + "'0'"},
        {{"--tab=81", "notes.txt"}, request::usage, tab + "'81'"},
        {{"--tab=4x", "notes.txt"}, request::usage, tab + "'4x'"},
        {{"--tab= 4", "notes.txt"}, request::usage, tab + "' 4'"},
        {{"--tab=", "notes.txt"}, request::usage, tab + "''"},
        {{"--tab", "notes.txt"}, request::usage, tab + "'notes.txt'"},
        {{"notes.txt", "--tab"}, request::usage, "the port must be 1, 2 or 3, not '--tab'"},
        {{"--tab"}, request::usage, "--tab needs a value: a whole number from 1 to 80"},
        {{"--paper=legal", "notes.txt"}, request::usage, "--paper takes a4 or letter, not 'legal'"},
        {{"--paper="}, request::usage, "--paper takes a4 or letter, not ''"},
        {{"--charset=utf-16", "notes.txt"},
         request::usage,
         "--charset takes auto, cp437, utf-8, latin-1 or raw, not 'utf-16'"},
        {{"--wrap=yes", "notes.txt"}, request::usage, "--wrap takes no value, not 'yes'"},
        {{"--wrap=", "notes.txt"}, request::usage, "--wrap takes no value, not ''"},
        {{"--help=me"}, request::usage, "--help takes no value, not 'me'"},
        // The first word that ends the run decides.
        {{"--tab=0", "--help"}, request::usage, tab + "'0'"},
        {{"--wrap", "--help", "--foo"}, request::help, ""},
        {{"-h", "notes.txt"}, request::help, ""},
        {{"--version", "--foo"}, request::version, ""},
        // Options alone name no file: the usage exit, with nothing refused.
        {{"--wrap"}, request::usage, ""},
        {{"--"}, request::usage, ""},
        {{"--", "--help"}, request::print, ""},
    };
    for (const auto& c : cases) {
        std::vector<const char*> args = {"quillset"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto line = parse_command_line(static_cast<int>(args.size()), args.data());
        // Both are compared in each row, so a request for help or the version must also leave the
        // refusal empty.
        EXPECT_EQ(line.asked, c.asked) << joined(args);
        EXPECT_EQ(line.refusal, c.refusal) << joined(args);
    }
}

TEST(parse_command_line, asks_for_the_paper_copies_and_sides_only_as_the_options_say)
{
    const auto unasked = job_sides::unasked;
    // Each row gives the request made inside the job and the one made to the spooler, because an
    // option has to set both alike. 0 copies, unasked sides and empty names mean that nothing was
    // asked. With "--sides=short" before "--sides=long" the later one must replace the earlier in
    // both places. "-#3" has its value joined on, and "007" after "-#" is 7.
    struct {
        std::vector<const char*> args;
        page_request request;
        job_attributes attributes;
    } cases[] = {
        {{"notes.txt"}, {}, {}},
        {{"--paper=a4", "notes.txt"}, {true, 0, unasked}, {"iso_a4_210x297mm", 0, ""}},
        {{"--paper", "LETTER", "notes.txt"}, {true, 0, unasked}, {"na_letter_8.5x11in", 0, ""}},
        {{"--copies=2", "notes.txt"}, {false, 2, unasked}, {"", 2, ""}},
        {{"--copies", "999", "notes.txt"}, {false, 999, unasked}, {"", 999, ""}},
        {{"-#3", "notes.txt"}, {false, 3, unasked}, {"", 3, ""}},
        {{"-#", "007", "notes.txt"}, {false, 7, unasked}, {"", 7, ""}},
        {{"--sides=one", "notes.txt"}, {false, 0, job_sides::one_sided}, {"", 0, "one-sided"}},
        {{"--sides", "Long", "notes.txt"},
         {false, 0, job_sides::two_sided_long_edge},
         {"", 0, "two-sided-long-edge"}},
        {{"--sides=short", "--sides=long", "notes.txt"},
         {false, 0, job_sides::two_sided_long_edge},
         {"", 0, "two-sided-long-edge"}},
        {{"--paper=a4", "--copies=2", "--sides=short", "notes.txt"},
         {true, 2, job_sides::two_sided_short_edge},
         {"iso_a4_210x297mm", 2, "two-sided-short-edge"}},
    };
    for (const auto& c : cases) {
        std::vector<const char*> args = {"quillset"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto line = parse_command_line(static_cast<int>(args.size()), args.data());
        ASSERT_EQ(line.asked, request::print) << joined(args) << line.refusal;
        const page_request& asked = line.settings.request;
        EXPECT_EQ(asked.paper, c.request.paper) << joined(args);
        EXPECT_EQ(asked.copies, c.request.copies) << joined(args);
        EXPECT_EQ(asked.sides, c.request.sides) << joined(args);
        // The answer is compared with that of the expected request, so this test fixes no rule of
        // its own for what counts as asking.
        EXPECT_EQ(asked.asks(), c.request.asks()) << joined(args);
        EXPECT_EQ(line.attributes.media, c.attributes.media) << joined(args);
        EXPECT_EQ(line.attributes.copies, c.attributes.copies) << joined(args);
        EXPECT_EQ(line.attributes.sides, c.attributes.sides) << joined(args);
        // The spooler is asked for the very paper the job is laid out for.
        if (line.paper) {
            // The name written for the spooler is read back into a paper, so a wrong size or a
            // misspelled name in media_name fails here. The ASSERT below guards the reads through
            // named.
            auto named = pwg_paper(line.attributes.media);
            ASSERT_TRUE(named) << line.attributes.media;
            EXPECT_EQ(named->name, line.paper->name);
            EXPECT_EQ(named->width, line.paper->width);
            EXPECT_EQ(named->height, line.paper->height);
        }
    }
    // The option's name is left out at the front, since --copies and -# share this wording and
    // each refusal begins with the name as it was given.
    const std::string copies = " takes a whole number from 1 to 999, not ";
    const std::string sides = "--sides takes one, long or short, not ";
    // 0 and 1000 lie just outside the range. "-2" and "2x" are no whole numbers in the strict
    // form, so they fail before the range is looked at. "-#" alone has no word after it and gets
    // the message about a missing value, while "--copies=" has an empty value and is told that it
    // is refused. "two-sided-long-edge" is the spooler's word and is not accepted from the user.
    struct {
        std::vector<const char*> args;
        std::string refusal;
    } refused[] = {
        {{"--copies=0", "notes.txt"}, "--copies" + copies + "'0'"},
        {{"--copies=1000", "notes.txt"}, "--copies" + copies + "'1000'"},
        {{"--copies=-2", "notes.txt"}, "--copies" + copies + "'-2'"},
        {{"--copies=2x", "notes.txt"}, "--copies" + copies + "'2x'"},
        {{"--copies="}, "--copies" + copies + "''"},
        {{"-#0", "notes.txt"}, "-#" + copies + "'0'"},
        {{"-#"}, "-# needs a value: a whole number from 1 to 999"},
        {{"--sides=two", "notes.txt"}, sides + "'two'"},
        {{"--sides=two-sided-long-edge", "notes.txt"}, sides + "'two-sided-long-edge'"},
        {{"--sides", "notes.txt"}, sides + "'notes.txt'"},
    };
    for (const auto& c : refused) {
        std::vector<const char*> args = {"quillset"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto line = parse_command_line(static_cast<int>(args.size()), args.data());
        // The file name behind a refused option must not be read, or the request would have become
        // print.
        EXPECT_EQ(line.asked, request::usage) << joined(args);
        EXPECT_EQ(line.refusal, c.refusal) << joined(args);
    }
}

TEST(parse_command_line, reads_where_the_job_goes_and_whether_to_be_quiet)
{
    // "-Poffice" and "-P office" give the same printer, and the second of two -P options replaces
    // the first. "--printer -" takes the dash as its value, although a dash alone would otherwise
    // be the file name. The row with -o has an empty printer, since the output is kept in a field
    // of its own.
    struct {
        std::vector<const char*> args;
        bool quiet;
        std::string printer;
    } cases[] = {
        {{"notes.txt"}, false, ""},
        {{"-q", "notes.txt"}, true, ""},
        {{"--quiet", "notes.txt", "2"}, true, ""},
        {{"notes.txt", "1", "12", "-q"}, false, ""},  // after the file name: ignored, as always
        {{"-P", "office", "notes.txt"}, false, "office"},
        {{"-Poffice", "-q", "notes.txt"}, true, "office"},
        {{"--printer=socket://host", "notes.txt"}, false, "socket://host"},
        {{"--printer", "-", "notes.txt"}, false, "-"},
        {{"-P", "first", "-P", "second", "notes.txt"}, false, "second"},
        {{"-o", "-", "notes.txt"}, false, ""},
    };
    for (const auto& c : cases) {
        std::vector<const char*> args = {"quillset"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto line = parse_command_line(static_cast<int>(args.size()), args.data());
        ASSERT_EQ(line.asked, request::print) << joined(args) << line.refusal;
        EXPECT_EQ(line.quiet, c.quiet) << joined(args);
        EXPECT_EQ(line.printer, c.printer) << joined(args);
    }
    // An option without values names the value it was wrongly given.
    const char* valued[] = {"quillset", "--quiet=yes", "notes.txt"};
    EXPECT_EQ(parse_command_line(3, valued).refusal, "--quiet takes no value, not 'yes'");
    // -q takes no value, so the "x" is not split off and the whole word is reported as unknown.
    const char* joined_on[] = {"quillset", "-qx", "notes.txt"};
    EXPECT_EQ(parse_command_line(3, joined_on).refusal, "unknown option '-qx'");
    // "-ojob.ps" has its value joined on. In the third row the "-" is the file to print, because
    // the output was already given after "=". In the last row "--" is taken as the output's name
    // and does not end the options, yet "notes.txt" is still found as the file.
    struct {
        std::vector<const char*> args;
        std::string output;
    } outputs[] = {
        {{"-o", "-", "notes.txt"}, "-"},
        {{"-ojob.ps", "notes.txt"}, "job.ps"},
        {{"--output=job.pdf", "-"}, "job.pdf"},
        {{"--output", "--", "notes.txt"}, "--"},
    };
    for (const auto& c : outputs) {
        std::vector<const char*> args = {"quillset"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto line = parse_command_line(static_cast<int>(args.size()), args.data());
        ASSERT_EQ(line.asked, request::print) << joined(args) << line.refusal;
        EXPECT_EQ(line.output, c.output) << joined(args);
    }
    // Each option is good alone, so the refusal can come only after all of them are read, and the
    // file name must then be left unread.
    const char* both[] = {"quillset", "-o", "job.ps", "-P", "office", "notes.txt"};
    auto line = parse_command_line(6, both);
    EXPECT_EQ(line.asked, request::usage);
    EXPECT_EQ(line.refusal, "-P and -o both say where the job goes: give one of them");
    // An empty name is refused by set_output, because an empty output stands for an option that
    // was not given.
    const char* empty[] = {"quillset", "--output=", "notes.txt"};
    EXPECT_EQ(parse_command_line(3, empty).refusal,
              "--output takes a file's name, or - for standard output, not ''");
    // Here no word is left to take, so the message says "needs a value" and not "takes", and
    // quotes nothing.
    const char* no_name[] = {"quillset", "-P"};
    EXPECT_EQ(parse_command_line(2, no_name).refusal,
              "-P needs a value: a CUPS queue's name, a device, a file or a printer's address");
}

TEST(parse_command_line, reads_how_the_pages_are_laid_out)
{
    struct {
        std::vector<const char*> args;
        bool landscape;
        // The outer optional says whether there is a header and the inner one whether it has a
        // title. {} is no header, an empty optional of a string is a header without a title, and
        // "" is a header whose title is set but empty.
        std::optional<std::optional<std::string>> header;  // and its title
        std::string refusal;
    } cases[] = {
        {{"notes.txt"}, false, {}, ""},
        {{"--landscape", "notes.txt"}, true, {}, ""},
        {{"-r", "notes.txt"}, true, {}, ""},
        {{"--landscape=yes", "notes.txt"}, false, {}, "--landscape takes no value, not 'yes'"},
        {{"-rx", "notes.txt"}, false, {}, "unknown option '-rx'"},
        {{"--header", "notes.txt"}, false, std::optional<std::string>(), ""},
        {{"-G", "-r", "notes.txt"}, true, std::optional<std::string>(), ""},
        {{"--header=My notes", "notes.txt"}, false, std::optional<std::string>("My notes"), ""},
        {{"--header=", "notes.txt"}, false, std::optional<std::string>(""), ""},
        {{"--header", "--header=x", "notes.txt"}, false, std::optional<std::string>("x"), ""},
        {{"-Gx", "notes.txt"}, false, {}, "unknown option '-Gx'"},
        {{"-G=x", "notes.txt"}, false, {}, "unknown option '-G=x'"},
    };
    // The letter and the long name are separate rows in the option table, so each is tried.
    for (const char* numbered : {"-C", "--line-numbers"}) {
        const char* argv[] = {"quillset", numbered, "notes.txt"};
        EXPECT_TRUE(parse_command_line(3, argv).settings.line_numbers) << numbered;
    }
    const char* plain[] = {"quillset", "notes.txt"};
    // The defaults are checked too, or a setting that was always on would pass the tests below.
    EXPECT_FALSE(parse_command_line(2, plain).settings.line_numbers);
    EXPECT_FALSE(parse_command_line(2, plain).settings.fold_marks);
    const char* marked[] = {"quillset", "--fold-marks", "notes.txt"};
    const job_settings marking = parse_command_line(3, marked).settings;
    // --wrap is not among the words, so wrapping can only have been turned on by --fold-marks.
    EXPECT_TRUE(marking.fold_marks && marking.wrap);
    const char* fitted[] = {"quillset", "--fit", "notes.txt"};
    EXPECT_TRUE(parse_command_line(3, fitted).settings.fit);
    EXPECT_FALSE(parse_command_line(2, plain).settings.fit);
    // One column is the default, not 0 as with tab_columns.
    EXPECT_EQ(parse_command_line(2, plain).settings.columns, 1);
    const char* two[] = {"quillset", "-2", "notes.txt"};
    // -2 is an option name of its own and takes no value; it is not read as a negative number.
    EXPECT_EQ(parse_command_line(3, two).settings.columns, 2);
    const char* four[] = {"quillset", "--columns=4", "notes.txt"};
    // 4 is the largest count accepted, and 0 below lies just under the smallest.
    EXPECT_EQ(parse_command_line(3, four).settings.columns, 4);
    const char* zero[] = {"quillset", "--columns=0", "notes.txt"};
    EXPECT_EQ(parse_command_line(3, zero).refusal,
              "--columns takes a whole number from 1 to 4, not '0'");
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"quillset"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto line = parse_command_line(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.refusal, c.refusal) << c.args[0];
        // After a refusal only the message is compared, since the file name is not read and the
        // request is not print.
        if (!c.refusal.empty())
            continue;
        EXPECT_EQ(line.asked, request::print) << c.args[0];
        EXPECT_EQ(line.settings.landscape, c.landscape) << c.args[0];
        // This has to stop the test on a mismatch, because the title below is read through
        // line.settings.header and must not be reached when that is empty.
        ASSERT_EQ(line.settings.header.has_value(), c.header.has_value()) << c.args[0];
        if (c.header) {
            // Both sides are optional titles, so a header without a title does not equal one with
            // an empty title.
            EXPECT_EQ(line.settings.header->title, *c.header) << c.args[0];
        }
    }
}

}  // namespace
}  // namespace quillset
