// Writes the benchmark's generated text to standard output, so that other
// programs can be timed on the very same bytes:
//
//   quillset_make_text [KIND] MEGABYTES [SEED]
//   quillset_make_text --kinds    # each kind's name, title and options, tabs between
//
// KIND is one of bench/text_kinds.h, mixed lines when left out.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "bench/text_kinds.h"

namespace {

bool is_number(std::string_view word)
{
    return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

int usage()
{
    std::string kinds;
    for (const auto& kind : quillset::bench::text_kinds) {
        kinds += ' ';
        kinds += kind.name;
    }
    std::fprintf(stderr, "usage: quillset_make_text [KIND] MEGABYTES [SEED] | --kinds\nkinds:%s\n",
                 kinds.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--kinds") {
        for (const auto& kind : quillset::bench::text_kinds)
            std::printf("%.*s\t%.*s\t%.*s\n", static_cast<int>(kind.name.size()), kind.name.data(),
                        static_cast<int>(kind.title.size()), kind.title.data(),
                        static_cast<int>(kind.options.size()), kind.options.data());
        return 0;
    }
    const int first = argc > 1 && !is_number(argv[1]) ? 2 : 1;
    if (argc - first < 1 || argc - first > 2 || !is_number(argv[first]) ||
        (argc - first == 2 && !is_number(argv[first + 1])))
        return usage();
    const std::string_view kind = first == 2 ? argv[1] : quillset::bench::text_kinds[0].name;
    const std::size_t size = std::strtoull(argv[first], nullptr, 10) * 1000 * 1000;
    const std::uint64_t seed = argc - first == 2 ? std::strtoull(argv[first + 1], nullptr, 10) : 1;
    quillset::bench::text_maker append;
    try {
        append = quillset::bench::text_maker_for(kind, seed);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quillset_make_text: %s\n", error.what());
        return 1;
    }
    if (!append)
        return usage();
    // A megabyte at a time, so that a gigabyte takes no more memory than that.
    std::string text;
    for (std::size_t written = 0; written < size;) {
        text.clear();
        while (text.size() < (1u << 20) && written + text.size() < size)
            append(text);
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
            return 1;
        written += text.size();
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
