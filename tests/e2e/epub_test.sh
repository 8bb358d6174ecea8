#!/usr/bin/env bash
# An EPUB in books/, made with pandoc from a small Markdown source of our
# own, opens from the menu like the viewer's own kinds, with the book's
# title in the title bar. It is converted once: reopening finds the copy
# in cache/ of the working directory, and its page index is named after
# the source's whole name (lantern.epub -> lantern.epub.ind). quillo FILE opens it too.
source "$(dirname "$0")/lib.sh"
e2e_setup books
command -v pandoc >/dev/null || e2e_fail "pandoc is missing (run scripts/install-deps)"
TITLE="The Lantern Keeper"
cat >lantern.md <<'MD'
# The Harbour

The lantern keeper climbed the stairs *every* evening, counting them as
his father had: one hundred and twelve, and a landing where the wind came
in through a crack that nobody ever mended.

# The Storm

When the storm came, the **whole** town watched the light. It did not go
out.
MD
pandoc --metadata title="$TITLE" -o books/lantern.epub lantern.md ||
    e2e_fail "pandoc could not make the EPUB"
# A container book with the same title draws the same title bar.
printf 'Same title, other text.\n' >same.txt
"$QUILLO_BUILD/quillo-book" pack --title "$TITLE" same.txt books/same.qbk >/dev/null 2>&1 ||
    e2e_fail "quillo-book could not pack the reference book"
# The book directory may be read-only: nothing is ever written there.
chmod a-w books
trap 'chmod u+w "$WORK/books" 2>/dev/null; e2e_cleanup' EXIT
listing=$(ls -A books)
printf 'TITLEBAR=%%t\n' >quillo.cfg

start_viewer
menu=$(wait_menu)
read -r w _ < <(window_size)
frame=$(open_book same.qbk "$menu")
rule=$(rule_row shot.rgb "$w")
[ -n "$rule" ] || e2e_fail "no title bar over the reference book"
title_bar() { head -c $((rule * w * 3)) shot.rgb | md5sum | cut -d' ' -f1; }
reference=$(title_bar)

key F1
menu=$(wait_menu 2 "$frame")
frame=$(open_book lantern.epub "$menu")
save_png epub
wait_for_text viewer.err "SAVENAME:lantern.epub.ind"
grep -aq "Cannot open books/lantern.epub" viewer.err && e2e_fail "the EPUB was not converted"
expect_eq "$reference" "$(title_bar)" "the EPUB's title bar against \"$TITLE\""
[ -n "$(ink_extent shot.rgb $((rule + 2)) 600 "$w")" ] || e2e_fail "the EPUB's page is empty"
copies=(cache/lantern.epub~*.qbk)
expect_eq 1 "${#copies[@]}" "copies in the cache"
[ -s "${copies[0]}" ] || e2e_fail "no converted copy in cache/"
stamp=$(stat -c '%i %Y' "${copies[0]}")
key Down  # the second chapter: the book's headings became chapter marks
frame=$(wait_frame "$frame")

key F1
menu=$(wait_menu 3 "$frame")
wait_for_file lantern.epub.ind
frame=$(open_book lantern.epub "$menu")
expect_eq "$stamp" "$(stat -c '%i %Y' "${copies[0]}")" "the cached copy, reopened"
expect_eq "$reference" "$(title_bar)" "the title bar, reopened"
key q
expect_exit 0 "after q"
expect_eq "$listing" "$(ls -A books)" "files in books/"

# Named on the command line, the book opens at once from the same copy.
start_viewer books/lantern.epub
wait_for_text viewer.err "SAVENAME:lantern.epub.ind"
wait_frame >/dev/null
expect_eq "$reference" "$(title_bar)" "the title bar of the book named"
expect_eq 1 "$(ls cache | wc -l)" "entries in the cache"
key Escape
expect_exit 0 "after Escape"
chmod u+w books
echo "PASS"
