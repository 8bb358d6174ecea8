#!/usr/bin/env bash
# First start in a working directory without quillo.cfg: every setting is
# written back, the compiled fonts load, the book directory is listed on
# standard error and the menu shows its names, the first one highlighted.
# Escape in the menu ends the program with status 0.
source "$(dirname "$0")/lib.sh"
e2e_setup books
start_viewer
menu=$(wait_menu)
save_png menu

keys="FONT_DIR BOOK_DIR FONT0_NORM FONT0_ITAL FONT0_BOLD FONT0_FIXED FONT1_NORM FONT1_ITAL
      FONT1_BOLD FONT1_FIXED FONT2_NORM FONT2_ITAL FONT2_BOLD FONT2_FIXED ALIGN MARGIN_LEFT
      MARGIN_RIGHT MARGIN_TOP MARGIN_BOTTOM LINESPACE ROTATION TITLEBAR FONT_FGCOL FONT_BGCOL"
for k in $keys; do
    [ "$(grep -c "^$k=" quillo.cfg)" = 1 ] || e2e_fail "quillo.cfg does not hold $k once"
done
expect_eq 24 "$(wc -l <quillo.cfg)" "lines in quillo.cfg"
grep -qx 'BOOK_DIR=books/' quillo.cfg || e2e_fail "BOOK_DIR is not the default"

for name in . .. tour.txt tour.pdb tour.qbk; do
    grep -qxF ">>$name" viewer.err || e2e_fail "entry $name was not reported"
done
if grep -a "Could not load font" viewer.err; then e2e_fail "a compiled font did not load"; fi
expect_eq 3 "$(menu_names | wc -l)" "names in the menu"

read -r w h < <(window_size)
expect_eq "600 680" "$w $h" "window size"
# Rows of 10 pixels from y = 16, text from x = 16; the first row on the
# grey bar, which runs across the whole width.
read -r r g b < <(pixel shot.rgb 2 20 "$w")
[ "$r" = "$g" ] && [ "$g" = "$b" ] && [ "$r" -ge 200 ] && [ "$r" -le 235 ] ||
    e2e_fail "no grey highlight bar on the first row ($r $g $b)"
expect_eq "$r $g $b" "$(pixel shot.rgb $((w - 1)) 25 "$w")" "bar at the right edge"
for y in 10 27 45; do
    read -r r g b < <(pixel shot.rgb 2 "$y" "$w")
    [ "$r" -ge 248 ] || e2e_fail "row $y is not white ($r $g $b)"
done
for row in 0 1 2; do
    y=$((16 + 10 * row))
    read -r first _ < <(ink_extent shot.rgb "$y" $((y + 10)) "$w") ||
        e2e_fail "row $row has no text"
    expect_eq 16 "$first" "first text column of row $row"
done
[ -z "$(ink_extent shot.rgb 46 "$h" "$w")" ] || e2e_fail "ink below the three rows"

key Escape
expect_exit 0 "after Escape in the menu"
if grep -qx '[0-9]' viewer.out; then e2e_fail "a command number was printed without a book"; fi
echo "PASS"
