#!/usr/bin/env bash
# F1 in a book prints "9" and returns to a fresh menu: the directory is
# listed again, a file added meanwhile appears, and the first entry is
# highlighted whatever was chosen before. q in the menu ends the program.
source "$(dirname "$0")/lib.sh"
e2e_setup books
start_viewer
menu=$(wait_menu)
read -r w _ < <(window_size)
frame=$(open_book "$(menu_names | tail -n 1)" "$menu")  # the last entry
printf 'Added while reading.\n' >books/added.txt
key F1
menu=$(wait_menu 2 "$frame")
save_png menu-again
poll grep -qx 9 viewer.out || e2e_fail "the reading loop did not end with a 9 line"
grep -qxF '>>added.txt' viewer.err || e2e_fail "the added file was not listed"
expect_eq 4 "$(menu_names | wc -l)" "names in the second menu"
read -r r g b < <(pixel shot.rgb 2 20 "$w")
[ "$r" -le 235 ] && [ "$r" -ge 200 ] || e2e_fail "the first row is not highlighted ($r $g $b)"
for row in 1 2 3; do
    read -r r g b < <(pixel shot.rgb 2 $((20 + 10 * row)) "$w")
    [ "$r" -ge 248 ] || e2e_fail "row $row is highlighted too ($r $g $b)"
    [ -n "$(ink_extent shot.rgb $((16 + 10 * row)) $((26 + 10 * row)) "$w")" ] ||
        e2e_fail "row $row has no name"
done
key q
expect_exit 0 "after q in the menu"
echo "PASS"
