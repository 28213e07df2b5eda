#include "bench/text_kinds.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bench/four_scripts.h"
#include "bench/generated_text.h"

namespace quillset::bench {
namespace {

using word_list = std::vector<std::string_view>;

// Common English words, for the kinds of text that are made of words.
constexpr std::array<std::string_view, 96> english_words = {
    "the",     "of",     "and",     "to",     "a",       "in",     "is",      "that",    "it",
    "was",     "for",    "on",      "are",    "with",    "as",     "his",     "they",    "be",
    "at",      "one",    "have",    "this",   "from",    "by",     "word",    "but",     "what",
    "some",    "we",     "can",     "out",    "other",   "were",   "all",     "there",   "when",
    "up",      "use",    "your",    "how",    "said",    "an",     "each",    "she",     "which",
    "do",      "their",  "time",    "if",     "will",    "way",    "about",   "many",    "then",
    "them",    "write",  "would",   "like",   "so",      "these",  "her",     "long",    "make",
    "thing",   "see",    "him",     "two",    "has",     "look",   "more",    "day",     "could",
    "printer", "page",   "letter",  "office", "report",  "number", "morning", "quarter", "paper",
    "village", "winter", "journey", "house",  "evening", "market", "river",   "account", "station",
    "friend",  "window", "garden",  "answer", "because", "through"};

// The pieces of a list of words, split at its spaces.
word_list split_words(std::string_view list)
{
    word_list words;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find(' ', at), list.size());
        if (end > at)
            words.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The UTF-8 characters of a text, one by one.
word_list split_characters(std::string_view text)
{
    word_list characters;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at + 1;
        while (end < text.size() && continues_character(text[end]))
            ++end;
        characters.push_back(text.substr(at, end - at));
        at = end;
    }
    return characters;
}

// How many UTF-8 characters a text holds.
std::size_t characters_in(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char byte) { return !continues_character(byte); }));
}

template <class list> std::string_view pick(const list& words, random_numbers& random)
{
    return words[random.below(words.size())];
}

// Runs of up to 200 lines of the C headers in /usr/include, each run from
// a line drawn at random: real header text in an order that never comes
// round again.
text_maker header_maker(std::uint64_t seed)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/include", error))
        if (entry.path().extension() == ".h" && entry.is_regular_file(error))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string headers;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        headers.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!headers.empty() && headers.back() != '\n')
            headers += '\n';
    }
    if (headers.empty())
        throw std::runtime_error("found no C header to read in /usr/include");
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < headers.size(); at = headers.find('\n', at) + 1)
        starts.push_back(at);
    starts.push_back(headers.size());
    const std::size_t lines = starts.size() - 1;
    return [headers = std::move(headers), starts = std::move(starts), lines,
            random = random_numbers(seed)](std::string& text) mutable {
        const std::size_t first = random.below(lines);
        const std::size_t last = std::min(first + 1 + random.below(200), lines);
        text.append(headers, starts[first], starts[last] - starts[first]);
    };
}

// Sentences of English words, with now and then a comma, broken at the
// spaces into lines of 20 to 90 characters.
text_maker prose_maker(std::uint64_t seed)
{
    struct prose {
        random_numbers random;
        std::string word;  // the next word, with its mark, that the last line had no room for
        bool capital = true;
    };
    return [state = prose{random_numbers(seed), {}, true}](std::string& text) mutable {
        const std::size_t length = 20 + state.random.below(71);
        const std::size_t start = text.size();
        for (;;) {
            if (state.word.empty()) {
                state.word = pick(english_words, state.random);
                if (state.capital)
                    state.word[0] = static_cast<char>(state.word[0] - 'a' + 'A');
                const std::size_t mark = state.random.below(100);
                state.capital = mark < 9;
                if (mark < 7)
                    state.word += '.';
                else if (mark < 9)
                    state.word += '?';
                else if (mark < 15)
                    state.word += ',';
            }
            const std::size_t used = text.size() - start;
            const std::size_t space = used > 0 ? 1 : 0;
            if (used >= 20 && used + space + state.word.size() > length)
                break;
            if (space > 0)
                text += ' ';
            text += state.word;
            state.word.clear();
        }
        text += '\n';
    };
}

// Lines of 9,500 to 10,500 characters of words, as a log or an export
// without line breaks makes them.
text_maker long_line_maker(std::uint64_t seed)
{
    return [random = random_numbers(seed)](std::string& text) mutable {
        const std::size_t length = 9500 + random.below(1001);
        const std::size_t start = text.size();
        while (text.size() - start < length) {
            text += pick(english_words, random);
            text += ' ';
        }
        text.resize(start + length);
        text += '\n';
    };
}

// The words of each script, split once.
struct script_words {
    word_list russian = split_words(russian_words);
    word_list japanese = split_words(japanese_words);
    word_list particles = split_words(japanese_particles);
    word_list endings = split_words(japanese_endings);
    word_list chinese = split_characters(chinese_characters);
    word_list pauses = split_words(chinese_pauses);
    word_list chinese_ends = split_words(chinese_endings);
    word_list korean = split_words(korean_words);
};

enum class script { russian, japanese, chinese, korean };

// Appends a word of script to line and what follows it: a space and now and
// then a mark between the words of Russian and Korean, a particle or an
// ending between those of Japanese, now and then a mark after a Chinese
// character.
void append_word(std::string& line, script kind, const script_words& words, random_numbers& random)
{
    const std::size_t mark = random.below(100);
    switch (kind) {
    case script::russian:
    case script::korean:
        line += pick(kind == script::russian ? words.russian : words.korean, random);
        line += mark < 8 ? ". " : mark < 16 ? ", " : " ";
        break;
    case script::japanese:
        line += pick(words.japanese, random);
        if (mark < 15) {
            line += pick(words.endings, random);
            line += "。";
        } else {
            line += pick(words.particles, random);
            if (mark < 25)
                line += "、";
        }
        break;
    case script::chinese:
        line += pick(words.chinese, random);
        if (mark < 6)
            line += pick(words.chinese_ends, random);
        else if (mark < 14)
            line += pick(words.pauses, random);
        break;
    }
}

// Paragraphs of 1 to 8 lines, each in one of the scripts (Russian, Japanese,
// Chinese and Korean where left out): 20 to 90 characters of the scripts that
// put spaces between words, 10 to 40 of those that do not, whose characters
// are twice as wide.
text_maker utf8_maker(std::uint64_t seed,
                      std::vector<script> scripts = {script::russian, script::japanese,
                                                     script::chinese, script::korean})
{
    struct paragraphs {
        random_numbers random;
        std::vector<script> scripts;
        script kind = script::russian;
        std::size_t lines_left = 0;
    };
    return
        [state = paragraphs{random_numbers(seed), std::move(scripts)}](std::string& text) mutable {
            static const script_words words;
            if (state.lines_left == 0) {
                state.kind = state.scripts[state.random.below(state.scripts.size())];
                state.lines_left = 1 + state.random.below(8);
            }
            --state.lines_left;
            const bool spaced = state.kind == script::russian || state.kind == script::korean;
            const std::size_t length =
                spaced ? 20 + state.random.below(71) : 10 + state.random.below(31);
            std::string line;
            std::size_t characters = 0;
            while (characters < length) {
                const std::size_t before = line.size();
                append_word(line, state.kind, words, state.random);
                characters += characters_in(std::string_view(line).substr(before));
            }
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            text += line;
            text += '\n';
        };
}

// The code page 437 bytes of a text in the letters that code page has.
std::string in_cp437(std::u32string_view letters)
{
    // Code page 437 from 80h to A5h; ß is E1h.
    static constexpr std::u32string_view upper = U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑ";
    std::string bytes;
    for (char32_t letter : letters) {
        const std::size_t at = upper.find(letter);
        if (letter < 0x80)
            bytes += static_cast<char>(letter);
        else if (letter == U'ß')
            bytes += '\xE1';
        else if (at != std::u32string_view::npos)
            bytes += static_cast<char>(0x80 + at);
        else
            throw std::logic_error("a word of the code page 437 text has a letter it lacks");
    }
    return bytes;
}

// The frame pieces of one box: corners, rules, sides and joints.
struct box_pieces {
    char top_left, top_right, bottom_left, bottom_right, rule, side, left_joint, right_joint;
};
constexpr box_pieces double_box = {'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xBA', '\xCC', '\xB9'};
constexpr box_pieces single_box = {'\xDA', '\xBF', '\xC0', '\xD9', '\xC4', '\xB3', '\xC3', '\xB4'};

// Appends words, accented and plain, up to length bytes.
void append_cp437_words(std::string& text, std::size_t length,
                        const std::vector<std::string>& accented, random_numbers& random)
{
    const std::size_t start = text.size();
    while (text.size() - start < length) {
        text += random.below(2) == 0 ? pick(accented, random) : pick(english_words, random);
        text += ' ';
    }
    text.resize(start + length);
}

// DOS reports in code page 437: boxes framed in double and single lines,
// rows of accented words between their sides, bands of shading, and lines
// of accented words, each line ending in CR LF.
text_maker cp437_maker(std::uint64_t seed)
{
    static constexpr std::u32string_view words =
        U"café naïve Straße Müller Größe über señor año mañana garçon façade élève crème déjà "
        U"à où résumé Zürich Köln Ärger Öl Übung fête hôtel île goût Noël Mädchen Bäcker schön "
        U"Grüße Ångström niño España Málaga corazón canción Gómez Peña Québec Français réservé "
        U"début côté être près très père mère frère Ça Éric Zoë Ñandú Åse Æble æble";
    struct reports {
        random_numbers random;
        std::vector<std::string> accented;
    };
    reports state{random_numbers(seed), {}};
    for (std::size_t at = 0; at < words.size();) {
        const std::size_t end = std::min(words.find(U' ', at), words.size());
        state.accented.push_back(in_cp437(words.substr(at, end - at)));
        at = end + 1;
    }
    return [state = std::move(state)](std::string& text) mutable {
        random_numbers& random = state.random;
        const std::size_t kind = random.below(10);
        if (kind < 4) {
            const box_pieces& box = random.below(2) == 0 ? double_box : single_box;
            const std::size_t inside = 20 + random.below(51);
            const auto rule = [&](char left, char right) {
                text += left;
                text.append(inside, box.rule);
                text += right;
                text += "\r\n";
            };
            rule(box.top_left, box.top_right);
            for (std::size_t row = 0, rows = 1 + random.below(6); row < rows; ++row) {
                if (row > 0 && random.below(3) == 0)
                    rule(box.left_joint, box.right_joint);
                text += box.side;
                text += ' ';
                append_cp437_words(text, inside - 2, state.accented, random);
                text += ' ';
                text += box.side;
                text += "\r\n";
            }
            rule(box.bottom_left, box.bottom_right);
        } else if (kind < 6) {
            for (std::size_t line = 0, lines = 1 + random.below(3); line < lines; ++line) {
                for (std::size_t run = 0, runs = 2 + random.below(6); run < runs; ++run)
                    text.append(2 + random.below(12), static_cast<char>(0xB0 + random.below(3)));
                text += "\r\n";
            }
        } else {
            for (std::size_t line = 0, lines = 1 + random.below(4); line < lines; ++line) {
                append_cp437_words(text, 20 + random.below(71), state.accented, random);
                text += "\r\n";
            }
        }
    };
}

// Lines of 20 to 90 characters of words in which about one byte in six is
// a parenthesis, a backslash or a tab, the bytes a job has to escape or
// expand.
text_maker escape_maker(std::uint64_t seed)
{
    return [random = random_numbers(seed)](std::string& text) mutable {
        static constexpr char escaped[] = {'(', ')', '\\', '\t'};
        const std::size_t length = 20 + random.below(71);
        std::string_view word;
        for (std::size_t used = 0; used < length; ++used) {
            if (random.below(100) < 16) {
                text += escaped[random.below(4)];
                continue;
            }
            if (word.empty()) {
                text += ' ';
                word = pick(english_words, random);
                continue;
            }
            text += word[0];
            word.remove_prefix(1);
        }
        text += '\n';
    };
}

// Western European prose in Windows-1252: words of French, German and
// Spanish among English ones, about one in three with a letter above 7Fh,
// now and then in curly quotes or after a dash, lines of 20 to 90 bytes.
text_maker windows_1252_maker(std::uint64_t seed)
{
    static constexpr std::u32string_view words =
        U"café naïve Straße Müller Größe über señor año mañana garçon façade élève crème déjà "
        U"à où résumé Zürich Köln Ärger Öl Übung fête hôtel île goût Noël Mädchen Bäcker schön "
        U"Grüße Ångström niño España Málaga corazón canción Gómez Peña Québec Français réservé "
        U"début côté être près très père mère frère Ça Éric Zoë Ñandú Åse Æble æble";
    struct lines {
        random_numbers random;
        std::vector<std::string> accented;
    };
    lines state{random_numbers(seed), {}};
    for (std::size_t at = 0; at < words.size();) {
        const std::size_t end = std::min(words.find(U' ', at), words.size());
        std::string word;
        // All of these letters are Latin-1's, which Windows-1252 keeps.
        for (char32_t letter : words.substr(at, end - at))
            word += static_cast<char>(letter);
        state.accented.push_back(word);
        at = end + 1;
    }
    return [state = std::move(state)](std::string& text) mutable {
        random_numbers& random = state.random;
        const std::size_t length = 20 + random.below(71);
        const std::size_t start = text.size();
        while (text.size() - start < length) {
            const std::size_t kind = random.below(30);
            if (kind < 10) {
                text += pick(state.accented, random);
            } else if (kind == 10) {
                text += '\x93';
                text += pick(state.accented, random);
                text += '\x94';
            } else if (kind == 11) {
                text += "\x96";
            } else {
                text += pick(english_words, random);
            }
            text += ' ';
        }
        text.resize(start + length);
        text += '\n';
    };
}

// Empty lines and lines of one printable character, half and half.
text_maker short_line_maker(std::uint64_t seed)
{
    return [random = random_numbers(seed)](std::string& text) mutable {
        if (random.below(2) == 0)
            text += static_cast<char>('!' + random.below(94));
        text += '\n';
    };
}

}  // namespace

text_maker text_maker_for(std::string_view name, std::uint64_t seed)
{
    if (name == "mixed")
        return [random = random_numbers(seed)](std::string& text) mutable {
            append_line(text, random);
        };
    if (name == "headers")
        return header_maker(seed);
    if (name == "prose")
        return prose_maker(seed);
    if (name == "long")
        return long_line_maker(seed);
    if (name == "utf8")
        return utf8_maker(seed);
    if (name == "cp437")
        return cp437_maker(seed);
    if (name == "escapes")
        return escape_maker(seed);
    if (name == "short")
        return short_line_maker(seed);
    if (name == "cyrcjk")
        return utf8_maker(seed, {script::russian, script::japanese, script::chinese});
    if (name == "stray" || name == "stray437")
        return windows_1252_maker(seed);
    return {};
}

}  // namespace quillset::bench
