#!/usr/bin/env bash
# The fonts are mapped, not copied: a font file cut short while the viewer
# runs loses the pages past its new end. The next page drawn ends the
# program with one line and status 1, not a bare "Bus error".
source "$(dirname "$0")/lib.sh"
e2e_setup books
start_viewer books/tour.txt
wait_for_text viewer.err "SAVENAME:tour.ind"
wait_frame >/dev/null
for font in fonts/*.font; do : >"$font"; done
key Right
expect_exit 1 "after the fonts were cut short"
expect_eq "quillo: a font file was cut short while in use" "$(tail -n 1 viewer.err)" "the last line"
echo "PASS"
