// What --charset=auto reads a text as, on small texts of each kind: code
// page 437 boxes and banners whose first bytes above 7Fh happen to make a
// UTF-8 character, letters of code page 437 and of Latin-1, UTF-8 whole and
// with a stray byte, and the window's edges.
#include "postscript/charset_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace quillset {
namespace {

// Runs the choice on text taken as the whole window. With more_follows left false the text ends
// where the string does, so a character cut at its end counts as stray bytes.
charset_choice choice_for(const std::string& text, bool more_follows = false)
{
    return choose_charset({reinterpret_cast<const unsigned char*>(text.data()), text.size()},
                          more_follows);
}

// Stands for two answers in the table: as charset, that no byte above 7Fh settled anything; as
// also_fits, that there is no second reading to tell of.
constexpr text_charset none = text_charset::auto_detect;
constexpr text_charset cp437 = text_charset::cp437;
constexpr text_charset latin_1 = text_charset::latin_1;
constexpr text_charset utf_8 = text_charset::utf_8;

// UTF-8 is chosen only where no byte is stray, so one well-formed pair at the start decides
// nothing. In the double frame, CD BB gives two bytes in characters, but the frame bytes after it
// are stray and the one-byte scores decide.
TEST(charset_choice, reads_each_kind_of_text_as_what_it_is)
{
    const struct {
        const char* name;
        // The literals are split where a letter such as e or a follows an escape, since \x takes
        // in every hex digit after it: "\xE1" "e" is two characters, "\xE1e" would be one escape
        // too large for a char.
        std::string text;
        text_charset charset;
        // Beside cp437, latin_1 is expected only where some byte scored for it. The French text's
        // 82h, 87h, 8Ah and 8Fh all score for cp437, so none; the German ß, E1h beside a letter,
        // scores for Latin-1. With the stray E9h, 18 bytes in characters are at least 8 times 1,
        // which gives utf_8.
        text_charset also_fits;
    } cases[] = {
        {"a banner whose first two bytes make U+06F2 (DB B2)",
         "\xDB\xB2\xB1\xB0 QUILLSET 1.00 \xB0\xB1\xB2\xDB\r\n"
         "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\r\n"
         "Release notes for the spring build\r\n",
         cp437, none},
        {"a double frame whose first two bytes make U+037B (CD BB)",
         "\xCD\xBB\r\n"
         " \xBA Options\r\n"
         " \xCC\xCD\xCD\xCD Files\r\n"
         " \xBA     Edit\r\n"
         "\xCD\xBC\r\n",
         cp437, none},
        {"a tree whose first two bytes make U+013F (C4 BF)",
         "Project \xC4\xBF\n"
         "        \xC3\xC4 src\n"
         "        \xB3  \xC3\xC4 main.c\n"
         "        \xB3  \xC0\xC4 util.c\n"
         "        \xC0\xC4 doc\n",
         cp437, none},
        {"a shadowed box whose first two bytes make U+0671 (D9 B1)",
         "   Press any key \xD9\xB1\n"
         "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF\n"
         "\xB3  Menu  \xB3\xB1\n"
         "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9\xB1\n"
         " \xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\n",
         cp437, none},
        {"a box that begins with no UTF-8 at all",
         "\xC9\xCD\xCD\xCD\xBB\n\xBA ok \xBA\n\xC8\xCD\xCD\xCD\xBC\n", cp437, none},
        {"German in code page 437 (its ß is Latin-1's á)",
         "Gr\x81\xE1"
         "e aus M\x81nchen! Sch\x94ne \x8Epfel und \x84rger mit der T\x81r.\n",
         cp437, latin_1},
        {"German in code page 437 whose \xF6 stands before its \xDF, as Windows-1252's closing "
         "quote would",
         "Die Gr\x94\xE1"
         "e der Datei, gr\x94\xE1"
         "er als \x81"
         "blich.\n",
         cp437, latin_1},
        {"French in code page 437", "Le caf\x82 de l'\x82t\x82, le gar\x87on tr\x8As ma\x8Ftre.\n",
         cp437, none},
        {"French in Latin-1",
         "Le caf\xE9 est pr\xEA"
         "t. \xC0 bient\xF4t, ch\xE8re \xE9l\xE8ve ! No\xEB"
         "l, gar\xE7on, "
         "\xC9"
         "cole, \xAB le na\xEF"
         "f \xBB.\n",
         latin_1, cp437},
        {"German in Latin-1",
         "Gr\xFC\xDF"
         "e aus M\xFCnchen. Sch\xF6ne \xC4pfel und \xD6l, \xDC"
         "bung, Stra\xDF"
         "e.\n",
         latin_1, cp437},
        {"Spanish in Latin-1",
         "El ni\xF1o comi\xF3 pi\xF1"
         "a. \xBF"
         "D\xF3nde est\xE1? \xA1Qu\xE9 bien, se\xF1or! "
         "Ma\xF1"
         "ana, la canci\xF3n.\n",
         latin_1, cp437},
        {"Portuguese in Latin-1",
         "A educa\xE7\xE3o \xE9 importante. N\xE3o h\xE1 cora\xE7\xF5"
         "es sem emo\xE7\xF5"
         "es. "
         "Ol\xE1, voc\xEA est\xE1 \xE0 vontade?\n",
         latin_1, cp437},
        {"French in Latin-1 whose only such bytes are no-break spaces",
         "Voir aussi\xA0: dpkg(1), 600\xA0x\xA0"
         "600 dpi, \xAB\xA0oui\xA0\xBB\n",
         latin_1, cp437},
        {"the same in code page 437",
         "Voir aussi\xFF: dpkg(1), 600\xFFx\xFF"
         "600 dpi, \xAE\xFFoui\xFF\xAF\n",
         cp437, none},
        {"Windows-1252's quotes and dashes", "It\x92s \x93quoted\x94 \x96 as the caf\xE9 said.\n",
         latin_1, cp437},
        {"UTF-8", "Caf\xC3\xA9 \xE2\x94\x80\xE2\x94\x80 na\xC3\xAFve \xE2\x82\xAC 5\n", utf_8,
         none},
        {"UTF-8 with a CR inside a character, which the text drops", "\xE2\r\x94\x80\r\n", utf_8,
         none},
        {"UTF-8 with a stray Latin-1 byte",
         "Caf\xC3\xA9, cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
         "e, na\xC3\xAFve, r\xE9sum\xC3\xA9, "
         "\xC3\xA0 la carte, d\xC3\xA9j\xC3\xA0 vu.\n",
         latin_1, utf_8},
        {"ASCII", "Plain text\r\n", none, none},
        {"bytes behind a Ctrl-Z, which are not text", "Plain text\r\n\x1A\xFF\xFE\xDB\xB2", none,
         none},
        {"UTF-8 cut short by a Ctrl-Z", "Caf\xC3\x1A\xA9", latin_1, cp437},
        {"UTF-8 cut short where the text ends", "Caf\xC3", latin_1, cp437},
    };
    for (const auto& c : cases) {
        const charset_choice choice = choice_for(c.text);
        // EXPECT, not ASSERT, lets the remaining cases run after a mismatch; the name tells which
        // one failed.
        EXPECT_EQ(choice.charset, c.charset) << c.name;
        EXPECT_EQ(choice.also_fits, c.also_fits) << c.name;
    }
}

TEST(charset_choice, holds_no_character_cut_at_the_window_s_end_against_utf_8)
{
    // Exactly one window long: 4 bytes, then 65536 - 6 letters, then the first 2 bytes of a
    // three-byte character.
    const std::string window =
        "\xE2\x94\x80 " + std::string(charset_window_bytes - 6, 'a') + "\xE2\x94";
    // The two bytes at the end are fewer than the three their lead calls for, so they count
    // neither way; the three bytes of the first character then settle UTF-8.
    EXPECT_EQ(choice_for(window, true).charset, utf_8);
    // With nothing to follow, the same two bytes are stray, and any stray byte rules utf_8 out as
    // the charset.
    EXPECT_NE(choice_for(window, false).charset, utf_8);
    EXPECT_EQ(choice_for("\xC3\xA9 \xC3", true).charset, utf_8);
    // A cut character alone is left to the text that follows it.
    EXPECT_EQ(choice_for("abc\xC3", true).charset, none);
}

// The choice must neither look past the window nor use up any of the input.
TEST(charset_choice, leaves_a_text_whose_window_is_ascii_to_its_first_byte_above_7fh)
{
    std::string text(charset_window_bytes, 'a');
    // These bytes begin right after the window's last letter. DB B2 would make a UTF-8 character,
    // so a choice that read on could settle on a set here.
    text += "\xDB\xB2\xB1\xB0";
    std::vector<unsigned char> bytes(text.begin(), text.end());
    dos_text input = dos_text_from_memory(bytes.data(), bytes.size());
    // The window's bytes ORed together stay below 80h, so the choice returns before it tallies or
    // scores anything.
    EXPECT_EQ(choose_charset_ahead(input).charset, none);
    // Nothing of the text is taken.
    EXPECT_EQ(next_char(input), 'a');
}

}  // namespace
}  // namespace quillset
