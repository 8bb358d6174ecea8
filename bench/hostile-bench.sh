#!/usr/bin/env bash
# Time and peak memory of hostile books, each beside its bound: books made
# at run time by quillo-hostile-books (a word of 400 KB, 10 MB and 20 MB in
# a paragraph and in pre, 60 MB of paragraphs never closed, an EPUB linking
# 1,000 style sheets of 20,000 rules each, 20,000 universal rules against
# 50,000 elements with ids, 30 MB of text and comments after </html>) and
# an ordinary 10 MB HTML book beside them, each converted by
# `quillo-book unpack` as a whole process under /usr/bin/time.
#
# Bounds: peak memory at most 5 times the book's largest document plus 5
# times its text plus 16 MB (the whole process's resident set); time at
# most twice what the ordinary book's rate gives for the markup the
# conversion reads (for the rules against ids: twice the time of the same
# elements without the rules), and under 2 s for a 20 MB word. A 20 MB
# word is longer than the most a page index addresses: its book is refused
# ("the book has no text"), which is its expected outcome.
#
#   bench/hostile-bench.sh [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
        *) echo "bench/hostile-bench.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -x /usr/bin/time ] || { echo "bench/hostile-bench.sh: /usr/bin/time is not installed" >&2; exit 1; }
for tool in quillo-book quillo-hostile-books; do
    [ -x "$build/$tool" ] || { echo "bench/hostile-bench.sh: no $build/$tool" >&2; exit 1; }
done
book=$(cd "$build" && pwd)/quillo-book
work=$(mktemp -d "${TMPDIR:-/tmp}/quillo-hostile-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/quillo-hostile-books" "$work" >"$work/books"

convert() {  # book: "seconds peak-KB text-bytes outcome"
    rm -f "$work/out.txt"
    local outcome=converted
    if ! /usr/bin/time -f '%e %M' -o "$work/time" "$book" unpack "$work/$1" "$work/out.txt" \
        >/dev/null 2>"$work/err"; then
        outcome="refused: $(sed 's/^quillo-book: [^:]*: //' "$work/err" | head -1)"
    fi
    local text=0
    [ -f "$work/out.txt" ] && text=$(stat -c %s "$work/out.txt")
    echo "$(tail -1 "$work/time") $text $outcome"
}

declare -A seconds_of markup_of
echo "| Hostile book | Time s | Bound s | Met | Peak MB | Bound MB | Met | Outcome |"
echo "|---|---|---|---|---|---|---|---|"
while read -r name largest markup reference; do
    read -r seconds kb text outcome < <(convert "$name")
    seconds_of[$name]=$seconds
    markup_of[$name]=$markup
    [ "$reference" != - ] || reference=plain-10mb.html
    awk -v n="$name" -v s="$seconds" -v kb="$kb" -v text="$text" -v largest="$largest" \
        -v markup="$markup" -v rs="${seconds_of[$reference]:-}" -v rm="${markup_of[$reference]:-}" \
        -v o="$outcome" 'BEGIN {
        time = rs == "" || n == "plain-10mb.html" || n == "ids-50000.html" ? "" \
            : 2 * markup * rs / rm + 0.05
        if (n ~ /word-20mb/) time = 2
        memory = (5 * largest + 5 * text) / 1048576 + 16
        met_t = time == "" ? "" : s <= time ? "yes" : "**no**"
        met_m = kb / 1024 <= memory ? "yes" : "**no**"
        printf "| %s | %.2f | %s | %s | %.1f | %.0f | %s | %s |\n", n, s,
            time == "" ? "(a rate)" : sprintf("%.2f", time), met_t, kb / 1024, memory, met_m, o
    }'
done <"$work/books"
