#!/usr/bin/env bash
# Text size and colours at a key. On page 100 of a long book, + lays the
# book out in the next size and shows the page that holds page 100's first
# character (the page a go-to of it shows); - then shows the page of the
# default size holding that page's first character (page 99 or 100). t turns
# the page sepia, then night, the title bar's rule and the menu with it.
# Both choices are kept in quillo.cfg.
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
place=$(index_page_start long.ind 100)
[ -n "$place" ] || e2e_fail "no page 100 in the index"
key g 1 0 0 Return
frame=$(wait_frame "$frame")
rule=$(rule_row shot.rgb "$w")
page100=$(body_hash shot.rgb "$rule" "$w")
key Left
frame=$(wait_frame "$frame")
page99=$(body_hash shot.rgb "$rule" "$w")
key Right
frame=$(wait_frame "$frame")

key plus
frame=$(wait_frame "$frame")
save_png larger
larger_rule=$(rule_row shot.rgb "$w")
[ "$larger_rule" -gt "$rule" ] || e2e_fail "the title bar did not grow ($rule, then $larger_rule)"
larger=$(body_hash shot.rgb "$larger_rule" "$w")
key Home
frame=$(wait_frame "$frame")
go_to_offset "$place" "$length"
frame=$(wait_frame "$frame")
expect_eq "$larger" "$(body_hash shot.rgb "$larger_rule" "$w")" \
    "page shown after + and the larger page holding the place"
key minus
frame=$(wait_frame "$frame")
expect_eq "$rule" "$(rule_row shot.rgb "$w")" "title bar after -"
back=$(body_hash shot.rgb "$rule" "$w")
[ "$back" = "$page100" ] || [ "$back" = "$page99" ] || e2e_fail "- did not come back to page 99 or 100"

# A colour within the few steps by which a 16-bit screen changes it.
near() {  # "r g b" "r g b"
    awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " ")
        for (i = 1; i <= 3; i++) if (x[i] - y[i] > 8 || y[i] - x[i] > 8) exit 1 }'
}
expect_near() {  # x y "r g b" what
    local got
    got=$(pixel shot.rgb "$1" "$2" "$w")
    near "$got" "$3" || e2e_fail "$4: expected about $3, got $got"
}
expect_near $((w - 1)) $((h - 1)) "255 255 255" "paper by day"
key t
frame=$(wait_frame "$frame")
save_png sepia
expect_near $((w - 1)) $((h - 1)) "243 231 207" "sepia paper"
expect_near 0 "$rule" "74 53 32" "sepia rule under the title bar"
key t
frame=$(wait_frame "$frame")
save_png night
expect_near $((w - 1)) $((h - 1)) "20 20 20" "night paper"
expect_near 0 "$rule" "200 200 200" "night rule under the title bar"
key F1
menu=$(wait_menu 2 "$frame")
save_png night-menu
expect_near $((w - 1)) $((h - 1)) "20 20 20" "night paper in the menu"
key Escape
expect_exit 0 "after Escape in the menu"
for setting in FONT0_NORM=arial14 FONT2_BOLD=arial24b FONT_FGCOL=0xC8C8C8 FONT_BGCOL=0x141414; do
    grep -qx "$setting" quillo.cfg || e2e_fail "quillo.cfg does not hold $setting"
done

# The next start opens in the colours kept.
start_viewer
menu=$(wait_menu)
expect_near $((w - 1)) $((h - 1)) "20 20 20" "night paper after a restart"
key Escape
expect_exit 0 "after Escape"
echo "PASS"
