#!/usr/bin/env bash
# quillo FILE opens that book at once, without the menu; F1 then leads to
# the menu of BOOK_DIR, and Escape ends as usual. A FILE that is missing
# ends the program with one line before any window opens.
source "$(dirname "$0")/lib.sh"
e2e_setup books
status=0
"$QUILLO_BIN" books/missing.txt >missing.out 2>missing.err || status=$?
expect_eq 1 "$status" "exit status for a missing FILE"
expect_eq "quillo: books/missing.txt: No such file or directory" "$(cat missing.err)" "the one line"
[ ! -e quillo.cfg ] || e2e_fail "the viewer started for a missing FILE"

start_viewer books/tour.txt
wait_for_text viewer.err "SAVENAME:tour.ind"
first=$(wait_frame)
save_png book-at-once
read -r w _ < <(window_size)
rule=$(rule_row shot.rgb "$w")
[ -n "$rule" ] || e2e_fail "no title bar over the book"
first_body=$(body_hash shot.rgb "$rule" "$w")
grep -aq "^Reading DIR " viewer.err && e2e_fail "the menu came before the book"

key F1
menu=$(wait_menu 1 "$first")
poll grep -qx 9 viewer.out || e2e_fail "the reading loop did not end with a 9 line"
expect_eq "$(ls books | grep -v '^\.' | sort)" "$(menu_names | sort)" "the menu of BOOK_DIR"

# The same book chosen from the menu shows the same page as when named
# (the title bar's page count may have grown meanwhile).
frame=$(open_book tour.txt "$menu")
expect_eq "$first_body" "$(body_hash shot.rgb "$rule" "$w")" "the page from the menu"
key Escape
expect_exit 0 "after Escape"
expect_eq "9 8" "$(tr '\n' ' ' <viewer.out | grep -o '[0-9]\+ [0-9]\+ *$' | xargs)" \
    "closing commands"
echo "PASS"
