#!/usr/bin/env bash
# r in a book turns the screen a quarter turn and lays the book out again:
# the title bar runs down the right edge, and the view goes from page 4 to
# the page of the new layout that holds page 4's first character. The
# index saved when leaving holds the turned geometry. In the menu, r turns
# the list as well.
source "$(dirname "$0")/lib.sh"
e2e_setup books
start_viewer
menu=$(wait_menu)
read -r w h < <(window_size)
frame=$(open_book tour.txt "$menu")
wait_for_file tour.ind
for i in 2 3 4; do
    key Right
    frame=$(wait_frame "$frame")
done
rule=$(rule_row shot.rgb "$w")
place=$(index_page_start tour.ind 4)
key r
frame=$(wait_frame "$frame")
save_png turned
expect_eq "$w $h" "$(window_size)" "window size after r"
# Orientation 1 puts logical (x, y) at physical (599 - y, x): the rule
# under the title bar becomes a column as far from the right edge as the
# row was from the top.
expect_eq $((w - 1 - rule)) "$(rule_column shot.rgb "$w")" "column of the rule"
turned=$(body_hash shot.rgb $((w - 1 - rule)) "$w" left)

# The page of the new layout that holds the place, reached from page 1 by
# a go-to: the same text.
key Home
frame=$(wait_frame "$frame")
go_to_offset "$place" "$(stat -c %s books/tour.txt)"
frame=$(wait_frame "$frame")
expect_eq "$turned" "$(body_hash shot.rgb $((w - 1 - rule)) "$w" left)" "page shown after r"
key Escape
expect_exit 0 "after Escape"
expect_eq "$(index_page_of tour.ind "$place")" "$(index_current_page tour.ind)" \
    "page stored when leaving"
at=$(index_offset tour.ind)
expect_eq "$((h - 24)) $((w - 32))" "$(le32 tour.ind "$at") $(le32 tour.ind $((at + 4)))" \
    "text width and height stored for the turned page"

# The menu turns too; its rows then run along the long side.
start_viewer
menu=$(wait_menu)
key r
menu=$(wait_frame "$menu")
save_png turned-menu
read -r r g b < <(pixel shot.rgb $((w - 1 - 20)) 2 "$w")
[ "$r" -le 235 ] && [ "$r" -ge 200 ] || e2e_fail "no highlight bar in the turned menu ($r $g $b)"
expect_eq "$r $g $b" "$(pixel shot.rgb $((w - 1 - 20)) $((h - 1)) "$w")" "bar along the turned row"
key Escape
expect_exit 0 "after Escape in the turned menu"
echo "PASS"
