#!/usr/bin/env bash
# Builds quillset and prints samples/sample.txt to build/sample.ps, a file
# standing in for LPT1; with Ghostscript installed, also makes build/sample.pdf
# to look at.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build
cmake --build build -j "$(nproc)" --target quillset
QUILLSET_LPT1=build/sample.ps build/quillset samples/sample.txt
echo
if command -v ps2pdf >/dev/null; then
    ps2pdf build/sample.ps build/sample.pdf
    echo "The job is in build/sample.ps; the page as printed is in build/sample.pdf."
else
    echo "The job is in build/sample.ps; install ghostscript to preview it (ps2pdf build/sample.ps)."
fi
