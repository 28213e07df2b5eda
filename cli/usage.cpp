#include "cli/usage.h"

#include <cstdio>

namespace quillset {

void show_usage()
{
    std::fputs("Syntax:   Quillset <filename> <LPT port num> <pointsize>\n", stderr);
}

}  // namespace quillset
