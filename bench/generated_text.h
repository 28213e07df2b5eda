// Text to time the converter on, made up the same way on every run from a
// seed: lines of 20 to 90 characters of words, some with a tab, parentheses
// or a backslash, and now and then a form feed. No line depends on the one
// before, so the text never repeats and a processor's branch predictor
// cannot learn it, as it learns a sample that is copied over and over.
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

// About size bytes of text, whole lines, from seed.
inline std::string generated_text(std::size_t size, std::uint64_t seed = 1)
{
    random_numbers random(seed);
    std::string text;
    text.reserve(size + 100);
    while (text.size() < size)
        append_line(text, random);
    return text;
}

}  // namespace quillset::bench
