// The finder's guess of the deck: its quick look over the characters it has
// seen makes the deck that a plain look at every character makes, read in
// runs of any size.
#include "postscript/job_deck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "postscript/glyph_sources.h"
#include "postscript/glyphs.h"
#include "postscript/utf8.h"

namespace quillset {
namespace {

// The guess a character at a time, the reference for deck_after.
std::shared_ptr<const glyph_deck> plain_deck_after(std::shared_ptr<const glyph_deck> before,
                                                   std::span<const unsigned char> text,
                                                   std::set<char32_t>& seen)
{
    std::optional<glyph_deck> deck;
    for (std::size_t at = 0; at < text.size();) {
        const utf8_lead form = utf8_lead_of(text[at]);
        const utf8_char read =
            form.length == 0 || text.size() - at < static_cast<std::size_t>(form.length)
                ? utf8_char{}
                : decode_utf8(&text[at]);
        if (read.length == 0) {
            ++at;
            continue;
        }
        at += static_cast<std::size_t>(read.length);
        const char32_t c = read.code_point;
        if (!seen.insert(c).second || font_code_for(c) || prints_nothing(c))
            continue;
        const glyph_deck* now = deck ? &*deck : before.get();
        if (now != nullptr && now->given >= now->max_fonts * deck_font_size)
            break;
        if (find_glyph(c, extra_columns(c)).status != system_glyph_status::found)
            continue;
        if (!deck)
            deck = before ? *before : glyph_deck{};
        add_to_deck(*deck, c);
    }
    if (!deck)
        return before;
    return std::make_shared<const glyph_deck>(std::move(*deck));
}

std::string utf8_of(char32_t c)
{
    const utf8_bytes bytes = utf8_encoded(c);
    return {reinterpret_cast<const char*>(bytes.bytes), static_cast<std::size_t>(bytes.count)};
}

// The characters from first to last, a space after every seventh, twice.
std::string run_of(char32_t first, char32_t last)
{
    std::string text;
    for (int time = 0; time < 2; ++time)
        for (char32_t c = first; c <= last; ++c)
            text += utf8_of(c) + ((c - first) % 7 == 6 ? " " : "");
    return text;
}

TEST(job_deck, guesses_the_deck_a_plain_look_at_every_character_guesses)
{
    // Bytes that begin no character whole, or one the reading is not to
    // see, after the characters whose first bytes they share.
    const std::string broken = "\xE4\xB8\xAD \xC3\xA9 \xF0\x9F\x98\x80 \xE4\xB8\x41 \xE4\xB8\r\xAD"
                               " \xE4\xB8\x1A\xAD \xF0\x9F\x98\x41 \xF0\x9F\x41 \xE9t\xE9 \xC0\x80"
                               " \xC1\xBF \xE0\x80\x80 \xED\xA0\x80 \xF4\x90\x80\x80 \xF5\x80 \xFF"
                               "\xBF\xBF \xC3 \xE4\xB8 \xF0\x9F\x98 \xE4\xB8\xAE";
    glyph_deck one_font;
    one_font.max_fonts = 1;
    const struct {
        const char* name;
        std::string text;
        glyph_deck before;
    } cases[] = {
        {"Latin Extended-A, Greek, arrows and mathematical operators, past a font",
         run_of(0x0100, 0x017F) + run_of(0x0380, 0x03FF) + run_of(0x2190, 0x21FF) +
             run_of(0x2200, 0x22FF),
         {}},
        {"the same, till a deck of one font is full",
         run_of(0x0100, 0x017F) + run_of(0x0380, 0x03FF) + run_of(0x2190, 0x22FF), one_font},
        {"Cyrillic and CJK, and characters of four bytes",
         run_of(0x0410, 0x044F) + run_of(0x4E00, 0x4E7F) + run_of(0x1F600, 0x1F60F) +
             run_of(0x20000, 0x2000F) + run_of(0x0410, 0x044F),
         {}},
        {"8-bit fonts' characters, marks and characters that print nothing",
         run_of(0x00A0, 0x00FF) + run_of(0x2500, 0x257F) + run_of(0x0300, 0x030F) +
             utf8_of(0x200D) + utf8_of(0xFE0F) + utf8_of(0xFEFF) + utf8_of(0xE0101),
         {}},
        {"broken characters among the characters they begin like", broken + broken, {}},
    };
    for (const auto& c : cases) {
        const std::span<const unsigned char> text(
            reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size());
        for (std::size_t run : {std::size_t{1}, std::size_t{7}, std::size_t{66}, std::size_t{67},
                                std::size_t{200}, std::size_t{4096}, text.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", in runs of " + std::to_string(run));
            auto quick = std::make_shared<const glyph_deck>(c.before);
            auto plain = quick;
            deck_guess guess;
            std::set<char32_t> seen;
            // The same again, passing over what a reader has found with
            // the guess as it stood a run before (behind a character
            // that the run before finishes, as the finder's own).
            auto passing = quick;
            auto behind = quick;
            deck_guess passing_guess;
            deck_guess behind_guess;
            start_guess(behind_guess);
            std::span<const unsigned char> last_run;
            for (std::size_t at = 0; at < text.size(); at += run) {
                const auto part = text.subspan(at, std::min(run, text.size() - at));
                quick = deck_after(quick, part, guess);
                plain = plain_deck_after(plain, part, seen);
                ASSERT_TRUE(same_deck(quick.get(), plain.get())) << "after byte " << at;
                passing = deck_after(passing, part, passing_guess, 1,
                                     1 + seen_up_to(behind_guess, part.subspan(1)));
                ASSERT_TRUE(same_deck(passing.get(), plain.get())) << "after byte " << at;
                behind = deck_after(behind, last_run, behind_guess);
                last_run = part;
            }
        }
    }
}

}  // namespace
}  // namespace quillset
