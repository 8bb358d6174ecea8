#!/usr/bin/env bash
# A window resize lays the book out again for the new size: the width is
# cut to a multiple of 8, the title bar and its rule span the new width,
# and the index saved when leaving holds the new geometry.
source "$(dirname "$0")/lib.sh"
e2e_setup books
start_viewer
menu=$(wait_menu)
frame=$(open_book tour.txt "$menu")
wait_for_file tour.ind
xdotool windowsize "$WIN" 703 640
resized() { [ "$(window_size)" = "696 640" ]; }
poll resized || e2e_fail "the window never became 696 x 640 (it is $(window_size))"
frame=$(wait_frame "$frame")
save_png resized
rule=$(rule_row shot.rgb 696)
[ -n "$rule" ] || e2e_fail "no rule across the new width"
[ -n "$(ink_extent shot.rgb $((rule + 1)) 640 696)" ] || e2e_fail "no text after the resize"
read -r _ last < <(ink_extent shot.rgb 0 "$rule" 696)
[ "$last" -gt 640 ] || e2e_fail "the right part of the title bar did not move ($last)"
key End
frame=$(wait_frame "$frame")
key Escape
expect_exit 0 "after Escape"
at=$(index_offset tour.ind)
expect_eq "$((696 - 24)) $((640 - 32))" "$(le32 tour.ind "$at") $(le32 tour.ind $((at + 4)))" \
    "text width and height stored after the resize"
expect_eq "$(index_page_count tour.ind)" "$(index_current_page tour.ind)" "End went to the last page"
echo "PASS"
