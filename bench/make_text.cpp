// Writes the benchmark's generated text to standard output, so that other
// programs can be timed on the very same bytes:
//
//   quillset_make_text MEGABYTES [SEED]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/generated_text.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: quillset_make_text MEGABYTES [SEED]\n", stderr);
        return 2;
    }
    const std::size_t size = std::strtoull(argv[1], nullptr, 10) * 1000 * 1000;
    quillset::bench::random_numbers random(argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1);
    // A megabyte at a time, so that a gigabyte takes no more memory than that.
    std::string text;
    for (std::size_t written = 0; written < size;) {
        text.clear();
        while (text.size() < (1u << 20) && written + text.size() < size)
            quillset::bench::append_line(text, random);
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
            return 1;
        written += text.size();
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
