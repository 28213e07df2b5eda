/*
 * Runs the program and makes its result the exit status, even when memory runs out.
 */
#include <cstdio>
#include <new>

#include "cli/exit_status.h"
#include "cli/run.h"

int main(int argc, char** argv)
{
    try {
        return quillset::run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("quillset: out of memory\n", stderr);
        return quillset::exit_failure;
    }
}
