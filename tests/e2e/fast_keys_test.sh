#!/usr/bin/env bash
# Keys faster than frames are all answered: 299 Downs 5 ms apart in a menu
# of 300 books reach the last one, which Right opens; in a long book 150
# Page Downs then 20 keypad Page Ups (its 9 without Num Lock) 5 ms apart
# end on page 131, which Escape stores.
source "$(dirname "$0")/lib.sh"
e2e_setup bare
mkdir books
for ((i = 1; i <= 300; i++)); do
    printf 'Book number %d of a large library.\n' "$i" >"books/book$i.txt"
done
start_viewer
menu=$(wait_menu)
expect_eq 300 "$(menu_names | wc -l)" "names in the menu"
last=$(menu_names | tail -n 1)
xdotool key --delay 0 --repeat 299 --repeat-delay 5 Down
frame=$(wait_frame "$menu")
key Right
wait_for_text viewer.err "SAVENAME:${last%.txt}.ind"
wait_for_file "${last%.txt}.ind"
key Escape
expect_exit 0 "after Escape in the last book"

rm books/*
awk 'BEGIN { for (i = 1; i <= 12000; i++)
    printf "Line %05d of the long book, with a few words more to fill it out.\n", i }' \
    >books/long.txt
start_viewer
frame=$(open_book long.txt "$(wait_menu)")
wait_for_file long.ind
[ "$(index_page_count long.ind)" -gt 150 ] || e2e_fail "the long book is too short"
xdotool key --delay 0 --repeat 150 --repeat-delay 5 Next
xdotool key --delay 0 --repeat 20 --repeat-delay 5 KP_Prior
frame=$(wait_frame "$frame")
key Escape
expect_exit 0 "after Escape"
expect_eq 131 "$(index_current_page long.ind)" "page stored after the keys"
echo "PASS"
