#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) and cppcheck over the program's
# sources, and checks that all C++ files keep to .clang-format; fails on any
# finding.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
hint=$(install_command "${build_packages[@]}" clang-tidy cppcheck clang-format)
for tool in clang-tidy cppcheck clang-format; do
    command -v "$tool" >/dev/null || { echo "static-checks: $tool is missing; install: $hint" >&2; exit 1; }
done

cmake -S . -B build-tidy -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DQUILLSET_TESTS=OFF >/dev/null ||
    { echo "static-checks: configuring failed; install: $hint" >&2; exit 1; }
# The build without CUPS has a source of its own, checked as that build compiles it.
cmake -S . -B build-tidy-nocups -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DQUILLSET_TESTS=OFF \
    -DQUILLSET_CUPS=OFF >/dev/null ||
    { echo "static-checks: configuring failed; install: $hint" >&2; exit 1; }
without_cups=printer/cups/without_cups.cpp
sources=$(git ls-files 'cli/*.cpp' 'os/*.cpp' 'postscript/*.cpp' 'printer/*.cpp' |
    grep -v -e '_test\.cpp$' -e "^$without_cups\$")

# shellcheck disable=SC2086
clang-tidy -p build-tidy --quiet $sources
clang-tidy -p build-tidy-nocups --quiet "$without_cups"

# shellcheck disable=SC2086
cppcheck --enable=warning,performance,portability --std=c++20 --language=c++ \
    --inline-suppr --error-exitcode=1 --quiet -I . $sources "$without_cups"
# shellcheck disable=SC2046
clang-format --dry-run --Werror $(git ls-files '*.cpp' '*.h')
echo "static checks passed"
