#!/usr/bin/env bash
# Reading a book: page 1 with the title bar and its rule; idle pagination
# writes the index into the working directory; Right, Left, End, Home,
# Down and Up show the pages they should (each compared with the frame
# reached by paging there one Right at a time); Escape prints "8" and
# saves the index again with the page shown last.
source "$(dirname "$0")/lib.sh"
e2e_setup books
start_viewer
menu=$(wait_menu)
first=$(open_book tour.txt "$menu")
save_png page1
read -r w h < <(window_size)
rule=$(rule_row shot.rgb "$w")
[ -n "$rule" ] || e2e_fail "page 1 has no rule under the title bar"
[ -n "$(ink_extent shot.rgb 0 "$rule" "$w")" ] || e2e_fail "the title bar is empty"
[ -n "$(ink_extent shot.rgb $((rule + 1)) "$h" "$w")" ] || e2e_fail "page 1 shows no text"

wait_for_file tour.ind
[ ! -e books/tour.ind ] || e2e_fail "the index was written beside the book"
pages=$(index_page_count tour.ind)
mapfile -t chapters < <(index_chapters tour.ind)
[ "$pages" -ge 5 ] && [ "${#chapters[@]}" -ge 3 ] ||
    e2e_fail "the demo book has $pages pages and ${#chapters[@]} chapters"
expect_eq 1 "$(index_current_page tour.ind)" "page stored by the first save"

# Page 1 again, with the full page count that the title bar shows since
# pagination completed, then every page by Right.
key Home
page[1]=$(wait_frame)
for ((i = 2; i <= pages; i++)); do
    key Right
    page[i]=$(wait_frame "${page[i - 1]}")
done
save_png last-page
for ((i = 1; i < pages; i++)); do
    for ((j = i + 1; j <= pages; j++)); do
        [ "${page[i]}" != "${page[j]}" ] || e2e_fail "pages $i and $j look the same"
    done
done

go() {  # key, expected page, what
    key "$1"
    wait_frame_is "${page[$2]}" "page $2 after $3"
}
go Left $((pages - 1)) "Left from the last page"
go Home 1 "Home"
go End "$pages" "End"
go Home 1 "Home"
go Down "${chapters[0]}" "Down before the first chapter"
go Down "${chapters[1]}" "Down in chapter 1"
go Right $((chapters[1] + 1)) "Right"
go Up "${chapters[1]}" "Up inside chapter 2"
go Up "${chapters[0]}" "Up on the first page of chapter 2"
go Right $((chapters[0] + 1)) "Right after Up on the first page of chapter 1"
go BackSpace "${chapters[0]}" "Backspace"
go space $((chapters[0] + 1)) "Space"
go Down "${chapters[1]}" "Down"

key Escape
expect_exit 0 "after Escape"
expect_eq 8 "$(tail -n 1 viewer.out)" "last line of standard output"
expect_eq "${chapters[1]}" "$(index_current_page tour.ind)" "page stored when leaving"
echo "PASS"
