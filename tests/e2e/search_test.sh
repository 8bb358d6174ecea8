#!/usr/bin/env bash
# Search and go-to on a book made for the purpose: "/" with a phrase and
# Enter shows the page where the first match from the current page on
# begins, with the match on a band and the rest of the page as it was; n
# and N step through the matches (case, runs of blanks, a line end and
# font-switch bytes do not matter) and say so at either end; a phrase that
# is not there says "Not found" and leaves the prompt open; Escape closes
# a prompt without quitting; "g" goes to a page and to a percentage;
# letters beyond ASCII are typed through the keyboard's own mapping and
# found in any case; the page reached is the one stored on Escape.
source "$(dirname "$0")/lib.sh"

# ---- the book: filler paragraphs with the phrase in four spellings, each
# at a recorded byte offset

BOOK=books/find.txt
filler() {
    local i
    for ((i = 0; i < $1; i++)); do
        printf 'The quick brown fox jumps over the lazy dog near the quiet river bank, '
        printf 'then it rests a while under the old oak tree and watches the water run. '
        printf 'Nobody knows where it goes at night, and nobody asks.\n'
    done >>"$BOOK"
}
occurrence() {  # text before the phrase, the phrase's bytes, text after it
    printf '%s' "$1" >>"$BOOK"
    offsets+=("$(stat -c %s "$BOOK")")
    printf "$2" >>"$BOOK"
    printf '%s\n' "$3" >>"$BOOK"
}

# Letters the test keyboard lacks get spare keycodes of their own, so that
# xdotool types them without remapping a key under the viewer's feet.
map_letters() {
    local free i=0 pair
    mapfile -t free < <(xmodmap -pke | awk 'NF == 3 {print $2}')
    for pair in "eacute Eacute" "Greek_lambda Greek_LAMDA" "Greek_omicronaccent Greek_OMICRONaccent" \
                "Greek_gamma Greek_GAMMA" "Greek_omicron Greek_OMICRON" "Greek_sigma Greek_SIGMA" \
                "Greek_finalsmallsigma Greek_SIGMA"; do
        [ "$i" -lt "${#free[@]}" ] || e2e_fail "no spare keycode for $pair"
        xmodmap -e "keycode ${free[i]} = $pair" || e2e_fail "cannot map $pair"
        i=$((i + 1))
    done
}

e2e_setup bare
command -v xmodmap >/dev/null || e2e_fail "xmodmap is missing (run scripts/install-deps)"
map_letters
mkdir books
: >"$BOOK"
offsets=()
filler 8
occurrence "At the door hung a " "golden lantern" " that nobody lit."
filler 40
occurrence "Far away shone a second " "GOLDEN   Lantern" ", brighter still."
filler 40
occurrence "At the end of the road the last " "golden" ""
occurrence "" "lantern" " stood on the line after."
filler 24
occurrence "And in the cellar lay a " 'go\002lden\001 lantern' " in italics."
filler 12
occurrence "Le " "CAFÉ de la gare, ΛΌΓΟΣ" "."
offsets=("${offsets[0]}" "${offsets[1]}" "${offsets[2]}" "${offsets[4]}" "${offsets[5]}")
length=$(stat -c %s "$BOOK")

# Page starts from the saved index (entry 1 on; entry 0 is offset 0).
page_starts() {
    local file=$1 at chapters
    at=$(index_offset "$file")
    chapters=$(le32 "$file" $((at + 24)))
    echo 0
    od -An -tu1 -v -j $((at + 28 + 4 * chapters)) "$file" | tr -s ' ' '\n' | awk 'NF' |
        awk 'NR % 2 == 1 {low = $1; next} $1 == 255 {next} {offset += low + 256 * $1; print offset}'
}
# The page holding a byte offset: the last start at or before it.
page_of() {
    local i page=0
    for ((i = 0; i < ${#starts[@]}; i++)); do
        [ "${starts[i]}" -le "$1" ] && page=$((i + 1))
    done
    echo "$page"
}
title_hash() { head -c $((rule * w * 3)) shot.rgb | md5sum | cut -d' ' -f1; }
# The rows in which two raw shots differ, first and last.
differing_rows() {
    cmp -l "$1" "$2" | awk -v row=$((w * 3)) '{r = int(($1 - 1) / row)} NR == 1 {first = r}
                                             {last = r} END {if (NR) print first, last}'
}
# The longest run of one colour other than the paper's (the colour of the
# page's bottom right pixel) in the rows y0 to y1 (exclusive).
longest_run() {
    local file=$1 y0=$2 y1=$3 paper
    paper=$(pixel "$file" $((w - 1)) $((h - 1)) "$w")
    od -An -tu1 -v -w3 -j $((y0 * w * 3)) -N $(((y1 - y0) * w * 3)) "$file" |
        awk -v w="$w" -v paper="$paper" '{x = (NR - 1) % w; c = $1 " " $2 " " $3
                                          if (x == 0 || c != last) run = 0
                                          last = c; if (c == paper) next
                                          if (++run > best) best = run} END {print best + 0}'
}

start_viewer
menu=$(wait_menu)
frame=$(open_book find.txt "$menu")
wait_for_file find.ind
read -r w h < <(window_size)
rule=$(rule_row shot.rgb "$w")
mapfile -t starts < <(page_starts find.ind)
pages=${#starts[@]}
expect_eq "$pages" "$(index_page_count find.ind)" "pages read from the index"
[ "$pages" -ge 8 ] || e2e_fail "the book has only $pages pages"
for ((i = 0; i < 5; i++)); do match_page[i]=$(page_of "${offsets[i]}"); done
e2e_log "pages $pages, matches on ${match_page[*]}"
[ "${match_page[0]}" -lt "${match_page[1]}" ] && [ "${match_page[1]}" -lt "${match_page[2]}" ] &&
    [ "${match_page[2]}" -lt "${match_page[3]}" ] || e2e_fail "the matches share pages"

# Every page as paging shows it, and its title bar (its total drawn when
# pagination completed).
key Home
frame=$(wait_frame)
plain[1]=$frame
cp shot.rgb plain1.rgb
title[1]=$(title_hash)
for ((i = 2; i <= pages; i++)); do
    key Right
    plain[i]=$(wait_frame "${plain[i - 1]}")
    cp shot.rgb "plain$i.rgb"
    title[i]=$(title_hash)
done
key Home
wait_frame_is "${plain[1]}" "page 1"

expect_page() {  # page, what
    [ "$(title_hash)" = "${title[$1]}" ] || e2e_fail "$2 did not show page $1"
}
# The frame of a page with the match on it: the title bar of that page, the
# page itself changed only in the rows of the match (one line, two for the
# match across a line end), and there on a band.
expect_match_on() {  # page, what
    local first last
    expect_page "$1" "$2"
    read -r first last < <(differing_rows "plain$1.rgb" shot.rgb) ||
        e2e_fail "$2: the page shows no mark"
    [ "$first" -gt "$rule" ] && [ $((last - first)) -lt 60 ] ||
        e2e_fail "$2: rows $first to $last changed, not the lines of the match"
    [ "$(longest_run shot.rgb "$first" $((last + 1)))" -ge 20 ] ||
        e2e_fail "$2: no band under the match (rows $first to $last)"
}

# Escape in a prompt closes it; the viewer goes on.
key slash
opened=$(wait_frame "${plain[1]}")
save_png search-prompt
xdotool type "lantern"
typed=$(wait_frame "$opened")
key Escape
wait_frame_is "${plain[1]}" "page 1 after Escape in the prompt"
viewer_running || e2e_fail "Escape in the prompt quit the viewer"

# Not found: the prompt says so and stays open; typing goes on in it.
key slash
opened=$(wait_frame "${plain[1]}")
xdotool type "silver lantern"
typed=$(wait_frame "$opened")
key Return
notfound=$(wait_frame "$typed")
save_png not-found
expect_page 1 "a phrase that is not there"
key BackSpace
wait_frame "$notfound" >/dev/null
key Escape
wait_frame_is "${plain[1]}" "page 1 after Escape from Not found"

# The first match from page 1, then n through the others, and past the last.
key slash
opened=$(wait_frame "${plain[1]}")
xdotool type "Golden Lantern"
typed=$(wait_frame "$opened")
key Return
frame=$(wait_frame "$typed")
save_png first-match
expect_match_on "${match_page[0]}" "the search"
for i in 1 2 3; do
    key n
    frame=$(wait_frame "$frame")
    expect_match_on "${match_page[i]}" "n to match $((i + 1))"
done
save_png last-match
key n
frame=$(wait_frame "$frame")
expect_page "${match_page[3]}" "n after the last match"
save_png no-further-match
key N
frame=$(wait_frame "$frame")
expect_match_on "${match_page[2]}" "N"

# A search starts at the current page's first byte.
key End
frame=$(wait_frame "$frame")
key Home
frame=$(wait_frame "$frame")
for ((i = 1; i < match_page[1]; i++)); do key Right; done
wait_frame_is "${plain[match_page[1]]}" "page ${match_page[1]}"
key slash
opened=$(wait_frame "$frame")
xdotool type "golden lantern"
typed=$(wait_frame "$opened")
key Return
frame=$(wait_frame "$typed")
expect_match_on "${match_page[1]}" "a search from page ${match_page[1]}"

# Go to a page, and to percentages of the text.
goto() {  # text, expected page
    key g
    opened=$(wait_frame "$frame")
    xdotool type "$1"
    typed=$(wait_frame "$opened")
    key Return
    frame=$(wait_frame "$typed")
    expect_page "$2" "g $1"
}
goto 3 3
goto 100% "$pages"
goto 0% 1
goto 50% "$(page_of $((length * 50 / 100)))"
goto 999 "$pages"

# Beyond ASCII: Latin-1 and Greek in other cases, the final sigma for Σ.
search() {  # phrase, expected page
    key slash
    opened=$(wait_frame "$frame")
    xdotool type "$1"
    typed=$(wait_frame "$opened")
    key Return
    frame=$(wait_frame "$typed")
    expect_match_on "$2" "a search for $1"
}
key Home
frame=$(wait_frame "$frame")
search "café de" "${match_page[4]}"
save_png latin-1
key Home
frame=$(wait_frame "$frame")
search "λόγος" "${match_page[4]}"
save_png greek

goto 2 2
save_png goto-page-2

key Escape
expect_exit 0 "after Escape"
expect_eq 8 "$(tail -n 1 viewer.out)" "closing command"
expect_eq 2 "$(index_current_page find.ind)" "page stored on Escape"
