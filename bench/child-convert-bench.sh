#!/usr/bin/env bash
# What converting in a child process costs the viewer: each book of other
# formats is converted in a child (fork, the budget, the book sent back
# through a pipe) as the reading loop does, and in process, by quillo-bench;
# medians of N runs. The books: the demo EPUB (the cost of a small book,
# all of it fork and wait) and an 8 MB HTML file written at run time (the
# cost of sending a large text through the pipe).
#
#   bench/child-convert-bench.sh [--build DIR] [--repetitions N]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
repetitions=5
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --repetitions) repetitions=$2; shift 2 ;;
        *) echo "bench/child-convert-bench.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -x "$build/quillo-bench" ] || { echo "bench/child-convert-bench.sh: no $build/quillo-bench" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quillo-child-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
awk 'BEGIN { print "<!DOCTYPE html><html><head><title>Big</title></head><body>";
             p = "<p>"; for (i = 0; i < 20; i++) p = p "lantern keeper harbour storm light ";
             p = p "</p>"; for (n = 0; n < 8000000; n += length(p) + 1) print p;
             print "</body></html>" }' >"$work/big.html"

measure() {  # book: "inprocess_us child_us"
    "$build/quillo-bench" --quillo_child_convert="$1" --quillo_runs="$repetitions" 2>/dev/null |
        awk '{ print $2, $4 }'
}
read -r small_in small_child < <(measure demo/samples/harbour.epub)
read -r large_in large_child < <(measure "$work/big.html")
echo
echo "| Conversion in a child process | Quillo | Target | Met | Anchor | Ratio |"
echo "|---|---|---|---|---|---|"
awk -v si="$small_in" -v sc="$small_child" -v li="$large_in" -v lc="$large_child" 'BEGIN {
    printf "| the demo EPUB (4 KB) | %.1f ms | at most 10 ms more than in process | %s | in process %.1f ms | %+.1f ms |\n",
        sc / 1000, sc - si <= 10000 ? "met" : "not met", si / 1000, (sc - si) / 1000
    printf "| an 8 MB HTML file | %.0f ms | at most 1.5 × in process | %s | in process %.0f ms | %.2f × |\n",
        lc / 1000, lc <= 1.5 * li ? "met" : "not met", li / 1000, lc / li
}'
echo "Reproduce: bench/child-convert-bench.sh --build $build --repetitions $repetitions"
