#!/usr/bin/env bash
# A relayout keeps the reading place. On page 500 of a long book, r turns
# the screen and shows the turned layout's page that holds the first
# character of page 500: the very page that a go-to of that character
# shows. Without a key, the title bar's total is the book's once
# pagination is complete. The place is kept beside the index: the next
# start, upright again, opens on the upright page holding the turned
# page's first character (page 499 or 500).
source "$(dirname "$0")/lib.sh"
e2e_setup bare
mkdir books
awk 'BEGIN { for (i = 1; i <= 24000; i++)
    printf "Line %05d of the long book, with a few words more to fill it out.\n", i }' \
    >books/long.txt
length=$(stat -c %s books/long.txt)
start_viewer
menu=$(wait_menu)
frame=$(open_book long.txt "$menu")
wait_for_file long.ind
read -r w h < <(window_size)
rule=$(rule_row shot.rgb "$w")
title() { head -c $(((rule + 1) * w * 3)) shot.rgb | md5sum | cut -d' ' -f1; }

# The total drawn once pagination completed is the one a key draws.
frame=$(wait_frame)
rested=$(title)
key Right
frame=$(wait_frame "$frame")
key Left
frame=$(wait_frame "$frame")
expect_eq "$rested" "$(title)" "title bar at rest and after a key"
pages=$(index_page_count long.ind)
[ "$pages" -gt 500 ] || e2e_fail "the long book has only $pages pages"
place=$(index_page_start long.ind 500)
[ -n "$place" ] || e2e_fail "no page 500 in the index"

key g 5 0 0 Return
frame=$(wait_frame "$frame")
page500=$(body_hash shot.rgb "$rule" "$w")
key Left
frame=$(wait_frame "$frame")
page499=$(body_hash shot.rgb "$rule" "$w")
key Right
frame=$(wait_frame "$frame")
key r
frame=$(wait_frame "$frame")
save_png turned-at-500
turned=$(body_hash shot.rgb $((w - 1 - rule)) "$w" left)
key Home
frame=$(wait_frame "$frame")
[ "$turned" != "$(body_hash shot.rgb $((w - 1 - rule)) "$w" left)" ] ||
    e2e_fail "r on page 500 showed the first page"
go_to_offset "$place" "$length"
frame=$(wait_frame "$frame")
expect_eq "$turned" "$(body_hash shot.rgb $((w - 1 - rule)) "$w" left)" \
    "page shown after r and the turned page holding the place"
key Escape
expect_exit 0 "after Escape"
[ -s long.pos ] || e2e_fail "no place file beside the index"

start_viewer
frame=$(open_book long.txt "$(wait_menu)")
reopened=$(body_hash shot.rgb "$rule" "$w")
[ "$reopened" = "$page500" ] || [ "$reopened" = "$page499" ] ||
    e2e_fail "the next start did not open on page 499 or 500"
key Escape
expect_exit 0 "after Escape"
echo "PASS"
