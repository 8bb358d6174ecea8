#!/usr/bin/env bash
# Every book of the demo library, whatever its format, opens from the menu
# and leads back to it with F1; the books of other formats leave one
# converted copy each in cache/.
source "$(dirname "$0")/lib.sh"
e2e_setup library
start_viewer
menu=$(wait_menu)
books=$(menu_names)
[ "$(echo "$books" | wc -l)" -gt 3 ] || e2e_fail "the demo library holds only the viewer's own kinds"
listing=1
while read -r book; do
    frame=$(open_book "$book" "$menu")
    grep -aq "Cannot open books/$book" viewer.err && e2e_fail "$book could not be opened"
    # The viewer's own kinds are indexed by their stem, converted books by
    # their whole name.
    case $book in
    *.txt | *.pdb | *.qbk) index=${book%.*}.ind ;;
    *) index=$book.ind ;;
    esac
    wait_for_text viewer.err "SAVENAME:$index"
    [ -n "$(ink_extent shot.rgb 30 600 "$(window_size | cut -d' ' -f1)")" ] ||
        e2e_fail "$book shows an empty page"
    save_png "$book"
    key F1
    listing=$((listing + 1))
    menu=$(wait_menu "$listing" "$frame")
done <<<"$books"
converted=$(echo "$books" | grep -vc '^tour\.\(txt\|pdb\|qbk\)$')
expect_eq "$converted" "$(ls cache | wc -l)" "copies in the cache"
key q
expect_exit 0 "after q"
echo "PASS"
