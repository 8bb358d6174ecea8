#!/usr/bin/env bash
# Reopening a book: it opens on the page shown when it was last left, with
# the whole page count known at once. The PalmDoc and the container copy
# of the same text share the one index file and show the same page.
source "$(dirname "$0")/lib.sh"
e2e_setup books
start_viewer
menu=$(wait_menu)
frame=$(open_book tour.txt "$menu")
wait_for_file tour.ind
key Home
frame=$(wait_frame)  # page 1 with the full page count, drawn when pagination completed
for i in 2 3 4; do
    key Right
    frame=$(wait_frame "$frame")
done
page4=$frame
read -r w _ < <(window_size)
rule=$(rule_row shot.rgb "$w")
body4=$(body_hash shot.rgb "$rule" "$w")
key q
expect_exit 0 "after q"
expect_eq 4 "$(index_current_page tour.ind)" "page stored when leaving"

start_viewer
menu=$(wait_menu)
frame=$(open_book tour.txt "$menu")
save_png resumed
expect_eq "$page4" "$frame" "frame of the reopened book (page 4 of the full count)"

key F1
menu=$(wait_menu 2 "$frame")
frame=$(open_book tour.pdb "$menu")
expect_eq "$page4" "$frame" "frame of the PalmDoc copy (same title, the stem)"
key F1
menu=$(wait_menu 3 "$frame")
frame=$(open_book tour.qbk "$menu")
save_png container
expect_eq "$body4" "$(body_hash shot.rgb "$rule" "$w")" "page 4 of the container copy"
[ "$frame" != "$page4" ] || e2e_fail "the container book does not show its own title"
expect_eq 3 "$(grep -c '^SAVENAME:tour.ind$' viewer.err)" "index names of the three copies"
key Escape
expect_exit 0 "after Escape"
expect_eq "9 9 8" "$(grep -x '[0-9]' viewer.out | tr '\n' ' ' | sed 's/ $//')" "command numbers"
echo "PASS"
