#!/usr/bin/env bash
# Builds the converter's fuzzer, the CMake target converter_fuzzer, with clang
# (libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) and runs it on
# a copy of the seed corpus:
#
#   bash scripts/fuzz.sh [SECONDS]    # 120 if left out
#
# Exits non-zero when an input crashes the converter or breaks one of the
# fuzzer's checks; that input is left in build-fuzz/ as crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
out=build-fuzz
mkdir -p "$out"
source scripts/packages.sh
# libFuzzer's runtime comes in a package named after clang's major version.
command -v clang++ >/dev/null || {
    echo "fuzz: clang++ is missing; install: $(install_command "${build_packages[@]}" clang)," \
        "then libclang-rt-N-dev for clang's major version N (clang++ -dumpversion)" >&2
    exit 1
}
hint=$(install_command "${build_packages[@]}" clang "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev")

cmake -S . -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLSET_FUZZ=ON -DQUILLSET_TESTS=OFF -DQUILLSET_WERROR=ON >/dev/null ||
    { echo "fuzz: configuring failed; install: $hint" >&2; exit 1; }
cmake --build "$out" -j "$(nproc)" --target converter_fuzzer ||
    { echo "fuzz: building the fuzzer failed; if a package is missing, install: $hint" >&2; exit 1; }

# The fuzzer adds what it finds to its corpus; the seeds stay as they are.
rm -rf "$out/corpus"
cp -R fuzz/corpus "$out/corpus"

status=0
"$out/converter_fuzzer" -max_len=8192 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$out/" "$out/corpus" 2>&1 | tee "$out/fuzz.log" || status=$?

echo "--- final stats"
grep -E '^#[0-9]+[[:space:]]+DONE|^stat::' "$out/fuzz.log" || true
if [ "$status" -ne 0 ]; then
    echo "fuzzing failed (status $status); the input is in $out/:" >&2
    ls "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-* 2>/dev/null >&2 || true
    exit "$status"
fi
echo "fuzzing found nothing in $seconds seconds"
