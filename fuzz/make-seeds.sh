#!/bin/bash
# Regenerates the seed corpora in fuzz/corpus/ from the project's own
# writers and tools, plus Debian's txt2pdbdoc:
#   quillo-fuzz-seeds  the fuzz fonts' index files (SaveIndex), settings
#                      written by the store, fonts from the font writer,
#                      PalmDoc and container books from the book writers, and
#                      a small damaged file for every kind of damage
#   quillo-font        fonts compiled from the Liberation faces
#   quillo-book        PalmDoc databases and a container book
#   txt2pdbdoc         PalmDoc databases of an independent encoder
# Files the fuzzers found and a merge kept (named by their SHA-1) are left
# alone. The index seeds depend on the fuzz fonts and geometries in
# fuzz_support.cpp: run this again after changing them.
#
#   fuzz/make-seeds.sh [BUILD_DIR]      (default: build)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
CORPUS="$ROOT/fuzz/corpus"
FACES=/usr/share/fonts/truetype/liberation2

cmake -S "$ROOT" -B "$BUILD" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target quillo-fuzz-seeds quillo-font quillo-book >/dev/null

# Files named by a SHA-1 (40 hex digits) are minimised campaign inputs
# merged in by hand (fuzz/README.md); they stay.
find "$CORPUS" -type f -regextype posix-extended ! -regex '.*/[0-9a-f]{40}' -delete 2>/dev/null || true
"$BUILD/fuzz/quillo-fuzz-seeds" "$ROOT/fuzz" 2>/dev/null

font() { "$BUILD/quillo-font" "$@" >/dev/null 2>&1; }
font --size 9 --ranges ascii "$FACES/LiberationSans-Regular.ttf" "$CORPUS/font/compiled-sans9.font"
font --size 7 --fixed "$FACES/LiberationMono-Regular.ttf" "$CORPUS/font/compiled-mono7-fixed.font"
font --size 8 --bold --ranges U+00E9,0x2010-0x2027,greek \
    "$FACES/LiberationSerif-Regular.ttf" "$CORPUS/font/compiled-serif8-bold-runs.font"
font --size 8 --packed --ranges U+3041-U+3096,U+4E00-U+4E3F \
    /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$CORPUS/font/compiled-cjk8-packed.font"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample="$CORPUS/layout/sample.txt"
for i in $(seq 1 160); do
    echo "Line $i of a longer book, so that its text needs three PalmDoc records and lines cross them."
done >"$work/long.txt"
printf 'Caf\xc3\xa9 \xe2\x80\x94 text with bytes above 127 \xc3\xa9\xc3\xa9\xc3\xa9\n' >>"$work/long.txt"

book() { "$BUILD/quillo-book" "$@" >/dev/null 2>&1; }
book pack --title "Seed" "$sample" "$CORPUS/palmtext/book-tool-compressed.pdb"
book pack --stored "$sample" "$CORPUS/palmtext/book-tool-stored.pdb"
book pack "$work/long.txt" "$CORPUS/palmtext/book-tool-long.pdb"
book pack --title "Seed container" "$sample" "$CORPUS/book/book-tool.book"

txt2pdbdoc -b "Seed" "$sample" "$CORPUS/palmtext/txt2pdbdoc-compressed.pdb" >/dev/null
txt2pdbdoc -b -c "Seed" "$sample" "$CORPUS/palmtext/txt2pdbdoc-stored.pdb" >/dev/null
txt2pdbdoc "Seed" "$work/long.txt" "$CORPUS/palmtext/txt2pdbdoc-long.pdb" >/dev/null

echo "$(find "$CORPUS" -type f | wc -l) seed files, $(du -sb "$CORPUS" | cut -f1) bytes in $CORPUS"
