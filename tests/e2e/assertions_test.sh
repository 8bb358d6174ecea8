#!/usr/bin/env bash
# The two assertions a user can meet from the shell: a book that is not Ok
# shows "book->Ok()", and a missing book directory the variant message
# "Coudn't read book directory". Each stays on screen, one line of the
# built-in 5 x 8 font at the top left, until a key that maps to a command,
# and the program then ends with status 0.
source "$(dirname "$0")/lib.sh"

# Ink of the message: rows 0 to 7 only, from column 0 to within the last of
# its 5-pixel cells.
check_message() {
    local text=$1 w h first last
    read -r w h < <(window_size)
    read -r first last < <(ink_extent shot.rgb 0 8 "$w") || e2e_fail "no message on screen"
    expect_eq 0 "$first" "first column of the message"
    local cells=${#text}
    [ "$last" -ge $(((cells - 1) * 5)) ] && [ "$last" -lt $((cells * 5)) ] ||
        e2e_fail "message ink ends at column $last, not in cell $cells of \"$text\""
    [ -z "$(ink_extent shot.rgb 8 "$h" "$w")" ] || e2e_fail "ink below the message line"
}

e2e_setup books
printf 'not a container book' >books/broken.qbk
start_viewer
menu=$(wait_menu)
frame=$(open_book broken.qbk "$menu" "Opening books/broken.qbk")
save_png not-ok
check_message "**ASSERT: 'book->Ok()' failed in .\\src\\main(125)"
viewer_running || e2e_fail "the viewer did not wait for a key"
key space
expect_exit 0 "after the book->Ok() assertion"
if grep -qx '[0-9]' viewer.out; then e2e_fail "the reading loop ran"; fi

rm -rf books
start_viewer
wait_for_text viewer.err "No books/"
frame=$(wait_frame)
save_png no-books
check_message "**ASSERT: 'Coudn't read book directory' in .\\src\\main(401)"
viewer_running || e2e_fail "the viewer did not wait for a key"
key Escape
expect_exit 0 "after the book directory assertion"
[ -s quillo.cfg ] || e2e_fail "no quillo.cfg left behind"
echo "PASS"
