#include "postscript/charset_choice.h"

#include <algorithm>
#include <vector>

#include "postscript/utf8.h"

namespace quillset {

namespace {

// The text of window as the converter reads it: without CRs, up to a
// Ctrl-Z. Sets ended where a Ctrl-Z ends it.
std::vector<unsigned char> text_of(std::span<const unsigned char> window, bool& ended)
{
    std::vector<unsigned char> text;
    text.reserve(window.size());
    for (const unsigned char c : window) {
        if (c == 0x1A) {
            ended = true;
            break;
        }
        if (c != '\r')
            text.push_back(c);
    }
    return text;
}

// How the bytes above 7Fh of a text fall into UTF-8's characters.
struct utf8_tally {
    std::size_t in_characters = 0;  // bytes of well-formed characters
    std::size_t stray = 0;          // bytes that belong to none
};

utf8_tally tally_utf8(const std::vector<unsigned char>& text, bool more_follows)
{
    utf8_tally tally;
    dos_text input = dos_text_from_memory(text.data(), text.size());
    for (int c = next_char(input); c != end_of_text; c = next_char(input)) {
        if (c < 0x80)
            continue;
        const auto lead = static_cast<unsigned char>(c);
        const utf8_read read = read_utf8(lead, input);
        if (read.well_formed)
            tally.in_characters += static_cast<std::size_t>(read.count);
        else if (!(more_follows && input.next == input.end &&
                   utf8_lead_of(lead).length > read.count))
            tally.stray += static_cast<std::size_t>(read.count);
    }
    return tally;
}

constexpr bool is_ascii_letter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Code page 437's box-drawing, block and shade characters.
constexpr bool is_line_art(unsigned char c) { return c >= 0xB0 && c <= 0xDF; }

constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f'; }

// Windows-1252's quotes and dashes where they stand in a text: an
// apostrophe (92h) inside a word, an opening quote (93h) before one and a
// closing quote (94h) after one, a dash (96h, 97h) between blanks. A quote
// beside another byte above 7Fh is in a word (code page 437's "größe" has
// ö before ß). Code page 437 has letters there (Æ, ô, ö, û, ù), which
// seldom stand so.
constexpr bool is_windows_punctuation(unsigned char before, unsigned char c, unsigned char after)
{
    switch (c) {
    case 0x92: return is_ascii_letter(before) && is_ascii_letter(after);
    case 0x93: return before < 0x80 && !is_ascii_letter(before) && is_ascii_letter(after);
    case 0x94: return is_ascii_letter(before) && after < 0x80 && !is_ascii_letter(after);
    case 0x96:
    case 0x97: return is_blank(before) && is_blank(after);
    default: return false;
    }
}

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// A no-break space (A0h in Latin-1, FFh in code page 437) where French and
// other texts put one: before : ; ! ? %, a closing guillemet or a backslash
// (a manual page's font change), after an opening guillemet, beside a digit
// (12 000, 600 x 600 dpi), and between two bytes that are not letters. Each
// set has a letter at the other's code (á at A0h, ÿ at FFh), which hardly
// ever stands so; read as a letter, a text whose only bytes above 7Fh are
// such spaces (as in many French manual pages) goes to the wrong set.
constexpr bool stands_as_space(unsigned char c, unsigned char before, unsigned char after)
{
    // The set's own guillemets: Latin-1's at ABh and BBh, code page 437's at
    // AEh and AFh.
    const unsigned char opening = c == 0xA0 ? 0xAB : 0xAE;
    const unsigned char closing = c == 0xA0 ? 0xBB : 0xAF;
    if (is_ascii_letter(before) && is_ascii_letter(after))
        return false;
    if (!is_ascii_letter(before) && !is_ascii_letter(after))
        return true;
    switch (after) {
    case ':':
    case ';':
    case '!':
    case '?':
    case '%':
    case '\\': return true;
    default: break;
    }
    return is_digit(before) || is_digit(after) || before == opening || after == closing;
}

// How well a text's bytes above 7Fh fit each of the two one-byte sets.
// Inside a word (beside an ASCII letter) Latin-1 has its letters at C0h-FFh
// (but for × and ÷), code page 437 its own at 80h-A5h; outside words code
// page 437's line art runs together or stands beside blanks, where
// Latin-1's capitals hardly ever stand alone. Windows-1252's quotes and
// dashes, and each set's no-break space, count for it where they stand as
// such.
struct fit_scores {
    std::size_t latin_1 = 0;
    std::size_t cp437 = 0;
};

fit_scores score_fit(const std::vector<unsigned char>& text)
{
    fit_scores scores;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const unsigned char c = text[at];
        if (c < 0x80)
            continue;
        const unsigned char before = at > 0 ? text[at - 1] : '\n';
        const unsigned char after = at + 1 < text.size() ? text[at + 1] : '\n';
        if (is_windows_punctuation(before, c, after)) {
            ++scores.latin_1;
        } else if ((c == 0xA0 || c == 0xFF) && stands_as_space(c, before, after)) {
            ++(c == 0xA0 ? scores.latin_1 : scores.cp437);
        } else if (is_ascii_letter(before) || is_ascii_letter(after)) {
            if (c >= 0xC0 && c != 0xD7 && c != 0xF7)
                ++scores.latin_1;
            else if (c <= 0xA5)
                ++scores.cp437;
        } else if (is_line_art(c) && (is_line_art(before) || is_line_art(after) ||
                                      is_blank(before) || is_blank(after))) {
            ++scores.cp437;
        }
    }
    return scores;
}

}  // namespace

charset_choice choose_charset(std::span<const unsigned char> window, bool more_follows)
{
    // Most texts are ASCII, which this settles in a pass the compiler
    // makes vector code of, not a byte at a time.
    unsigned char every_bit = 0;
    for (const unsigned char c : window)
        every_bit |= c;
    if (every_bit < 0x80)
        return {};
    bool ended = false;
    const std::vector<unsigned char> text = text_of(window, ended);
    const utf8_tally utf8 = tally_utf8(text, more_follows && !ended);
    if (utf8.in_characters + utf8.stray == 0)
        return {};
    if (utf8.stray == 0)
        return {text_charset::utf_8, text_charset::auto_detect};
    const fit_scores scores = score_fit(text);
    charset_choice choice;
    choice.charset = scores.latin_1 > scores.cp437 ? text_charset::latin_1 : text_charset::cp437;
    // UTF-8 but for a stray byte in eight of its own, or fewer.
    if (utf8.in_characters >= 8 * utf8.stray)
        choice.also_fits = text_charset::utf_8;
    else if (choice.charset == text_charset::latin_1)
        choice.also_fits = text_charset::cp437;
    else if (scores.latin_1 > 0)
        choice.also_fits = text_charset::latin_1;
    return choice;
}

charset_choice choose_charset_ahead(dos_text& input)
{
    const std::span<const unsigned char> held = hold_text_ahead(input, charset_window_bytes);
    const std::span<const unsigned char> window =
        held.first(std::min(held.size(), charset_window_bytes));
    const bool more_follows = held.size() > window.size() || (input.fd >= 0 && !input.read_all);
    return choose_charset(window, more_follows);
}

}  // namespace quillset
