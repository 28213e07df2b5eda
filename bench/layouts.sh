#!/usr/bin/env bash
# Times each of quillset's page layouts against its plain job on the same
# text, one thread and as it runs by default, each job to /dev/null, and
# prints Markdown, to paste into the README.
#
#   bash bench/layouts.sh [SIZE_MB [ROUNDS [KIND]]]
#
# SIZE_MB of the text (50 if left out), ROUNDS rounds (7) and KIND the kind
# of text that bench/make_text.cpp makes (mixed; `quillset_make_text
# --kinds` lists them). In each round the plain job and each layout's run
# once, one after the other, each round starting one further on; a
# layout's cost is the median over the rounds of its wall time over the
# plain job's in the same round, which holds when the machine's speed
# drifts.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C
size_mb=${1:-50}
rounds=${2:-7}
kind=${3:-mixed}

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUILLSET_TESTS=OFF \
    -DQUILLSET_BENCHMARKS=ON >/dev/null
jobs=$(nproc)
((jobs > 8)) && jobs=8
cmake --build build-bench -j "$jobs" --target quillset quillset_make_text \
    >build-bench/build.log 2>&1 || { cat build-bench/build.log >&2; exit 1; }
quillset=$PWD/build-bench/quillset

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$work/input.txt
build-bench/quillset_make_text "$kind" "$size_mb" >"$input"

layouts=("" "--header" "--line-numbers" "--columns=2 --landscape" "--wrap" "--wrap --tab=8"
    "--wrap --fold-marks" "--header --wrap --line-numbers" "--fit")

# Prints the wall seconds of one run of quillset with the options in $1 on
# the input, on the threads in $2 (empty: the default).
wall_of() {
    local start end
    start=$EPOCHREALTIME
    # shellcheck disable=SC2086 # the options are words
    if [ -n "$2" ]; then
        QUILLSET_THREADS=$2 "$quillset" $1 -o /dev/null "$input" >/dev/null 2>&1
    else
        "$quillset" $1 -o /dev/null "$input" >/dev/null 2>&1
    fi
    end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }'
}

# The median of the numbers on standard input.
median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "On $(nproc) cores, $(date -u +%F): $size_mb MB of $kind text, a regular file to /dev/null;" \
    "each layout's wall time over the plain job's, the median of $rounds paired rounds."
echo
echo "| layout | 1 thread (s) | × plain | threads (s) | × plain |"
echo "|---|---|---|---|---|"
count=${#layouts[@]}
: >"$work/walls"
for round in $(seq "$rounds"); do
    for threads in 1 ""; do
        for ((at = 0; at < count; ++at)); do
            index=$(((at + round) % count))
            echo "$index ${threads:-0} $(wall_of "${layouts[index]}" "$threads")" >>"$work/walls"
        done
    done
done
for ((index = 0; index < count; ++index)); do
    row="| ${layouts[index]:-plain} |"
    for threads in 1 0; do
        wall=$(awk -v i="$index" -v t="$threads" '$1 == i && $2 == t { print $3 }' "$work/walls" | median)
        # Pair by pair: the runs of one round, in the order they were made.
        ratio=$(paste <(awk -v i="$index" -v t="$threads" '$1 == i && $2 == t { print $3 }' "$work/walls") \
            <(awk -v t="$threads" '$1 == 0 && $2 == t { print $3 }' "$work/walls") |
            awk '{ print $1 / ($2 > 0 ? $2 : 1e-6) }' | median)
        row+=" $(printf '%.3f' "$wall") | $(printf '%.2f' "$ratio") |"
    done
    echo "$row"
done
