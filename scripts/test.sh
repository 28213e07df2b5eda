#!/usr/bin/env bash
# Builds quillset and runs every test: once in a plain build with warnings as
# errors, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build -DQUILLSET_WERROR=ON -DQUILLSET_TEST_TIMEOUT=5
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# Each test may take six times as long under the sanitizers.
cmake -S . -B build-sanitize -DQUILLSET_WERROR=ON -DQUILLSET_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DQUILLSET_TEST_TIMEOUT=30
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
