#!/usr/bin/env bash
# Builds quillset and runs every test: once in a plain build with warnings as
# errors, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
source scripts/packages.sh

cmake -S . -B build -DQUILLSET_WERROR=ON ||
    { echo "test: configuring failed; install: $(install_command "${build_packages[@]}" "${test_packages[@]}")" >&2; exit 1; }
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DQUILLSET_WERROR=ON -DQUILLSET_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
