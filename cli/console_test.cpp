/*
 * Checks the console's text functions against the locale in force: the banner, the conversion from
 * code page 437 and the escaping of control characters. The locale belongs to the whole process,
 * so a test that needs a certain one holds a locale_scope, which puts the former one back when it
 * goes out of scope. The conversion is compared byte by byte with iconv's; the rest with bytes
 * written out by hand.
 */
#include "cli/console.h"

#include <iconv.h>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace quillset {
namespace {

// Switches the locale for one test and back.
class locale_scope {
public:
    // setlocale with a null name only asks for the current locale, and that answer has to be taken
    // before the second call changes it.
    explicit locale_scope(const char* name)
        : previous_(std::setlocale(LC_ALL, nullptr)),
          active_(std::setlocale(LC_ALL, name) != nullptr)
    {
    }
    ~locale_scope() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool active() const { return active_; }

private:
    // Declared before active_, since members are initialised in this order: the other way round it
    // would hold the new locale. A copy, because a later setlocale may overwrite the string that
    // was returned.
    std::string previous_;
    bool active_;
};

std::string repeat(std::string_view text, int times)
{
    std::string repeated;
    for (int i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

TEST(console, draws_the_rule_line_in_the_locale_s_characters)
{
    const std::string banner_head =
        "\nQuillset (sm) -- a PostScript print utility from Brindlewave.\n";
    const std::string banner_tail = "\nProcessing file:  my notes.txt\n";
    {
        // The inner block ends this scope before the UTF-8 one begins, so the two are undone
        // separately.
        locale_scope c_locale("C");
        EXPECT_EQ(banner_message("my notes.txt"), banner_head + std::string(78, '-') + banner_tail);
    }
    locale_scope utf8("C.UTF-8");
    ASSERT_TRUE(utf8.active());
    // 78 characters, not bytes: U+2500 takes three bytes in UTF-8, so the line is 234 bytes long.
    EXPECT_EQ(banner_message("my notes.txt"), banner_head + repeat("\u2500", 78) + banner_tail);
    EXPECT_EQ(from_cp437("\xC9\xCD\xBB\xBA\xC8\xBC"), "\u2554\u2550\u2557\u2551\u255A\u255D");
}

// text, code page 437, as iconv converts it to UTF-8; "iconv failed" if it
// cannot.
std::string utf8_by_iconv(std::string text)
{
    // iconv_open takes the target set first, then the source.
    iconv_t cd = ::iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "iconv failed";
    // UTF-8 needs at most four bytes for a character and code page 437 has one byte for each, so
    // the output cannot run out of room.
    std::string converted(4 * text.size(), '\0');
    char* in_at = text.data();
    char* out_at = converted.data();
    std::size_t in_left = text.size();
    std::size_t out_left = converted.size();
    std::size_t done = ::iconv(cd, &in_at, &in_left, &out_at, &out_left);
    ::iconv_close(cd);
    if (done == static_cast<std::size_t>(-1))
        return "iconv failed";
    // Cuts off the unused end: byte 80h becomes the two bytes C3 87, which leaves 2 of the 4 and a
    // string of 2.
    converted.resize(converted.size() - out_left);
    return converted;
}

TEST(console, converts_code_page_437_to_utf_8_as_iconv_does)
{
    locale_scope utf8("C.UTF-8");
    ASSERT_TRUE(utf8.active());
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte) {
        // Built with a length, so that byte 0 is a string of one byte and not an empty one.
        std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(from_cp437(one), utf8_by_iconv(one)) << "byte " << byte;
        every_byte += one;
    }
    // All 256 bytes in one string: a byte's neighbours must not change how it is converted.
    EXPECT_EQ(from_cp437(every_byte), utf8_by_iconv(every_byte));
}

TEST(console, shows_control_characters_as_escapes_in_the_locale_s_character_set)
{
    // An escape is made for each byte, in octal. U+009B is C2 9B in UTF-8, so both bytes are
    // escaped, as 302 and 233; in the C locale C2 is a character of its own and stays, and only 9B
    // is escaped.
    struct {
        const char* locale;
        std::string text;
        std::string shown;
    } cases[] = {
        {"C.UTF-8", "a\x1b[31m\nb\t\x7f", "a\\033[31m\\nb\\t\\177"},
        {"C.UTF-8", "\x1b]0;title\a", "\\033]0;title\\a"},
        // U+009B (CSI), the first and last C1 controls; U+00A0 and others stay.
        {"C.UTF-8", "\xC2\x9BK", "\\302\\233K"},
        {"C.UTF-8", "\xC2\x80\xC2\x9F\xC2\xA0", "\\302\\200\\302\\237\xC2\xA0"},
        {"C.UTF-8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // Bytes 80h to 9Fh outside a well-formed character: stray, overlong
        // (U+009B in three bytes), cut off at the end.
        {"C.UTF-8", "\x9Bm", "\\233m"},
        {"C.UTF-8", "\xE0\x82\x9B", "\xE0\\202\\233"},
        {"C.UTF-8", "\xE2\x82", "\xE2\\202"},
        // Any other character set: the bytes themselves.
        {"C", "\xC2\x9BK", "\xC2\\233K"},
        {"C", "\x80\x9F\xA0\xFF", "\\200\\237\xA0\xFF"},
    };
    for (const auto& c : cases) {
        locale_scope scope(c.locale);
        ASSERT_TRUE(scope.active()) << c.locale;
        EXPECT_EQ(shown(c.text), c.shown) << c.locale << ": " << c.shown;
    }
}

TEST(console, shows_control_bytes_as_escapes_and_every_other_byte_as_typed)
{
    // The string that begins with a zero byte is given its length, 6, or it would end at once.
    // Space and ~ are the printable characters next to the control ranges.
    struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"my notes.txt", "my notes.txt"},
        {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
        {std::string("\0\x06\x0E\x1B\x1F\x7F", 6), "\\000\\006\\016\\033\\037\\177"},
        {" ~caf\xE9\xFF", " ~caf\xE9\xFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace quillset
