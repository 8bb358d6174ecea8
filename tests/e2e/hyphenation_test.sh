#!/usr/bin/env bash
# A justified English EPUB of our own, of long words and no hyphen of its
# own (no "-", dash or other bar), shows lines that end in a hyphen where
# the patterns break a word: on its first page an isolated short bar (the
# hyphen: a run of ink one or two rows high, nothing above or below it,
# nothing right of it) ends some line at the right margin. The same book
# converted with HYPHENATE=0 shows no such bar, so the bar cannot come from
# the letters themselves.
source "$(dirname "$0")/lib.sh"
e2e_setup books
command -v pandoc >/dev/null || e2e_fail "pandoc is missing (run scripts/install-deps)"
[ -f /usr/share/hyphen/hyph_en_US.dic ] || e2e_skip "no English patterns (hyphen-en-us)"
{
    echo "# Considerations"
    echo
    for i in 1 2 3; do
        echo "Extraordinary international communication demonstrates considerable"
        echo "responsibility throughout representative organisations, notwithstanding"
        echo "unquestionably characteristic administrative incomprehensibility and"
        echo "institutional misunderstandings concerning environmental sustainability."
        echo
    done
} >words.md
grep -q '[-–—_=~]' words.md && e2e_fail "the fixture holds a bar of its own"
pandoc --metadata title=Considerations --metadata lang=en-US -o books/words.epub words.md ||
    e2e_fail "pandoc could not make the EPUB"

# Bars at a line's end on the page in shot.rgb, below row `rule`: "x0-x1,y"
# a line for each. Ink is anything darker than mid grey.
line_end_bars() {
    local rule=$1 w=$2
    od -An -tu1 -v -w3 "$WORK/shot.rgb" |
        awk -v w="$w" -v top=$((rule + 3)) '
        { x = (NR - 1) % w; y = int((NR - 1) / w)
          if (y >= top && $1 + $2 + $3 < 384) { ink[x, y] = 1; if (x > right) right = x; if (y > bottom) bottom = y } }
        function inked(x0, x1, y0, y1,   x, y) {
            for (y = y0; y <= y1; y++) for (x = x0; x <= x1; x++) if ((x, y) in ink) return 1
            return 0 }
        END {
            for (y = top; y <= bottom; y++) {
                x = right
                while (x >= right - 12 && !((x, y) in ink)) x--
                if (x < right - 2) continue                 # the row ends short of the margin
                x1 = x; while ((x - 1, y) in ink) x--; x0 = x
                if (x1 - x0 < 2 || x1 - x0 > 8) continue    # no bar of a hyphen width
                y1 = y; if (inked(x0, x1, y + 1, y + 1)) y1 = y + 1
                if (inked(x0 - 1, x1 + 1, y - 4, y - 1)) continue   # something above it
                if (inked(x0 - 1, x1 + 1, y1 + 1, y1 + 4)) continue # something below it
                if (inked(x1 + 1, x1 + 6, y - 4, y1 + 4)) continue  # something right of it
                if (inked(x0 - 3, x0 - 1, y - 4, y1 + 4) == 0) continue  # alone, not after a word
                print x0 "-" x1 "," y
                y = y1
            }
        }'
}

# Opens the book with the given quillo.cfg and prints the bars of its first page.
bars_with() {
    printf '%s' "$1" >quillo.cfg
    rm -rf cache words.epub.ind
    start_viewer
    local menu rule w
    menu=$(wait_menu)
    read -r w _ < <(window_size)
    open_book words.epub "$menu" >/dev/null
    save_png "$2"
    grep -aq "Cannot open books/words.epub" viewer.err && e2e_fail "the EPUB was not converted"
    rule=$(rule_row shot.rgb "$w")
    [ -n "$rule" ] || e2e_fail "no title bar over the book"
    [ -n "$(ink_extent shot.rgb $((rule + 2)) 600 "$w")" ] || e2e_fail "the book's page is empty"
    line_end_bars "$rule" "$w"
    key q
    expect_exit 0 "after q"
}

with=$(bars_with "" hyphenated)
copy=$(ls cache/words.epub~*.qbk 2>/dev/null | head -1)
[ -n "$copy" ] || e2e_fail "no converted copy in cache/"
"$QUILLO_BUILD/quillo-book" unpack "$copy" text.txt >/dev/null 2>&1 ||
    e2e_fail "quillo-book could not unpack the converted copy"
[ "$(tr -cd '\037' <text.txt | wc -c)" -gt 0 ] || e2e_fail "the converted copy holds no break point"
without=$(bars_with "HYPHENATE=0
" plain)
copy=$(ls cache/words.epub~*.qbk 2>/dev/null | head -1)
"$QUILLO_BUILD/quillo-book" unpack "$copy" plain.txt >/dev/null 2>&1 ||
    e2e_fail "quillo-book could not unpack the copy converted without hyphenation"
expect_eq 0 "$(tr -cd '\037' <plain.txt | wc -c)" "break points with HYPHENATE=0"
expect_eq "" "$without" "hyphens at line ends with HYPHENATE=0"
[ -n "$with" ] || e2e_fail "no line of the justified page ends in a hyphen"
echo "line ends in a hyphen at: $(echo $with)"
echo "PASS"
