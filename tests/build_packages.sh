#!/usr/bin/env bash
# Checks that each list of the packages a build needs names every one that
# CMakeLists.txt (and cmake/*.cmake) looks for in a build without the tests,
# benchmarks or fuzzer: the README's "Try it" line, the scripts' list in
# scripts/packages.sh and the apt-get lines of .ci/run.
#
#   bash tests/build_packages.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The Debian package that holds what each call finds: the call, a word among
# its arguments, the package. A call not in this table fails the check, so
# that a new dependency cannot go unlisted.
table='
find_package PkgConfig pkg-config
pkg_check_modules tinfo libncurses-dev
pkg_check_modules fontconfig libfontconfig-dev
pkg_check_modules freetype2 libfreetype-dev
pkg_check_modules libutf8proc libutf8proc-dev
pkg_check_modules fribidi libfribidi-dev
find_package Cups libcups2-dev
find_package Threads libc6-dev
find_path hwy/highway.h libhwy-dev
find_path paper.h libpaper-dev
find_library paper libpaper-dev
find_package GTest libgtest-dev
find_package benchmark libbenchmark-dev
'

# Prints each find_package, find_path, find_library and pkg_check_modules call
# of a plain build on a line of its own, as "call argument...". A call inside
# an if() on QUILLSET_TESTS, QUILLSET_BENCHMARKS or QUILLSET_FUZZ belongs to a
# build with them, and is left out.
calls() {
    awk '
        function optional() { for (i = 1; i <= depth; ++i) if (skip[i]) return 1; return 0 }
        { sub(/#.*/, "") }
        /^[ \t]*if[ \t]*\(/ { skip[++depth] = $0 ~ /QUILLSET_(TESTS|BENCHMARKS|FUZZ)/ }
        /^[ \t]*endif[ \t]*\(/ { --depth }
        /^[ \t]*(find_package|find_path|find_library|pkg_check_modules)[ \t]*\(/ || call != "" {
            call = call " " $0
            if (call !~ /\)/)
                next
            gsub(/[()]/, " ", call)
            if (!optional())
                print call
            call = ""
        }
    ' CMakeLists.txt cmake/*.cmake
}

required=(cmake g++ make)  # CMake itself, the compiler of the C++ project, the build tool
status=0
while read -r call arguments; do
    package=""
    while read -r table_call word table_package; do
        [[ -n $table_call && $table_call == "$call" ]] || continue
        for argument in $arguments; do
            [[ $argument == "$word" ]] && package=$table_package
        done
    done <<<"$table"
    if [[ -z $package ]]; then
        echo "build_packages: CMake calls $call($arguments), which the table in" \
            "tests/build_packages.sh does not know: add its Debian package there" >&2
        status=1
    elif [[ " ${required[*]} " != *" $package "* ]]; then
        required+=("$package")
    fi
done < <(calls)

# Fails unless the list named where holds every required package.
check() {
    local where=$1
    shift
    local missing=()
    for package in "${required[@]}"; do
        [[ " $* " == *" $package "* ]] || missing+=("$package")
    done
    if ((${#missing[@]} > 0)); then
        echo "build_packages: $where leaves out ${missing[*]}" >&2
        status=1
    fi
}

# The README's "Try it" section, from its heading to the next one.
try_it=$(awk '/^## / { inside = $0 == "## Try it" } inside' README.md)
readme_line=$(grep -E '^ +sudo apt-get install ' <<<"$try_it" | head -n 1 || true)
if [[ -z $readme_line ]]; then
    echo "build_packages: the README's \"Try it\" has no line \"    sudo apt-get install ...\"" >&2
    status=1
fi
# shellcheck disable=SC2086
check "the README's \"Try it\" line" ${readme_line#*apt-get install }

# shellcheck source=scripts/packages.sh
source scripts/packages.sh
check "build_packages in scripts/packages.sh" "${build_packages[@]}"

# .ci/run's commands with their continued lines joined.
ci_lines=$(sed -e ':join' -e '/\\$/{N;s/\\\n//;b join' -e '}' .ci/run | grep 'apt-get install' || true)
# shellcheck disable=SC2086
check ".ci/run's apt-get lines" $ci_lines

[[ ${#required[@]} -gt 3 ]] || { echo "build_packages: found no call in CMakeLists.txt" >&2; status=1; }
exit "$status"
