#!/usr/bin/env bash
# Builds only the program (no tests) in build-sample and prints
# samples/sample.txt to build-sample/sample.ps, a file standing in for LPT1;
# with Ghostscript installed, also makes build-sample/sample.pdf to look at.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
hint=$(install_command "${build_packages[@]}")
for tool in cmake g++ make pkg-config; do
    command -v "$tool" >/dev/null ||
        { echo "print-sample: $tool is missing; install: $hint" >&2; exit 1; }
done
cmake -S . -B build-sample -DQUILLSET_TESTS=OFF >/dev/null ||
    { echo "print-sample: configuring failed; install: $hint" >&2; exit 1; }
cmake --build build-sample -j "$(nproc)" --target quillset
QUILLSET_LPT1=build-sample/sample.ps build-sample/quillset samples/sample.txt
echo
if command -v ps2pdf >/dev/null; then
    ps2pdf build-sample/sample.ps build-sample/sample.pdf
    echo "The job is in build-sample/sample.ps; the page as printed is in build-sample/sample.pdf."
else
    echo "The job is in build-sample/sample.ps; install ghostscript to preview it (ps2pdf build-sample/sample.ps)."
fi
