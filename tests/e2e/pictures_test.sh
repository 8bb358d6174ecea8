#!/usr/bin/env bash
# A picture of an EPUB is drawn in its page: between the paragraph before
# it and the one after it, centred in the text area, its aspect kept, and
# its pixels close to an area-averaged scaling of the picture made here by
# ImageMagick (-scale averages the source pixels each output pixel
# covers). The bound: a mean absolute difference of at most 2% of full
# scale (5 of 255 levels) over the block, about the 16-bit frame's step
# of red and blue (8 levels; green's is 4) that the dither spreads around
# the true colour; the picture drawn here measures under 1%. Turned a
# quarter, and in a narrower window, the picture follows the page.
source "$(dirname "$0")/lib.sh"
e2e_setup bare
command -v zip >/dev/null || e2e_fail "zip is missing (run scripts/install-deps)"
mkdir -p books epub/META-INF epub/OPS
# 1200 x 600, a gradient from red to blue with a yellow block at the top
# left: every pixel saturated, so the block is found by its colour alone.
convert -size 600x1200 gradient:'#ff0000-#0000ff' -rotate 90 \
    -fill yellow -draw "rectangle 0,0 299,149" epub/OPS/wide.png ||
    e2e_fail "ImageMagick could not draw the picture"
printf 'application/epub+zip' >epub/mimetype
cat >epub/META-INF/container.xml <<'XML'
<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles><rootfile full-path="OPS/book.opf" media-type="application/oebps-package+xml"/></rootfiles></container>
XML
cat >epub/OPS/book.opf <<'XML'
<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Wide</dc:title></metadata>
<manifest><item id="t" href="text.xhtml" media-type="application/xhtml+xml"/>
<item id="p" href="wide.png" media-type="image/png"/></manifest><spine><itemref idref="t"/></spine></package>
XML
cat >epub/OPS/text.xhtml <<'XML'
<html xmlns="http://www.w3.org/1999/xhtml"><body><p>The harbour before the picture.</p>
<p><img src="wide.png" alt="a wide gradient"/></p><p>The harbour after it.</p></body></html>
XML
(cd epub && zip -qX0 ../books/wide.epub mimetype && zip -qX9r ../books/wide.epub META-INF OPS) ||
    e2e_fail "zip could not make the EPUB"

# The box of saturated pixels of a raw shot of width w: "left top right bottom".
picture_box() {
    od -An -tu1 -v -w3 "$1" |
        awk -v w="$2" '{ hi = $1; lo = $1; if ($2 > hi) hi = $2; if ($3 > hi) hi = $3;
                         if ($2 < lo) lo = $2; if ($3 < lo) lo = $3;
                         if (hi - lo > 80) { x = (NR - 1) % w; y = int((NR - 1) / w);
                             if (n++ == 0) { l = x; r = x; t = y; b = y }
                             if (x < l) l = x; if (x > r) r = x; if (y < t) t = y; if (y > b) b = y } }
                       END { if (n) print l, t, r, b }'
}

# The mean absolute difference, 0 to 1, between the shot's box and the
# picture scaled to the box's size by ImageMagick.
box_error() {
    local left=$1 top=$2 bw=$3 bh=$4 w=$5 h=$6 rotate=${7:-0}
    convert -size "${w}x${h}" -depth 8 rgb:shot.rgb -crop "${bw}x${bh}+${left}+${top}" +repage \
        -rotate "$rotate" shown.png
    read -r sw sh < <(identify -format '%w %h' shown.png)
    convert epub/OPS/wide.png -scale "${sw}x${sh}!" expected.png
    # compare answers 1 when the pictures differ at all, as they do by the dither.
    { compare -metric MAE shown.png expected.png null: 2>&1 || true; } | sed 's/.*(\(.*\))/\1/'
}

start_viewer books/wide.epub
wait_for_text viewer.err "SAVENAME:wide.epub.ind"
frame=$(wait_frame)
read -r w h < <(window_size)
save_png picture
box=$(picture_box shot.rgb "$w")
[ -n "$box" ] || e2e_fail "no picture on the page"
read -r left top right bottom <<<"$box"
bw=$((right - left + 1))
bh=$((bottom - top + 1))
e2e_log "picture at $left,$top, $bw x $bh"
# Centred: as far from the left edge as from the right, within a pixel.
margin=$((w - 1 - right - left))
[ "${margin#-}" -le 1 ] || e2e_fail "the picture is not centred ($left and $((w - 1 - right)))"
# Fitted to the text's width, twice as wide as high as the picture is.
[ "$bw" -gt $((w / 2)) ] || e2e_fail "the picture is only $bw wide"
[ $((bw - 2 * bh)) -ge -2 ] && [ $((bw - 2 * bh)) -le 2 ] || e2e_fail "aspect lost: $bw x $bh"
# Text above it (below the title bar's rule) and below it.
rule=$(rule_row shot.rgb "$w")
[ -n "$rule" ] || e2e_fail "no title bar"
[ -n "$(ink_extent shot.rgb $((rule + 2)) "$top" "$w")" ] || e2e_fail "no text above the picture"
[ -n "$(ink_extent shot.rgb $((bottom + 1)) "$h" "$w")" ] || e2e_fail "no text below the picture"
error=$(box_error "$left" "$top" "$bw" "$bh" "$w" "$h")
e2e_log "mean absolute difference from the area-averaged scaling: $error"
awk -v e="$error" 'BEGIN { exit !(e <= 0.02) }' || e2e_fail "the picture's pixels differ by $error"

# A quarter turn: the page is laid out again for the turned size, and the
# block, turned with it, is the picture scaled to the new text width.
key r
frame=$(wait_frame "$frame")
save_png turned
box=$(picture_box shot.rgb "$w")
[ -n "$box" ] || e2e_fail "no picture on the turned page"
read -r left top right bottom <<<"$box"
bw=$((right - left + 1))
bh=$((bottom - top + 1))
e2e_log "turned picture at $left,$top, $bw x $bh"
[ $((bh - 2 * bw)) -ge -2 ] && [ $((bh - 2 * bw)) -le 2 ] || e2e_fail "turned aspect lost: $bw x $bh"
margin=$((h - 1 - bottom - top))
[ "${margin#-}" -le 1 ] || e2e_fail "the turned picture is not centred ($top and $((h - 1 - bottom)))"
error=$(box_error "$left" "$top" "$bw" "$bh" "$w" "$h" -90)
e2e_log "turned: mean absolute difference $error"
awk -v e="$error" 'BEGIN { exit !(e <= 0.02) }' || e2e_fail "the turned picture differs by $error"

# Upright again in a narrower window: the block follows the new width.
key r r r
frame=$(wait_frame "$frame")
xdotool windowsize "$WIN" 400 640
resized() { [ "$(window_size)" = "400 640" ]; }
poll resized || e2e_fail "the window never became 400 x 640 (it is $(window_size))"
frame=$(wait_frame "$frame")
save_png resized
box=$(picture_box shot.rgb 400)
[ -n "$box" ] || e2e_fail "no picture after the resize"
read -r left top right bottom <<<"$box"
bw=$((right - left + 1))
bh=$((bottom - top + 1))
e2e_log "resized picture at $left,$top, $bw x $bh"
[ "$bw" -lt 400 ] && [ "$bw" -gt 300 ] || e2e_fail "the picture is $bw wide in a window of 400"
[ $((bw - 2 * bh)) -ge -2 ] && [ $((bw - 2 * bh)) -le 2 ] || e2e_fail "aspect lost: $bw x $bh"
error=$(box_error "$left" "$top" "$bw" "$bh" 400 640)
awk -v e="$error" 'BEGIN { exit !(e <= 0.02) }' || e2e_fail "the resized picture differs by $error"
key Escape
expect_exit 0 "after Escape"
echo "PASS"
