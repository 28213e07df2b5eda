#!/usr/bin/env bash
# Scale runs of the built program: a 1 GB file piped in through "-" with the
# job going through a FIFO to a reader that counts bytes and pages, one line
# of 100 MB, and 10 million empty lines; then the same 1 GB as a regular file
# in memory (/dev/shm), converted on threads. Each must end with status 0
# and the expected job, and peak memory must stay flat (compared with a 1 MB
# run). Nothing large touches the disk.
#
#   bash tests/scale.sh [path/to/quillset]
set -euo pipefail
quillset=$(realpath "${1:-build/quillset}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/port"

# Counts the job's bytes and pages as it arrives, and checks its two ends.
cat >"$work/count.py" <<'PY'
import sys
total = pages = 0
tail = b""
first = None
with open(sys.argv[1], "rb") as port:
    while chunk := port.read(1 << 20):
        if first is None:
            first = chunk[:1]
        pages += (tail + chunk).count(b"showpage")
        tail = (tail + chunk)[-7:]
        total += len(chunk)
ends = first == b"\x04" and tail.endswith(b"age\n\r\x04")
print(total, pages, "ends-ok" if ends else "ends-broken")
PY

# The job's size and pages for LINES lines of TEXT (plain bytes) at 12
# points, worked out from the job's fragments.
expected() {
    python3 - "$1" "$2" <<'PY'
import sys
lines, width = int(sys.argv[1]), int(sys.argv[2])
top = "/x 36 def\n\r/y 750 def\n\rx y moveto\n\r("
size = len("\x04/Courier findfont 12 scalefont setfont\n\r" + top)
pages, y = 1, 750
for line in range(lines):
    if width and y <= 36:
        size += len(") show\n\r\nshowpage\n\r" + top)
        pages, y = pages + 1, 750
    y = (y - 12 + 32768) % 65536 - 32768  # empty lines wrap it round 16 bits
    size += width + len(") show\n\r/y %d def\n\r\n36 %d moveto\n\r(" % (y, y))
size += len(") show\n\r\nshowpage\n\r\x04")
print(size, pages, "ends-ok")
PY
}

# run NAME LINES WIDTH GENERATOR...: pipes the generator's text into quillset,
# or with FILE set, writes it to that file and prints the file.
run() {
    local name=$1 lines=$2 width=$3
    shift 3
    python3 "$work/count.py" "$work/port" >"$work/counted" &
    local reader=$!
    if [ -n "${FILE:-}" ]; then
        "$@" >"$FILE"
        QUILLSET_LPT1="$work/port" /usr/bin/time -f "%M" -o "$work/peak" \
            "$quillset" "$FILE" >/dev/null
        rm -f "$FILE"
    else
        "$@" | QUILLSET_LPT1="$work/port" /usr/bin/time -f "%M" -o "$work/peak" \
            "$quillset" - >/dev/null
    fi
    wait "$reader"
    local got want
    got=$(cat "$work/counted")
    want=$(if [ "$lines" = "-" ]; then echo "$width"; else expected "$lines" "$width"; fi)
    peak=$(cat "$work/peak")
    printf '%-26s job %s  peak %s KB\n' "$name" "$got" "$peak"
    if [ "$got" != "$want" ]; then
        echo "  expected: $want" >&2
        exit 1
    fi
}

line='The quick brown fox jumps over the lazy dog, and then it rests a while.'
run "1 MB of lines" 13700 ${#line} sh -c "yes '$line' | head -n 13700"
small_peak=$peak
run "1 GB of lines" 13700000 ${#line} sh -c "yes '$line' | head -n 13700000"
large_peak=$peak
run "10 million empty lines" 10000000 0 sh -c "yes '' | head -n 10000000"
one_line=$((100 * 1000 * 1000))
run "one line of 100 MB" - \
    "$((one_line + $(printf '\x04/Courier findfont 12 scalefont setfont\n\r/x 36 def\n\r/y 750 def\n\rx y moveto\n\r() show\n\r\nshowpage\n\r\x04' | wc -c))) 1 ends-ok" \
    sh -c "head -c $one_line /dev/zero | tr '\\0' x"

# Streaming: a thousand times the input may not cost more than a megabyte.
if [ "$large_peak" -gt $((small_peak + 1024)) ] || [ "$large_peak" -gt 4096 ]; then
    echo "peak memory grew with the input: $small_peak KB for 1 MB, $large_peak KB for 1 GB" >&2
    exit 1
fi
echo "scale runs passed: peak memory $small_peak KB for 1 MB, $large_peak KB for 1 GB"

# On threads, from a regular file in memory where there is room for one:
# the same job, in at most 8 MB whatever the file's size.
shm=/dev/shm
if [ -d "$shm" ] && [ "$(df -Pk "$shm" | awk 'NR == 2 { print $4 }')" -gt $((2 << 20)) ]; then
    FILE=$(mktemp "$shm/quillset-scale-XXXXXX")
    trap 'rm -rf "$work" "$FILE"' EXIT
    FILE=$FILE run "1 MB of lines, threads" 13700 ${#line} sh -c "yes '$line' | head -n 13700"
    FILE=$FILE run "1 GB of lines, threads" 13700000 ${#line} \
        sh -c "yes '$line' | head -n 13700000"
    if [ "$peak" -gt 8192 ]; then
        echo "peak memory on threads: $peak KB for 1 GB" >&2
        exit 1
    fi
    echo "on threads: peak memory $peak KB for 1 GB"
else
    echo "no room in $shm for 1 GB: the threaded scale run is left out"
fi
