#!/usr/bin/env bash
# Times quillset on generated text beside tr (a floor: a plain byte filter)
# and beside enscript and a2ps (other text-to-PostScript tools), each writing
# its output to /dev/null; then quillset's peak memory from 1 KB to 1 GB, and
# the converter alone, into memory, with Google Benchmark.
#
#   bash bench/compare.sh [SIZE_MB [ROUNDS]]    # 100 MB, 5 rounds if left out
#
# The text is made from a fixed seed by bench/make_text.cpp: lines of 20 to
# 90 characters with some tabs, parentheses, backslashes and form feeds, the
# same bytes on every run, never repeating. In each round every program runs
# once, one after the other, so that all of them meet the machine in the
# same state; the table gives each one's median wall time.
#
# It builds quillset in build-bench (with Google Benchmark), installs enscript
# and a2ps from Debian when they are missing and it may (as root), and keeps
# its files in a temporary folder that it removes.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C  # a decimal point in the times
size_mb=${1:-100}
rounds=${2:-5}

if ! command -v enscript >/dev/null || ! command -v a2ps >/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q enscript a2ps >/dev/null ||
            echo "could not install enscript and a2ps; timing without them" >&2
    fi
fi

source scripts/packages.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUILLSET_TESTS=OFF \
    -DQUILLSET_BENCHMARKS=ON >/dev/null ||
    { echo "compare: configuring failed; install: $(install_command "${build_packages[@]}" libbenchmark-dev time)" >&2; exit 1; }
cmake --build build-bench -j "$(nproc)" \
    --target quillset quillset_make_text quillset_benchmarks >build-bench/build.log 2>&1 ||
    { cat build-bench/build.log >&2; exit 1; }
quillset=$PWD/build-bench/quillset
make_text=$PWD/build-bench/quillset_make_text

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$work/input.txt
"$make_text" "$size_mb" >"$input"

programs=(quillset tr)
command -v enscript >/dev/null && programs+=(enscript)
command -v a2ps >/dev/null && programs+=(a2ps)

# Appends "NAME WALL_S PEAK_KB" to results for one run of NAME on the input,
# its output to /dev/null. The wall time is the shell's, to the microsecond.
timed() {
    local measure=(/usr/bin/time -f "%M" -o "$work/peak")
    local start=$EPOCHREALTIME
    case $1 in
    quillset) QUILLSET_LPT1=/dev/null "${measure[@]}" "$quillset" "$input" >/dev/null ;;
    tr) "${measure[@]}" tr a b <"$input" >/dev/null ;;
    enscript) "${measure[@]}" enscript -q -B -p /dev/null "$input" 2>/dev/null ;;
    a2ps) "${measure[@]}" a2ps -q -B -o /dev/null "$input" 2>/dev/null ;;
    esac
    local end=$EPOCHREALTIME
    echo "$1 $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') $(cat "$work/peak")" \
        >>"$work/results"
}

: >"$work/results"
for _ in $(seq "$rounds"); do
    for name in "${programs[@]}"; do
        timed "$name"
    done
done

echo "$size_mb MB of generated text, median of $rounds rounds side by side, on $(nproc) cores of" \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
sort -k1,1 -k2,2n "$work/results" | awk -v mb="$size_mb" -v order="${programs[*]}" '
    { walls[$1] = walls[$1] " " $2; if ($3 > peaks[$1]) peaks[$1] = $3 }
    END {
        n = split(order, names, " ")
        for (i = 1; i <= n; i++) {
            k = split(substr(walls[names[i]], 2), w, " ")
            median[names[i]] = (k % 2) ? w[(k + 1) / 2] : (w[k / 2] + w[k / 2 + 1]) / 2
        }
        q = median["quillset"] > 0 ? median["quillset"] : 0.001
        t = median["tr"] > 0 ? median["tr"] : 0.001
        printf "%-10s %9s %9s %10s %8s %12s\n", "program", "wall (s)", "MB/s", "peak (MB)",
               "x tr", "x quillset"
        for (i = 1; i <= n; i++) {
            m = median[names[i]]
            printf "%-10s %9.3f %9.0f %10.1f %7.2fx %11.2fx\n", names[i], m,
                   (m > 0 ? mb / m : 0), peaks[names[i]] / 1024, m / t, m / q
        }
    }'

# Streaming: quillset's peak memory does not grow with the text.
peak_of() {
    "$@" | QUILLSET_LPT1=/dev/null /usr/bin/time -f "%M" -o "$work/peak" "$quillset" - >/dev/null
    awk '{ printf "%.1f MB", $1 / 1024 }' "$work/peak"
}
echo "quillset's peak memory, the text through a pipe: 1 KB $(peak_of head -c 1000 "$input")," \
    "$size_mb MB $(peak_of cat "$input"), 1 GB $(peak_of "$make_text" 1000)"

echo "the converter alone, into memory (median of 5):"
# Google Benchmark counts bytes in powers of 1024; shown here in GB/s.
build-bench/quillset_benchmarks --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    2>/dev/null | awk '/_median/ { for (i = 1; i <= NF; i++) if ($i ~ /bytes_per_second=/) {
        rate = substr($i, 18); unit = substr(rate, length(rate) - 2, 1); rate += 0
        rate *= unit == "G" ? 2^30 : unit == "M" ? 2^20 : unit == "k" ? 2^10 : 1
        sub(/_median$/, "", $1); printf "  %-20s %5.2f GB/s\n", $1, rate / 1e9 } }'
