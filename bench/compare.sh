#!/usr/bin/env bash
# Times quillset on a generated 100 MB text file beside tr (a floor: a plain
# byte filter) and beside enscript and a2ps (other text-to-PostScript tools),
# over several rounds, with wall time, throughput and peak memory.
#
#   bash bench/compare.sh [SIZE_MB [ROUNDS]]
#
# It builds quillset in build-bench, installs enscript and a2ps from Debian
# when they are missing and it may (as root), and keeps its files in a
# temporary folder that it removes.
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-100}
rounds=${2:-3}

if ! command -v enscript >/dev/null || ! command -v a2ps >/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q enscript a2ps >/dev/null ||
            echo "could not install enscript and a2ps; timing without them" >&2
    fi
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUILLSET_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target quillset >/dev/null
quillset=$PWD/build-bench/quillset

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$work/input.txt
# bench/mixed.txt (prose and a C listing, DOS line ends) repeated to the size.
python3 - bench/mixed.txt "$input" "$size_mb" <<'PY'
import sys
block = open(sys.argv[1], "rb").read() * 1000
size = int(sys.argv[3]) * 1000 * 1000
with open(sys.argv[2], "wb") as out:
    while size > 0:
        out.write(block[:size])
        size -= len(block)
PY

# Runs a command ROUNDS times; prints its best wall time and peak memory.
measure() {
    local name=$1
    shift
    local best="" peak=0
    for _ in $(seq "$rounds"); do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || true
        read -r wall kb <"$work/time"
        if [ -z "$best" ] || awk "BEGIN{exit !($wall < $best)}"; then best=$wall; fi
        [ "$kb" -gt "$peak" ] && peak=$kb
    done
    echo "$name $best $peak"
}

{
    measure quillset env QUILLSET_LPT1="$work/quillset.ps" "$quillset" "$input"
    measure tr sh -c "tr a b < '$input' > /dev/null"
    command -v enscript >/dev/null && measure enscript enscript -q -B -p "$work/enscript.ps" "$input"
    command -v a2ps >/dev/null && measure a2ps a2ps -q -B -o "$work/a2ps.ps" "$input"
} >"$work/results"

echo "$size_mb MB of text, best of $rounds rounds, on $(nproc) cores of $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
awk -v mb="$size_mb" '
    NR == 1 { base = ($2 > 0 ? $2 : 0.01) }
    { rows[NR] = $0; names[NR] = $1; walls[NR] = $2; peaks[NR] = $3 }
    END {
        printf "%-10s %9s %9s %10s %12s\n", "program", "wall (s)", "MB/s", "peak (MB)", "vs quillset"
        for (i = 1; i <= NR; i++)
            printf "%-10s %9.2f %9.0f %10.1f %11.2fx\n", names[i], walls[i],
                   (walls[i] > 0 ? mb / walls[i] : 0), peaks[i] / 1024, walls[i] / base
    }' "$work/results"
