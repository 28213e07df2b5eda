#!/usr/bin/env bash
# Times quillset on every kind of text that bench/make_text.cpp makes, beside
# tr '\t' ' ' (a floor: a plain byte filter) and enscript (another
# text-to-PostScript tool), each writing to /dev/null; then a one-line file,
# quillset's peak memory at 1 MB and 1 GB, and the converter alone, into
# memory, with Google Benchmark. It prints Markdown, to paste into the README.
#
#   bash bench/compare.sh [SIZE_MB [ROUNDS [KINDS]]]
#
# SIZE_MB of each kind (100 if left out), ROUNDS rounds (5), and KINDS the
# kinds to time, between commas (all if left out; `quillset_make_text
# --kinds` lists them), e.g. `bash bench/compare.sh 20 3 prose,utf8`.
#
# Each kind is made from a fixed seed, the same bytes on every run, never
# repeating. In each round every program runs once on it, one after the
# other, each round starting with the next program, so that all of them
# meet the machine in the same state; the table gives each one's median
# wall time and its largest peak memory. Quillset runs twice: with
# QUILLSET_THREADS=1, on one thread, and as it runs by default.
#
# It builds quillset in build-bench (with Google Benchmark), installs
# enscript from Debian when it is missing and it may (as root; without it,
# enscript is left out), and keeps its files in a temporary folder that it
# removes.
set -euo pipefail
cd "$(dirname "$0")/.."
# Every program in a UTF-8 locale, as a user's would be; C.UTF-8 also keeps
# a decimal point in the times.
if locale -a 2>/dev/null | grep -qix 'c\.utf-\?8'; then
    export LC_ALL=C.UTF-8
else
    export LC_ALL=C
fi
size_mb=${1:-100}
rounds=${2:-5}
kinds=${3:-}

# shellcheck source=scripts/packages.sh
source scripts/packages.sh
[ -x /usr/bin/time ] ||
    { echo "compare: /usr/bin/time is missing; install: $(install_command time)" >&2; exit 1; }
if ! command -v enscript >/dev/null && [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q enscript >/dev/null 2>&1 || true
fi
if ! command -v enscript >/dev/null; then
    echo "compare: enscript is missing, so it is left out; install: $(install_command enscript)" >&2
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUILLSET_TESTS=OFF \
    -DQUILLSET_BENCHMARKS=ON >/dev/null ||
    { echo "compare: configuring failed; install: $(install_command "${build_packages[@]}" libbenchmark-dev time)" >&2; exit 1; }
jobs=$(nproc)
((jobs > 8)) && jobs=8
cmake --build build-bench -j "$jobs" \
    --target quillset quillset_make_text quillset_benchmarks >build-bench/build.log 2>&1 ||
    { cat build-bench/build.log >&2; exit 1; }
quillset=$PWD/build-bench/quillset
make_text=$PWD/build-bench/quillset_make_text

# The kinds to time, as "name<TAB>title<TAB>options" lines.
all_kinds=$("$make_text" --kinds)
if [ -n "$kinds" ]; then
    chosen=""
    for kind in ${kinds//,/ }; do
        line=$(awk -F '\t' -v k="$kind" '$1 == k' <<<"$all_kinds")
        [ -n "$line" ] || {
            echo "compare: there is no kind \"$kind\"; the kinds: $(cut -f1 <<<"$all_kinds" | paste -sd,)" >&2
            exit 2
        }
        chosen+=$line$'\n'
    done
    all_kinds=${chosen%$'\n'}
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$work/input.txt

programs=(quillset_1 quillset tr)
command -v enscript >/dev/null && programs+=(enscript)
# How each program is named in the tables.
label() {
    case $1 in
    quillset_1) echo "quillset, 1 thread" ;;
    quillset) echo "quillset" ;;
    tr) printf '%s\n' "\`tr '\\t' ' '\`" ;;
    enscript) echo "enscript -B" ;;
    esac
}

# Quillset's options for the kind being timed (bench/text_kinds.h), as words.
options=()

# Runs NAME once on FILE, its output to /dev/null, under MEASURE (a command
# to run it with, such as /usr/bin/time, or nothing); stops the script with
# the program's messages when it fails.
run() {
    local name=$1 file=$2
    shift 2
    if ! case $name in
        quillset_1) QUILLSET_THREADS=1 QUILLSET_LPT1=/dev/null "$@" "$quillset" ${options[@]+"${options[@]}"} "$file" ;;
        quillset) QUILLSET_LPT1=/dev/null "$@" "$quillset" ${options[@]+"${options[@]}"} "$file" ;;
        tr) "$@" tr '\t' ' ' <"$file" ;;
        enscript) "$@" enscript -q -B -p /dev/null "$file" ;;
        esac >/dev/null 2>"$work/messages"; then
        echo "compare: $name failed on $file:" >&2
        cat "$work/messages" >&2
        exit 1
    fi
}

# Appends "NAME WALL_S PEAK_KB" to the results for one run of NAME on the
# input. The wall time is the shell's, to the microsecond.
timed() {
    local start=$EPOCHREALTIME
    run "$1" "$input" /usr/bin/time -f "%M" -o "$work/peak"
    local end=$EPOCHREALTIME
    echo "$1 $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }') $(cat "$work/peak")" \
        >>"$work/results"
}

# Runs every program ROUNDS times on the input, in turn, each round starting
# one program further on, into the results.
rounds_of() {
    : >"$work/results"
    local count=${#programs[@]}
    for round in $(seq "$rounds"); do
        for ((at = 0; at < count; ++at)); do
            timed "${programs[(at + round) % count]}"
        done
    done
}

# Prints "NAME MEDIAN_WALL_S LARGEST_PEAK_KB" for each program of the results.
medians() {
    sort -k1,1 -k2,2n "$work/results" | awk '
        { walls[$1] = walls[$1] " " $2; if ($3 > peaks[$1]) peaks[$1] = $3 }
        END {
            for (name in walls) {
                k = split(substr(walls[name], 2), w, " ")
                print name, (k % 2) ? w[(k + 1) / 2] : (w[k / 2] + w[k / 2 + 1]) / 2, peaks[name]
            }
        }'
}

echo "On $(nproc) cores of $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
    "$(date -u +%F): $size_mb MB of each kind of text, from a regular file to /dev/null, the" \
    "median of $rounds round$( ((rounds == 1)) || echo s) side by side; peak memory the largest" \
    "of the rounds. \"quillset\" is its default run, which may take threads for a big regular file."
echo
echo "| text | program | wall (s) | MB/s | peak memory (MB) | × tr |"
echo "|---|---|---|---|---|---|"
while IFS=$'\t' read -r kind title kind_options; do
    read -r -a options <<<"$kind_options"
    "$make_text" "$kind" "$size_mb" >"$input"
    bytes=$(stat -c %s "$input")
    rounds_of
    medians >"$work/medians"
    tr_wall=$(awk '$1 == "tr" { print $2 }' "$work/medians")
    shown=$title
    for name in "${programs[@]}"; do
        # The names through the environment, where awk leaves a backslash alone.
        label=$(label "$name") text=$shown awk -v name="$name" -v bytes="$bytes" \
            -v floor="$tr_wall" '$1 == name {
                printf "| %s | %s | %.3f | %.0f | %.1f | %.2f |\n", ENVIRON["text"],
                       ENVIRON["label"], $2, bytes / 1e6 / ($2 > 0 ? $2 : 1e-6), $3 / 1024,
                       $2 / (floor > 0 ? floor : 1e-6)
            }' "$work/medians"
        shown=""
    done
done <<<"$all_kinds"
options=()
rm -f "$input"

# A one-line file: the cost of starting, paired runs without /usr/bin/time.
printf 'The quick brown fox jumps over the lazy dog.\r\n' >"$work/line.txt"
: >"$work/starts"
for ((run_count = 0; run_count < 200; ++run_count)); do
    for name in quillset tr; do
        start=$EPOCHREALTIME
        run "$name" "$work/line.txt"
        end=$EPOCHREALTIME
        echo "$name $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }')" >>"$work/starts"
    done
done
echo
sort -k1,1 -k2,2n "$work/starts" | awk '
    { walls[$1] = walls[$1] " " $2 }
    END {
        for (name in walls) {
            k = split(substr(walls[name], 2), w, " ")
            median[name] = (k % 2) ? w[(k + 1) / 2] : (w[k / 2] + w[k / 2 + 1]) / 2
        }
        printf "A one-line file, the median of 200 runs side by side: quillset %.2f ms, tr %.2f ms," \
               " %.2f × tr.\n", median["quillset"] * 1000, median["tr"] * 1000,
               median["quillset"] / median["tr"]
    }'

# Streaming: quillset's peak memory does not grow with the text.
peak_of() {
    run "$1" "$2" /usr/bin/time -f "%M" -o "$work/peak"
    awk '{ printf "%.1f", $1 / 1024 }' "$work/peak"
}
echo
echo "Peak memory (MB) on mixed lines, a regular file:"
echo
echo "| text | quillset, 1 thread | quillset |"
echo "|---|---|---|"
for size in "1 MB" "1000 GB"; do
    "$make_text" "${size% *}" >"$input"
    echo "| ${size/1000/1} | $(peak_of quillset_1 "$input") | $(peak_of quillset "$input") |"
    rm -f "$input"
done

echo
echo "The converter alone, into memory (median of 5):"
echo
# Google Benchmark counts bytes in powers of 1024; shown here in GB/s.
build-bench/quillset_benchmarks --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    2>/dev/null | awk '/_median/ { for (i = 1; i <= NF; i++) if ($i ~ /bytes_per_second=/) {
        rate = substr($i, 18); unit = substr(rate, length(rate) - 2, 1); rate += 0
        rate *= unit == "G" ? 2^30 : unit == "M" ? 2^20 : unit == "k" ? 2^10 : 1
        sub(/_median$/, "", $1); printf "    %-24s %5.2f GB/s\n", $1, rate / 1e9 } }'
