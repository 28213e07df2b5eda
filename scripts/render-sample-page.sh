#!/usr/bin/env bash
# Builds quillset in build-render, prints samples/sample.txt to a file standing
# in for LPT1, and renders the first page through Ghostscript to
# doc/sample-page.png, the picture of a printed page kept in the repository,
# and the pictures of the laid-out pages and of the text in several scripts.
# The job leaves the page size to the printer; the picture is of US Letter,
# in grey at 60 dpi, which keeps it to a few tens of kilobytes.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
hint=$(install_command "${build_packages[@]}" ghostscript)
command -v gs >/dev/null || { echo "render-sample-page: needs gs; install: $hint" >&2; exit 1; }

cmake -S . -B build-render -DCMAKE_BUILD_TYPE=Release -DQUILLSET_TESTS=OFF ||
    { echo "render-sample-page: configuring failed; install: $hint" >&2; exit 1; }
cmake --build build-render -j "$(nproc)" --target quillset
LC_ALL=C QUILLSET_LPT1=build-render/sample.ps build-render/quillset samples/sample.txt >/dev/null

gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE=letter -dFirstPage=1 -dLastPage=1 \
    -sDEVICE=pnggray -r60 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
    -sOutputFile=doc/sample-page.png build-render/sample.ps
# The same sample laid out: a header and line numbers, and two pages a
# sheet on a turned A4 sheet; and a text in several scripts, whose
# characters beyond Courier's come from the system's fonts.
render() {
    local picture=$1 paper=$2
    shift 2
    LC_ALL=C.UTF-8 QUILLSET_LPT1=build-render/laid-out.ps build-render/quillset -q "$@"
    gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE="$paper" -dFirstPage=1 -dLastPage=1 \
        -sDEVICE=pnggray -r60 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
        -sOutputFile="doc/$picture" build-render/laid-out.ps
}
render header-page.png a4 --paper=a4 --header --line-numbers samples/sample.txt
render two-up-page.png a4 --paper=a4 --landscape --columns=2 samples/sample.txt
render scripts-page.png a4 --paper=a4 samples/scripts.txt
echo "render-sample-page: page 1 of samples/sample.txt is in doc/sample-page.png, laid out in"
echo "doc/header-page.png and doc/two-up-page.png; samples/scripts.txt is in doc/scripts-page.png."
