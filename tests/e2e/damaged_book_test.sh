#!/usr/bin/env bash
# A book of another format that cannot be read (here an .epub that is no
# ZIP archive) shows one line naming it and the reason until a key, then
# the menu again; the viewer never ends because of it. Escape on that line
# quits as everywhere.
source "$(dirname "$0")/lib.sh"
e2e_setup books
printf 'This is no ZIP archive, whatever its name says.\n' >books/damaged.epub
start_viewer
menu=$(wait_menu)
read -r w _ < <(window_size)
frame=$(open_book damaged.epub "$menu" "Cannot open books/damaged.epub: ")
save_png notice
grep -aq "SAVENAME:" viewer.err && e2e_fail "a book was opened for the damaged file"
[ -n "$(ink_extent shot.rgb 0 8 "$w")" ] || e2e_fail "no notice on the top line"
[ -z "$(ink_extent shot.rgb 12 680 "$w")" ] || e2e_fail "more than one line on the screen"
[ ! -e cache ] || [ -z "$(ls -A cache)" ] || e2e_fail "the cache holds a copy of the damaged file"

key space
menu=$(wait_menu 2 "$frame")
viewer_running || e2e_fail "the viewer ended after the notice"
frame=$(open_book damaged.epub "$menu" "Cannot open books/damaged.epub: ")
expect_eq 2 "$(grep -ac 'Cannot open books/damaged.epub: ' viewer.err)" "notices"
key Escape
expect_exit 0 "after Escape on the notice"
expect_eq "" "$(grep -ax "[0-9]*" viewer.out)" "closing commands of a reading loop"
echo "PASS"
