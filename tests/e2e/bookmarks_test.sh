#!/usr/bin/env bash
# A bookmark survives a restart and a size step. On page 300 of a long
# book, b puts a ribbon at the right end of the title bar and keeps the
# page's first character in long.bmk; the page itself is drawn as before.
# After a restart and +, B lists the bookmark and Enter shows the larger
# layout's page that holds that character (the page a go-to of it shows),
# with its ribbon; Escape closes the list and a second Escape quits.
source "$(dirname "$0")/lib.sh"
e2e_setup bare
mkdir books
awk 'BEGIN { for (i = 1; i <= 12000; i++)
    printf "Line %05d of the long book, with a few words more to fill it out.\n", i }' \
    >books/long.txt
length=$(stat -c %s books/long.txt)
start_viewer
frame=$(open_book long.txt "$(wait_menu)")
wait_for_file long.ind
read -r w h < <(window_size)
rule=$(rule_row shot.rgb "$w")
place=$(index_page_start long.ind 300)
[ -n "$place" ] || e2e_fail "no page 300 in the index"
# The pixel the ribbon covers: "ink" or "paper" (within the few steps by
# which a 16-bit screen changes a colour), else its colour.
ribbon() {
    pixel shot.rgb $((w - 2)) 1 "$w" |
        awk '{ s = $1 + $2 + $3; print (s < 30 ? "ink" : s > 735 ? "paper" : $0) }'
}

key g 3 0 0 Return
frame=$(wait_frame "$frame")
page300=$(body_hash shot.rgb "$rule" "$w")
expect_eq paper "$(ribbon)" "the title bar's end before b"
key b
frame=$(wait_frame "$frame")
save_png bookmarked
expect_eq ink "$(ribbon)" "the ribbon after b"
expect_eq "$page300" "$(body_hash shot.rgb "$rule" "$w")" "the page under the ribbon"
key Right
frame=$(wait_frame "$frame")
expect_eq paper "$(ribbon)" "the title bar's end on the next page"
key Home
frame=$(wait_frame "$frame")
key Escape
expect_exit 0 "after Escape"
expect_eq 20 "$(stat -c %s long.bmk)" "size of the bookmark file"
expect_eq "$length" "$(le32 long.bmk 8)" "text length in the bookmark file"
expect_eq "$place" "$(le32 long.bmk 16)" "the bookmark's position"
cp long.bmk kept.bmk

start_viewer
frame=$(open_book long.txt "$(wait_menu)")
key plus
frame=$(wait_frame "$frame")
larger_rule=$(rule_row shot.rgb "$w")
[ "$larger_rule" -gt "$rule" ] || e2e_fail "the title bar did not grow ($rule, then $larger_rule)"
go_to_offset "$place" "$length"
frame=$(wait_frame "$frame")
larger=$(body_hash shot.rgb "$larger_rule" "$w")
expect_eq ink "$(ribbon)" "the ribbon on the larger page holding the bookmark"
key Home
frame=$(wait_frame "$frame")
expect_eq paper "$(ribbon)" "the title bar's end on page 1"
key B
frame=$(wait_frame "$frame")
save_png list
[ "$(body_hash shot.rgb "$larger_rule" "$w")" != "$larger" ] || e2e_fail "B showed no list"
key Return
frame=$(wait_frame "$frame")
save_png reached
expect_eq "$larger" "$(body_hash shot.rgb "$larger_rule" "$w")" \
    "page reached from the list and the larger page holding the bookmark"
expect_eq ink "$(ribbon)" "the ribbon on the page reached"
key B
frame=$(wait_frame "$frame")
key Escape
frame=$(wait_frame "$frame")
expect_eq "$larger" "$(body_hash shot.rgb "$larger_rule" "$w")" "page after Escape in the list"
key Escape
expect_exit 0 "after Escape"
cmp -s kept.bmk long.bmk || e2e_fail "the bookmark file changed without a change of bookmarks"
echo "PASS"
