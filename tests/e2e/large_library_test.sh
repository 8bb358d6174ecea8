#!/usr/bin/env bash
# A books/ of 300 files: every one is listed, Down reaches the last entry
# and Right opens it.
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
# 299 presses in batches that SDL's event queue of 128 events (a key
# down and a key up each) holds while the menu redraws.
frame=$menu
for ((left = 299; left > 0; left -= 30)); do
    xdotool key --repeat $((left < 30 ? left : 30)) Down
    frame=$(wait_frame "$frame")
done
read -r w _ < <(window_size)
# 66 rows fit the upright screen: the last entry sits on the bar in row 65.
read -r r g b < <(pixel shot.rgb 2 $((16 + 10 * 65 + 5)) "$w")
[ "$r" -le 235 ] && [ "$r" -ge 200 ] || e2e_fail "the last row is not highlighted ($r $g $b)"
save_png last-entry
key Right
wait_for_text viewer.err "SAVENAME:${last%.txt}.ind"
wait_for_file "${last%.txt}.ind"
wait_frame "$frame" >/dev/null
save_png opened
key q
expect_exit 0 "after q in the book"
echo "PASS"
