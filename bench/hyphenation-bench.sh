#!/usr/bin/env bash
# The cost of hyphenation in a conversion: quillo-book pack of real books
# of different languages with break points (the default) and with
# --no-hyphenation, whole processes taken in turn, median wall time; the target is at
# most 1.5 times the time without. The books are calibre's quick-start
# guides in /usr/share/calibre/quick_start when they are there (a missing
# one is said and skipped). A second table: the stretch of their justified
# lines with and without break points (quillo-bench --quillo_stretch); the
# share past twice the natural space should fall by half or more.
#
#   bench/hyphenation-bench.sh [--build DIR] [--repetitions N]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
repetitions=5
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --repetitions) repetitions=$2; shift 2 ;;
        *) echo "hyphenation-bench: unknown argument $1" >&2; exit 2 ;;
    esac
done
book=$(cd "$build" && pwd)/quillo-book
work=$(mktemp -d "${TMPDIR:-/tmp}/quillo-hyphen-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The compiled dictionaries are kept in a cache of the run's own, so the
# first conversion of each language compiles its dictionary (its own
# column) and the runs after it read the compiled form.
export XDG_CACHE_HOME=$work/cache

# Wall time of one run of a command, in microseconds.
run_us() {
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
}

median_ms() {  # microseconds, a line each: their median in ms
    sort -n | awk '{ a[NR] = $1 } END { printf "%.1f\n", a[int((NR + 1) / 2)] / 1000 }'
}

echo "| conversion with hyphenation (quillo-book pack, whole process) | with | without | target | met | ratio | break points | first, compiling |"
echo "|---|---|---|---|---|---|---|---|"
for name in eng deu fra ita swe; do
    src=/usr/share/calibre/quick_start/$name.epub
    if [ ! -f "$src" ]; then
        echo "| $name.epub | not measured (missing) | | ≤ 1.5 × | | | | |"
        continue
    fi
    t0=$(date +%s%N)
    "$book" pack "$src" "$work/with.qbk" >/dev/null 2>&1
    first=$((($(date +%s%N) - t0) / 1000))
    # With and without taken in turn, so that a change in the machine's
    # load falls on both alike.
    withs=() withouts=()
    for ((i = 0; i < repetitions; i++)); do
        withs+=($(run_us "$book" pack "$src" "$work/with.qbk"))
        withouts+=($(run_us "$book" pack --no-hyphenation "$src" "$work/without.qbk"))
    done
    with=$(printf '%s\n' "${withs[@]}" | median_ms)
    without=$(printf '%s\n' "${withouts[@]}" | median_ms)
    "$book" unpack "$work/with.qbk" "$work/with.txt" >/dev/null 2>&1
    points=$(tr -cd '\037' <"$work/with.txt" | wc -c)
    awk -v n="$name" -v w="$with" -v o="$without" -v p="$points" -v f="$first" 'BEGIN {
        r = w / o
        printf "| %s.epub | %.1f ms | %.1f ms | ≤ 1.5 × | %s | %.2f × | %d | %.1f ms |\n",
            n, w, o, r <= 1.5 ? "yes" : "**no**", r, p, f / 1000 }'
done

# The stretch of justified lines, with and without break points: every page
# drawn once at the viewer's default geometry (quillo-bench --quillo_stretch).
bench=$(cd "$build" && pwd)/quillo-bench
echo
echo "| justified lines whose word spaces pass twice the natural space | with | without | target | met | mean stretch with / without |"
echo "|---|---|---|---|---|---|"
for name in eng deu fra ita swe; do
    src=/usr/share/calibre/quick_start/$name.epub
    if [ ! -f "$src" ]; then
        echo "| $name.epub | not measured (missing) | | falls by half or more | | |"
        continue
    fi
    "$book" pack "$src" "$work/with.qbk" >/dev/null 2>&1
    "$book" pack --no-hyphenation "$src" "$work/without.qbk" >/dev/null 2>&1
    with=$("$bench" --quillo_stretch="$work/with.qbk")
    without=$("$bench" --quillo_stretch="$work/without.qbk")
    awk -v n="$name" -v w="$with" -v o="$without" 'BEGIN {
        split(w, a, " "); split(o, b, " ")
        sw = a[6] / a[4]; so = b[6] / b[4]
        printf "| %s.epub | %.1f %% (%d of %d) | %.1f %% (%d of %d) | falls by half or more | %s | %.2f / %.2f |\n",
            n, 100 * sw, a[6], a[4], 100 * so, b[6], b[4], sw <= so / 2 ? "yes" : "**no**", a[8], b[8] }'
done
