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
sources=$(git ls-files 'cli/*.cpp' 'os/*.cpp' 'postscript/*.cpp' 'printer/*.cpp' | grep -v '_test\.cpp$')

# shellcheck disable=SC2086
clang-tidy -p build-tidy --quiet $sources

# shellcheck disable=SC2086
cppcheck --enable=warning,performance,portability --std=c++20 --language=c++ \
    --inline-suppr --error-exitcode=1 --quiet -I . $sources
# shellcheck disable=SC2046
clang-format --dry-run --Werror $(git ls-files '*.cpp' '*.h')
echo "static checks passed"
