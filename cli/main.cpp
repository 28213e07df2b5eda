/*
 * Hands the command line to run and exits with its status.
 */
#include "cli/run.h"

int main(int argc, char** argv) { return quillset::run(argc, argv); }
