#!/usr/bin/env bash
# The library view over the demo library: every book, whatever its kind,
# is listed by file name until opened and by its title afterwards; the book
# last read comes first, highlighted, with its page in the page index; a
# word of a title typed after "/" finds its book; a damaged library file is rebuilt with one line and the titles of the books
# read are found again.
source "$(dirname "$0")/lib.sh"
e2e_setup library
printf 'LIBRARY_VIEW=1\n' >quillo.cfg
start_viewer
view=$(wait_menu)
save_png first-view
read -r w _ < <(window_size)
books=$(menu_names)
expect_eq "$(ls books | sort)" "$(echo "$books" | sort)" "the books listed"
listing=1
while read -r book; do
    frame=$(open_book "$book" "$view")
    grep -aq "Cannot open books/$book" viewer.err && e2e_fail "$book could not be opened"
    key F1
    listing=$((listing + 1))
    view=$(wait_menu "$listing" "$frame")
    expect_eq "$book" "$(menu_names | head -n 1)" "the first row after reading $book"
done <<<"$books"
save_png all-read
# Every book has its title now, and no title is a file name with its ending.
expect_eq "$(ls books | wc -l)" "$(tail -n +2 library.db | wc -l)" "books in library.db"
while IFS=$'\t' read -r name opened title author; do
    [ -n "$title" ] || e2e_fail "$name has no title in library.db"
    [ "$title" != "$name" ] || e2e_fail "$name is still listed by its file name"
done < <(tail -n +2 library.db)
# The highlight bar is on the first row, the book last read.
read -r r _ < <(pixel shot.rgb 2 40 "$w")
[ "$r" -lt 248 ] || e2e_fail "the first row is not highlighted ($r)"

# Reading tour.txt to page 5 puts it first, and its index holds page 5.
frame=$(open_book tour.txt "$view")
key Right Right Right Right
frame=$(wait_frame "$frame")
key F1
listing=$((listing + 1))
view=$(wait_menu "$listing" "$frame")
expect_eq tour.txt "$(menu_names | head -n 1)" "the first row after page 5"
expect_eq 5 "$(index_current_page tour.ind)" "the page kept for tour.txt"
# "/" and a word of a title leave that book alone in the view: Enter ends
# the typing, the second Enter opens it.
opened=$(grep -ac "SAVENAME:harbour.epub.ind" viewer.err)
key slash R o o m s Return Return
reopened() { [ "$(grep -ac "SAVENAME:harbour.epub.ind" viewer.err)" -gt "$opened" ]; }
poll reopened || e2e_fail "filtering by \"Rooms\" did not lead to harbour.epub"
frame=$(wait_frame "$view")
key F1
listing=$((listing + 1))
wait_menu "$listing" "$frame" >/dev/null
expect_eq harbour.epub "$(menu_names | head -n 1)" "the first row after the filtered book"
key q
expect_exit 0 "after q in the view"

# A damaged library file: one line, and the books read before are known again.
printf 'QLIB 1 recent\nbroken line\n' >library.db
mv viewer.err first.err
start_viewer
wait_menu >/dev/null
grep -aq "^library.db is damaged" viewer.err || e2e_fail "the damage was not told"
key q
expect_exit 0 "after q in the rebuilt view"
head -n 1 library.db | grep -qx 'QLIB 1 recent' || e2e_fail "the rebuilt file has no header"
expect_eq "$(ls books | wc -l)" "$(tail -n +2 library.db | wc -l)" "books in the rebuilt file"
grep -q $'^harbour.epub\t[1-9][0-9]*\t[^\t]' library.db || e2e_fail "the EPUB's title was not found again"
echo "PASS"
