#!/usr/bin/env bash
# The contents view. In a plain text of 30 chapters, c, Down 24 times and
# Enter shows chapter 25's first page, the page "g" shows for it; c then
# Escape, or c twice, leaves the page as it was. An EPUB's own table of
# contents travels in its converted copy and in the book quillo-book packs
# from it, which `info` lists as the EPUB's; End and Enter in its contents
# land on its last chapter's first page.
source "$(dirname "$0")/lib.sh"
e2e_setup bare
mkdir books
awk 'BEGIN { for (c = 1; c <= 30; c++) { printf "\x0b!Chapter %d\n", c
    for (i = 1; i <= 120; i++) printf "Line %d of chapter %d, with a few words more.\n", i, c } }' \
    >books/chapters.txt
start_viewer
frame=$(open_book chapters.txt "$(wait_menu)")
wait_for_file chapters.ind
read -r w h < <(window_size)
mapfile -t chapters < <(index_chapters chapters.ind)
[ "${#chapters[@]}" -eq 30 ] || e2e_fail "expected 30 chapters in the index, got ${#chapters[@]}"
page=${chapters[24]}
# shellcheck disable=SC2046
key g $(echo "$page" | sed 's/./& /g') Return
frame=$(wait_frame "$frame")
rule=$(rule_row shot.rgb "$w")
expected=$(body_hash shot.rgb "$rule" "$w")
key Home
frame=$(wait_frame "$frame")
first=$(body_hash shot.rgb "$rule" "$w")

key c
frame=$(wait_frame "$frame")
save_png contents
[ "$(body_hash shot.rgb "$rule" "$w")" != "$first" ] || e2e_fail "c showed no contents"
key Down Escape
frame=$(wait_frame "$frame")
expect_eq "$first" "$(body_hash shot.rgb "$rule" "$w")" "the page after Escape in the contents"
key c
frame=$(wait_frame "$frame")
key Down c
frame=$(wait_frame "$frame")
expect_eq "$first" "$(body_hash shot.rgb "$rule" "$w")" "the page after c in the contents"
key c
frame=$(wait_frame "$frame")
for ((i = 0; i < 24; i++)); do key Down; done
key Return
frame=$(wait_frame "$frame")
save_png chapter25
expect_eq "$expected" "$(body_hash shot.rgb "$rule" "$w")" "the page the contents went to"
key q
expect_exit 0 "after q"

# An EPUB whose contents name its chapters.
command -v pandoc >/dev/null || e2e_fail "pandoc is missing (run scripts/install-deps)"
for c in 1 2 3 4 5 6; do
    printf '# Part %d\n\n' "$c"
    for i in $(seq 1 40); do printf 'Paragraph %d of part %d, long enough to fill a line or two of the page.\n\n' "$i" "$c"; done
done >parts.md
pandoc --metadata title="Parts" -o books/parts.epub parts.md || e2e_fail "pandoc could not make the EPUB"
"$QUILLO_BUILD/quillo-book" pack books/parts.epub parts.qbk >/dev/null 2>&1 ||
    e2e_fail "quillo-book could not pack the EPUB"
labels() { sed -n '/^contents: /,$p' | sed -n '2,$p' | grep '^  ' | sed 's/ (at [0-9]*)$//'; }
from_epub=$("$QUILLO_BUILD/quillo-book" info books/parts.epub | labels | sed '/^dropped/d')
from_book=$("$QUILLO_BUILD/quillo-book" info parts.qbk | labels)
[ -n "$from_book" ] || e2e_fail "the packed book lists no contents"
expect_eq "$from_epub" "$from_book" "the contents of the packed book"

start_viewer
frame=$(open_book parts.epub "$(wait_menu)")
wait_for_file parts.epub.ind
mapfile -t chapters < <(index_chapters parts.epub.ind)
last=${chapters[$((${#chapters[@]} - 1))]}
# shellcheck disable=SC2046
key g $(echo "$last" | sed 's/./& /g') Return
frame=$(wait_frame "$frame")
expected=$(body_hash shot.rgb "$rule" "$w")
key Home
frame=$(wait_frame "$frame")
key c
frame=$(wait_frame "$frame")
key End Return
frame=$(wait_frame "$frame")
expect_eq "$expected" "$(body_hash shot.rgb "$rule" "$w")" "the EPUB's last chapter from its contents"
key q
expect_exit 0 "after q"
echo "PASS"
