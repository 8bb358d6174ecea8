#!/usr/bin/env bash
# A Chinese, a Japanese and a Vietnamese page draw their glyphs from the
# fallback fonts: each is shown once with the default chain and once with a
# chain whose only font is missing, where every character that arial14
# lacks is drawn as the missing-glyph box (16 rows: a 7 x 12 outline with
# an empty inside). The boxes found on the second page prove the finder;
# the first page must show none of them, and ink where the first box stood.
source "$(dirname "$0")/lib.sh"
e2e_setup bare
mkdir books
printf '%s\n' "清晨的港口很安静。渡船八点出发，四十分钟后到达对岸。船上有人看书，有人看海。" \
    "中文的字，一个一个地画在屏幕上。" >books/zh.txt
printf '%s\n' "朝の港はとても静かです。フェリーは八時に出て、四十分で向こう岸に着きます。" \
    "ひらがな、カタカナ、漢字。" >books/ja.txt
printf '%s\n' "Buổi sáng ở bến cảng rất yên tĩnh. Chuyến phà khởi hành lúc tám giờ." \
    "Dịch sang Tiếng Việt: Về những người đọc sách." >books/vi.txt

# "boxes dark x y" of the body (rows below `rule`) of a raw shot of width
# w: the number of missing-glyph boxes, the dark pixels, and the top-left
# corner of the first box in reading order ("- -" when there is none).
boxes() {
    local file=$1 rule=$2 w=$3
    tail -c +$(((rule + 1) * w * 3 + 1)) "$file" | od -An -tu1 -v -w3 |
        awk -v w="$w" '
            { i = NR - 1; s = $1 + $2 + $3; d[i] = s < 384; l[i] = s >= 600; dark += d[i] }
            END {
                n = NR; h = int(n / w); count = 0; fx = "-"; fy = "-"
                for (y = 0; y + 11 < h; y++) for (x = 0; x + 6 < w; x++) {
                    at = y * w + x
                    if (!d[at]) continue
                    ok = 1
                    for (k = 0; k < 7 && ok; k++) ok = d[at + k] && d[at + 11 * w + k]
                    for (k = 0; k < 12 && ok; k++) ok = d[at + k * w] && d[at + k * w + 6]
                    for (j = 1; j < 11 && ok; j++) for (k = 1; k < 6 && ok; k++)
                        ok = l[at + j * w + k]
                    if (!ok) continue
                    count++
                    if (fy == "-") { fx = x; fy = y }
                }
                print count, dark, fx, fy
            }'
}

# Dark pixels of the body inside the rectangle x, y (body rows), 7 x 12.
ink_at() {
    local file=$1 rule=$2 w=$3 x0=$4 y0=$5
    tail -c +$(((rule + 1) * w * 3 + 1)) "$file" | od -An -tu1 -v -w3 |
        awk -v w="$w" -v x0="$x0" -v y0="$y0" '
            { i = NR - 1; x = i % w; y = int(i / w)
              if (x >= x0 && x < x0 + 9 && y >= y0 && y < y0 + 12 && $1 + $2 + $3 < 384) n++ }
            END { print n + 0 }'
}

# Shows the book with the chain setting given (empty: the default), keeps
# its shot as NAME.rgb and a PNG, and sets w to the window's width.
show() {
    local book=$1 chain=$2 name=$3
    rm -f quillo.cfg
    if [ -n "$chain" ]; then
        printf 'FONT_DIR=fonts/\nFONT_FALLBACK=%s\n' "$chain" >quillo.cfg
    fi
    start_viewer "books/$book.txt"
    wait_for_text viewer.err "SAVENAME:$book.ind"
    wait_frame >/dev/null
    save_png "$name"
    cp shot.rgb "$name.rgb"
    read -r w _ < <(window_size)
    key Escape
    expect_exit 0 "after $name"
}

for book in zh ja vi; do
    show "$book" "" "$book"
    rule=$(rule_row "$book.rgb" "$w")
    [ -n "$rule" ] || e2e_fail "no title bar over $book"
    show "$book" "fallback/none" "$book-boxes"
    read -r box_count box_dark box_x box_y < <(boxes "$book-boxes.rgb" "$rule" "$w")
    read -r count dark _ _ < <(boxes "$book.rgb" "$rule" "$w")
    e2e_log "$book: $count boxes, $dark dark pixels; with no fallback $box_count boxes at $box_x,$box_y"
    [ "$box_count" -ge 5 ] || e2e_fail "$book: the page without fallbacks shows $box_count boxes"
    expect_eq 0 "$count" "$book: boxes on the page with the fallback fonts"
    [ "$dark" -gt $((box_dark / 2)) ] || e2e_fail "$book: $dark dark pixels against $box_dark"
    [ "$(ink_at "$book.rgb" "$rule" "$w" "$box_x" "$box_y")" -ge 8 ] ||
        e2e_fail "$book: no glyph where the first missing character stands ($box_x, $box_y)"
done
echo "PASS"
