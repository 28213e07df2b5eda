#!/usr/bin/env bash
# How well --charset=auto reads real files, beside uchardet where it is
# installed. The files are the machine's own translated texts (CUPS's
# message catalogues and the manual pages in French, German, Spanish and
# Italian), as UTF-8 and converted with iconv to Latin-1 and to code page
# 437 (leaving out what each cannot hold), and a few dozen DOS screens drawn
# in code page 437. A file's reading is the first of cp437, latin-1 and
# utf-8 whose --charset gives the job that auto gives.
#
#   bash bench/reading_survey.sh [QUILLSET]
set -euo pipefail
cd "$(dirname "$0")/.."
quillset=${1:-build/quillset}
[ -x "$quillset" ] || { echo "reading_survey: build quillset first (or name it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{utf-8,latin-1,cp437}

n=0
for f in /usr/share/cups/locale/*/*.po; do
    n=$((n + 1))
    head -c 60000 "$f" >"$work/utf-8/po_$n.txt"
done
for f in $(find /usr/share/man/{fr,de,es,it} -name '*.gz' 2>/dev/null | sort | head -100); do
    n=$((n + 1))
    zcat "$f" 2>/dev/null | head -c 40000 >"$work/utf-8/man_$n.txt" || true
done
for f in "$work"/utf-8/*; do
    LC_ALL=C grep -q '[^ -~[:space:]]' "$f" || { rm "$f"; continue; }
    # The western texts in the one-byte sets, leaving out the few
    # characters they cannot hold (iconv -c).
    case $f in */po_*) grep -q '^"Language: \(da\|de\|es\|fr\|ca\|it\|pt\)' "$f" || continue ;; esac
    iconv -c -f UTF-8 -t ISO-8859-1 "$f" >"$work/latin-1/${f##*/}" 2>/dev/null || true
    iconv -c -f UTF-8 -t CP437 "$f" >"$work/cp437/${f##*/}" 2>/dev/null || true
done
for f in "$work"/latin-1/* "$work"/cp437/*; do
    LC_ALL=C grep -q '[^ -~[:space:]]' "$f" || rm "$f"
done
python3 - "$work/cp437" <<'PY'
import random, sys
random.seed(7)
words = ['Datei', 'Größe', 'Länge', 'résumé', 'déjà', 'Total', 'OK', 'ERR', 'C:\\DOS', 'über']
for k in range(24):
    width = random.randint(20, 70)
    top, side, bottom = [('█▓▒░ REPORT ░▒▓█\r\n' + '═' * width + '╗', '│', '└' + '─' * width + '┘▒'),
                         ('╔' + '═' * width + '╗', '║', '╚' + '═' * width + '╝'),
                         ('┌' + '─' * width + '┐', '│', '└' + '─' * width + '┘'),
                         ('┘▒' * 5, '│', '└' + '─' * width + '┘▒')][k % 4]
    lines = [top] + [side + ' ' + ' '.join(random.choice(words) for _ in range(4))[:width - 2]
                     .ljust(width - 2) + ' ' + side for _ in range(random.randint(5, 40))] + [bottom]
    open(f'{sys.argv[1]}/screen{k:02}.txt', 'wb').write('\r\n'.join(lines).encode('cp437') + b'\r\n')
PY

reading_of() {
    local auto
    auto=$("$quillset" -q -o - "$1" 2>/dev/null | md5sum)
    for charset in cp437 latin-1 utf-8; do
        [ "$("$quillset" -q --charset=$charset -o - "$1" 2>/dev/null | md5sum)" = "$auto" ] &&
            { echo $charset; return; }
    done
    echo other
}
echo "| files | how many | read by quillset as | uchardet says |"
echo "|---|---|---|---|"
for kind in utf-8 latin-1 cp437; do
    files=("$work/$kind"/*)
    ours=$(for f in "${files[@]}"; do reading_of "$f"; done | sort | uniq -c | sort -rn |
        awk '{printf "%s%s %s", (NR > 1 ? ", " : ""), $2, $1}')
    theirs="not installed"
    if command -v uchardet >/dev/null; then
        theirs=$(for f in "${files[@]}"; do uchardet "$f"; done | sort | uniq -c | sort -rn |
            awk '{printf "%s%s %s", (NR > 1 ? ", " : ""), $2, $1}')
    fi
    echo "| $kind | ${#files[@]} | $ours | $theirs |"
done
