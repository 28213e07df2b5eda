#!/usr/bin/env bash
# Builds quillset and runs every test: once in a plain build with warnings as
# errors, once under AddressSanitizer and UndefinedBehaviorSanitizer, once
# with every copy a compiler may leave out made (-fno-elide-constructors: a
# type that is only right while a copy is left out fails there), and once in
# a Release build with warnings as errors (the optimizer warns of more), and
# the threaded tests many times under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
source scripts/packages.sh

cmake -S . -B build -DQUILLSET_WERROR=ON -DQUILLSET_TEST_TIMEOUT=10 ||
    { echo "test: configuring failed; install: $(install_command "${build_packages[@]}" "${test_packages[@]}")" >&2; exit 1; }
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# Each test may take many times as long under the sanitizers.
cmake -S . -B build-sanitize -DQUILLSET_WERROR=ON -DQUILLSET_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DQUILLSET_TEST_TIMEOUT=180
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

cmake -S . -B build-no-elide -DQUILLSET_WERROR=ON -DCMAKE_CXX_FLAGS=-fno-elide-constructors \
    -DQUILLSET_TEST_TIMEOUT=20
cmake --build build-no-elide -j "$jobs"
ctest --test-dir build-no-elide --output-on-failure -j "$jobs"

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUILLSET_WERROR=ON -DQUILLSET_TEST_TIMEOUT=10
cmake --build build-release -j "$jobs"
ctest --test-dir build-release --output-on-failure -j "$jobs"

# The threads under ThreadSanitizer (which cannot be built with AddressSanitizer),
# many times over: a race or a hang between them shows only now and then.
cmake -S . -B build-tsan -DQUILLSET_WERROR=ON -DQUILLSET_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLSET_TEST_TIMEOUT=300
cmake --build build-tsan -j "$jobs" --target quillset_tests
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '^threaded_converter\.' \
    --repeat until-fail:10
