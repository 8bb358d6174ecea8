#!/usr/bin/env bash
# Conversion speed and memory of the importer, as whole processes: a book of
# about 1,200 chapters is written as Markdown at run time (an English-like
# text with italics and bold inline and by class, code, quotations, lists
# and a table of contents), made into a 2.6 MB EPUB 3 by pandoc, and
# converted by `quillo-book unpack` (the text exactly as the viewer reads
# it) and `quillo-book pack` (a container book). Each time is the median of
# N runs, beside calibre's `ebook-convert book.epub book.txt` when it is
# installed. Peak memory is the largest resident set under /usr/bin/time:
# that of the conversion is the whole process's less that of the same
# process converting nothing (`quillo-book --version`), beside the size of
# the text the conversion produces. The first opening of the EPUB in the
# reader (conversion into an empty cache, first page drawn) and its
# reopening from the cache are timed in process by quillo-bench, beside
# the opening of the container book the conversion made. With calibre
# installed, the book is also made into MOBI and AZW3 by ebook-convert and
# the peak memory of converting each is measured the same way.
#
#   bench/import-bench.sh [--build DIR] [--repetitions N] [--chapters N] [--keep DIR]
#
# --build DIR       build directory holding quillo-book (default: build)
# --repetitions N   runs of every conversion (default 5; calibre's at most 3)
# --chapters N      chapters of the book (default 1200)
# --keep DIR        write the book and its conversions into DIR and keep them
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
repetitions=5
chapters=1200
keep=
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --repetitions) repetitions=$2; shift 2 ;;
        --chapters) chapters=$2; shift 2 ;;
        --keep) keep=$2; shift 2 ;;
        -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
        *) echo "bench/import-bench.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
command -v pandoc >/dev/null || { echo "bench/import-bench.sh: pandoc is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench/import-bench.sh: /usr/bin/time is not installed" >&2; exit 1; }
[ -x "$build/quillo-book" ] || { echo "bench/import-bench.sh: no $build/quillo-book" >&2; exit 1; }
book=$(cd "$build" && pwd)/quillo-book

if [ -n "$keep" ]; then
    mkdir -p "$keep"
    work=$(cd "$keep" && pwd)
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/quillo-import-bench-XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi

# The book ---------------------------------------------------------------------
# A fixed seed, so every run converts the same bytes.
awk -v chapters="$chapters" 'BEGIN {
    srand(1979)
    n = split("the of and a to in was he it that his with had for she as at on her but " \
              "not you be by which from they this were all one have we there an or so said " \
              "light harbour keeper lamp winter morning island stone water evening letter " \
              "window station weather northern cottage ledger signal current fog tide " \
              "slowly carefully against between towards without beneath quietly " \
              "remembered carried listened wondered answered gathered returned followed " \
              "café naïve façade – “quite” ’twas", words, " ")
    print "---\ntitle: The Keeper of the Northern Light\nauthor: Quillo Benchmarks\nlang: en\n---\n"
    for (c = 1; c <= chapters; c++) {
        printf "# Chapter %d: The %s %s\n\n", c, words[int(rand() * 20) + 40], words[int(rand() * 20) + 40]
        paragraphs = 5 + int(rand() * 6)
        for (p = 0; p < paragraphs; p++) {
            kind = rand()
            if (kind < 0.06) {
                for (i = 0; i < 3; i++) printf "- %s %s %s\n", words[int(rand() * n) + 1], words[int(rand() * n) + 1], words[int(rand() * n) + 1]
                print ""
                continue
            }
            line = kind < 0.14 ? "> " : ""
            length_ = 44 + int(rand() * 94)
            for (w = 0; w < length_; w++) {
                word = words[int(rand() * n) + 1]
                style = rand()
                if (style < 0.02) word = "*" word "*"
                else if (style < 0.03) word = "**" word "**"
                else if (style < 0.035) word = "`" word "`"
                else if (style < 0.045) word = "[" word "]{.it}"
                line = line (w == 0 ? toupper(substr(word, 1, 1)) substr(word, 2) : word) (w == length_ - 1 ? "." : rand() < 0.08 ? ", " : " ")
            }
            print line "\n"
        }
    }
}' >"$work/book.md"
printf '.it { font-style: italic }\n' >"$work/book.css"
pandoc -f markdown -t epub3 --toc --css "$work/book.css" -o "$work/book.epub" "$work/book.md"

# Timing and memory ------------------------------------------------------------
median_us() {  # runs command...: median wall time in microseconds
    local runs=$1
    shift
    if command -v hyperfine >/dev/null; then
        hyperfine --style none --warmup 1 --runs "$runs" --export-csv "$work/hf.csv" \
            "$(printf '%q ' "$@")" >/dev/null 2>&1
        awk -F, 'NR == 2 { printf "%.0f\n", $4 * 1e6 }' "$work/hf.csv"
    else
        local i times=()
        for ((i = 0; i < runs; i++)); do
            local t0 t1
            t0=$(date +%s%N)
            "$@" >/dev/null 2>&1
            t1=$(date +%s%N)
            times+=($(((t1 - t0) / 1000)))
        done
        printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
    fi
}
peak_kb() {  # command...: peak resident kilobytes
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1
    cat "$work/rss"
}

epub_bytes=$(stat -c %s "$work/book.epub")
"$book" unpack "$work/book.epub" "$work/book.quillo.txt"
"$book" pack "$work/book.epub" "$work/book.qbk" >/dev/null
text_bytes=$(stat -c %s "$work/book.quillo.txt")
marks=$(grep -c $'^\x0b\x21' "$work/book.quillo.txt" || true)
unpack_us=$(median_us "$repetitions" "$book" unpack "$work/book.epub" "$work/book.quillo.txt")
pack_us=$(median_us "$repetitions" "$book" pack "$work/book.epub" "$work/book.qbk")
unpack_kb=$(peak_kb "$book" unpack "$work/book.epub" "$work/book.quillo.txt")
pack_kb=$(peak_kb "$book" pack "$work/book.epub" "$work/book.qbk")
# The process without a conversion: what a resident set holds before any book.
base_kb=$(peak_kb "$book" --version)

open_first_us= open_again_us= open_container_us=
if [ -x "$build/quillo-bench" ]; then
    read -r _ open_first_us _ open_again_us _ open_container_us < <(
        "$build/quillo-bench" --quillo_open_import="$work/book.epub" --quillo_runs="$repetitions")
fi

calibre_us=
if command -v ebook-convert >/dev/null; then
    calibre_runs=$((repetitions < 3 ? repetitions : 3))
    calibre_us=$(median_us "$calibre_runs" ebook-convert "$work/book.epub" "$work/book.calibre.txt")
fi

# The table --------------------------------------------------------------------
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "Quillo import benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'): $cpu, $(nproc) cores," \
    "load $(cut -d' ' -f1-3 /proc/loadavg); $type build; medians of $repetitions runs"
echo "Book: $chapters chapters, EPUB $epub_bytes bytes, viewer text $text_bytes bytes, $marks chapter marks"
echo
awk -v unpack="$unpack_us" -v pack="$pack_us" -v calibre="$calibre_us" -v unpackKb="$unpack_kb" \
    -v packKb="$pack_kb" -v baseKb="$base_kb" -v text="$text_bytes" \
    -v openFirst="$open_first_us" -v openAgain="$open_again_us" -v openContainer="$open_container_us" '
function met(ok) { return ok ? "yes" : "**no**" }
function timed(what, us) {
    if (calibre == "")
        printf "| %s | %.1f ms | ≤ 1/30 of ebook-convert | (not installed) | | |\n", what, us / 1000
    else
        printf "| %s | %.1f ms | ≤ 1/30 of ebook-convert (aim 1/100) | %s | ebook-convert %.0f ms | 1/%.0f |\n",
            what, us / 1000, met(us * 30 <= calibre), calibre / 1000, calibre / us
}
function memory(what, kb) {
    # The conversion: what the process holds above the same process that
    # converts nothing (the tool links the viewer core, SDL and its
    # libraries, about 10 MB before any book).
    printf "| peak memory of the conversion, %s | %d kB (%.2f × text) | < 5 × text | %s | text %d kB | |\n",
        what, kb - baseKb, (kb - baseKb) * 1024 / text, met((kb - baseKb) * 1024 < 5 * text), text / 1024
    printf "| peak RSS of the whole process, %s | %d kB (%.2f × text) | | | bare process %d kB | |\n",
        what, kb, kb * 1024 / text, baseKb
}
BEGIN {
    print "| What | Quillo | Target | Met | Anchor | Ratio |"
    print "|---|---|---|---|---|---|"
    timed("EPUB to the viewer text, quillo-book unpack", unpack)
    timed("EPUB to a container book, quillo-book pack", pack)
    memory("quillo-book unpack", unpackKb)
    memory("quillo-book pack", packKb)
    if (openFirst != "") {
        printf "| opening the EPUB the first time, to page 1 drawn | %.1f ms | ≤ 500 ms | %s | | |\n",
            openFirst / 1000, met(openFirst <= 500000)
        # Reopening costs what the container book costs plus finding its
        # copy: a stat and a realpath of the source, the header of the copy
        # read; "as fast" allows those 0.1 ms.
        printf "| opening it again, from the cache | %.2f ms | as fast as the container book (+ 0.1 ms to find the copy) | %s | the container book %.2f ms | %.2f × |\n",
            openAgain / 1000, met(openAgain <= openContainer + 100), openContainer / 1000, openAgain / openContainer
    }
}'
# MOBI and AZW3 memory -----------------------------------------------------------
# The same book made into an old MOBI and an AZW3 (KF8) by calibre's
# ebook-convert, when it is installed, each converted by `quillo-book pack`:
# the conversion's peak (the process's less the bare process's) beside 5
# times the text it gives. Rows of the table above.
mobi_memory_rows() {
    command -v ebook-convert >/dev/null || {
        echo "| peak memory of the conversion, MOBI and AZW3 | (ebook-convert not installed) | ≤ 5 × text | | | |"
        return
    }
    local kind kb text
    for kind in mobi azw3; do
        ebook-convert "$work/book.epub" "$work/book.$kind" >/dev/null 2>&1
        "$book" unpack "$work/book.$kind" "$work/book.$kind.txt"
        text=$(stat -c %s "$work/book.$kind.txt")
        kb=$(peak_kb "$book" pack "$work/book.$kind" "$work/book.$kind.qbk")
        awk -v kind="${kind^^}" -v kb="$kb" -v baseKb="$base_kb" -v text="$text" 'BEGIN {
            ratio = (kb - baseKb) * 1024 / text
            printf "| peak memory of the conversion, %s (quillo-book pack) | %d kB (%.2f × text) | ≤ 5 × text | %s | text %d kB, whole process %d kB | |\n",
                kind, kb - baseKb, ratio, ratio <= 5 ? "yes" : "**no**", text / 1024, kb }'
    done
}
mobi_memory_rows
echo
echo "Reproduce: bench/import-bench.sh --build $build --repetitions $repetitions --chapters $chapters"
