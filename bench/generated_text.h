// Text to time the converter on, made up the same way on every run from a
// seed: lines of 20 to 90 characters of words, some with a tab, parentheses
// or a backslash, and now and then a form feed. No line depends on the one
// before, so the text never repeats and a processor's branch predictor
// cannot learn it, as it learns a sample that is copied over and over.
// Beside it, text of the same kind of lines in code page 437 box drawing
// and in UTF-8, for timing the character sets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillset::bench {

// splitmix64: small, fast, and the same numbers on every platform.
class random_numbers {
public:
    explicit random_numbers(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = state_ += 0x9E3779B97F4A7C15;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        return z ^ (z >> 31);
    }
    // A number from 0 to bound - 1.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

private:
    std::uint64_t state_;
};

// Appends one line, line end included, to text.
inline void append_line(std::string& text, random_numbers& random)
{
    static constexpr std::array<std::string_view, 40> words = {
        "the",     "printer", "page",   "of",        "and",    "a",      "line",   "text",
        "to",      "font",    "in",     "is",        "size",   "port",   "job",    "file",
        "int",     "return",  "for",    "while",     "buffer", "count",  "x",      "y",
        "Courier", "DOS",     "which",  "when",      "every",  "margin", "string", "value",
        "report",  "summary", "number", "quarterly", "with",   "from",   "at",     "0x1F"};
    if (random.below(300) == 0)
        text += '\f';
    std::size_t length = 20 + random.below(71);
    std::size_t start = text.size();
    while (text.size() - start < length) {
        std::size_t kind = random.below(100);
        std::string_view word = words[random.below(words.size())];
        if (kind < 3) {
            text += '\t';
        } else if (kind < 8) {
            text += '(';
            text += word;
            text += ')';
        } else if (kind < 10) {
            text += "C:\\";
            text += word;
        } else {
            text += word;
        }
        text += ' ';
    }
    text.resize(start + length);
    text += '\n';
}

// Appends one line of a code page 437 report drawn with box characters:
// rules of ─ and ═ with their joints, and rows of words between │ and ║,
// now and then shaded with ░▒▓█. Most of its bytes are above 7Fh.
inline void append_box_line(std::string& text, random_numbers& random)
{
    static constexpr std::array<std::string_view, 8> words = {"total", "page",    "port", "LPT1",
                                                              "12.50", "Courier", "job",  "0x1F"};
    const std::size_t cells = 2 + random.below(4);
    const std::size_t kind = random.below(10);
    if (kind < 4) {  // a rule: ├────┼────┤ or ╠════╬════╣
        const bool twin = kind == 0;
        text += twin ? '\xCC' : '\xC3';
        for (std::size_t cell = 0; cell < cells; ++cell) {
            text += std::string(8 + random.below(8), twin ? '\xCD' : '\xC4');
            text += cell + 1 < cells ? (twin ? '\xCE' : '\xC5') : (twin ? '\xB9' : '\xB4');
        }
    } else if (kind < 5) {  // shading
        static constexpr char shades[] = {'\xB0', '\xB1', '\xB2', '\xDB'};
        for (std::size_t run = 0; run < 4; ++run)
            text += std::string(4 + random.below(12), shades[random.below(4)]);
    } else {  // a row: │ word  │ word │
        text += '\xB3';
        for (std::size_t cell = 0; cell < cells; ++cell) {
            text += ' ';
            text += words[random.below(words.size())];
            text += std::string(1 + random.below(6), ' ');
            text += '\xB3';
        }
    }
    text += "\r\n";
}

// Appends one line of UTF-8 text: words with accented letters, quotation
// marks and dashes, and now and then a box-drawing rule or a symbol.
inline void append_utf8_line(std::string& text, random_numbers& random)
{
    static constexpr std::array<std::string_view, 16> words = {
        "caf\xC3\xA9",
        "na\xC3\xAFve",
        "Stra\xC3\x9F"
        "e",
        "\xC3\xA0",
        "\xE2\x80\x9Cquoted\xE2\x80\x9D",
        "\xE2\x80\x94",
        "gr\xC3\xBC\xC3\x9F"
        "e",
        "le",
        "price",
        "12,50\xC2\xA0\xE2\x82\xAC",
        "the",
        "page",
        "\xC2\xB1"
        "0.5",
        "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80",
        "\xCE\xB1\xCE\xB2",
        "print"};
    std::size_t length = 20 + random.below(71);
    std::size_t start = text.size();
    while (text.size() - start < length) {
        text += words[random.below(words.size())];
        text += ' ';
    }
    text += '\n';
}

// Appends one line of 20 to 90 characters of which about one in six is a
// parenthesis, a backslash or a tab: source code and paths at their densest,
// where nearly every block has bytes that need more than a copy.
inline void append_escape_line(std::string& text, random_numbers& random)
{
    static constexpr std::string_view specials = "()\\\t";
    static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz ";
    const std::size_t length = 20 + random.below(71);
    for (std::size_t at = 0; at < length; ++at) {
        const std::size_t pick = random.below(600);
        text += pick < 100 ? specials[pick % specials.size()] : letters[pick % letters.size()];
    }
    text += '\n';
}

// Appends an empty line or a line of one character, as in a listing of
// single keys or a text that is mostly blank lines: a line feed every byte
// or two.
inline void append_short_line(std::string& text, random_numbers& random)
{
    if (random.below(2) == 0)
        text += static_cast<char>('a' + random.below(26));
    text += '\n';
}

// About size bytes of text, whole lines, from seed.
inline std::string generated_text(std::size_t size, std::uint64_t seed = 1,
                                  void (*append)(std::string&, random_numbers&) = append_line)
{
    random_numbers random(seed);
    std::string text;
    text.reserve(size + 200);
    while (text.size() < size)
        append(text, random);
    return text;
}

}  // namespace quillset::bench
