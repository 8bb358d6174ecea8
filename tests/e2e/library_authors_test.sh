#!/usr/bin/env bash
# The library view's rows over books of every kind: each book read once is
# listed with its title and, where it names one, its author (the converted
# copies' and a container packed from an FB2 alike); reading one to page 5
# and coming back puts it first with "p. 5 of N"; a word of an author typed
# after "/" finds that author's book; a damaged library file is rebuilt with
# the same titles, authors and progress, and no page index, reading place
# or converted copy is lost with it.
source "$(dirname "$0")/lib.sh"
e2e_setup library
fb2() {
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0"><description><title-info><author><first-name>%s</first-name><last-name>%s</last-name></author><book-title>%s</book-title><lang>en</lang></title-info></description><body><section><p>%s</p></section></body></FictionBook>\n' "$@"
}
fb2 Ada Lovelace "Notes on the Engine" "The engine weaves algebraic patterns." >books/notes.fb2
fb2 Mary Shelley "The Modern Prometheus" "It was on a dreary night of November." >modern.fb2
"$QUILLO_BUILD/quillo-book" pack modern.fb2 books/modern.qbk >/dev/null ||
    e2e_fail "quillo-book pack failed"
printf 'LIBRARY_VIEW=1\n' >quillo.cfg
start_viewer
view=$(wait_menu)
books=$(menu_names)
listing=1
while read -r book; do
    frame=$(open_book "$book" "$view")
    key F1
    listing=$((listing + 1))
    view=$(wait_menu "$listing" "$frame")
done <<<"$books"

# The rows of the last listing: name, label, author.
rows() {
    awk '/^Reading DIR / {delete row} /^Row: / {split(substr($0, 6), f, "\t"); row[f[1]] = $0}
         END {for (name in row) print substr(row[name], 6)}' viewer.err
}
row_of() { rows | awk -F'\t' -v n="$1" '$1 == n {print $2 "|" $3}'; }
check_rows() {
    expect_eq "The Harbour Rooms|Quillo Authors" "$(row_of harbour.epub)" "the EPUB's row ($1)"
    expect_eq "Keys of the Reader|Quillo Authors" "$(row_of keys.azw3)" "the AZW3's row ($1)"
    expect_eq "Keys of the Reader|Quillo Authors" "$(row_of keys.mobi)" "the MOBI's row ($1)"
    expect_eq "Verses for a Small Screen|Quillo Authors" "$(row_of verses.fb2)" "the FB2's row ($1)"
    expect_eq "Notes on the Engine|Ada Lovelace" "$(row_of notes.fb2)" "a new FB2's row ($1)"
    expect_eq "Notes from the Ferry|" "$(row_of ferry.html)" "the HTML's row ($1)"
    expect_eq "The Modern Prometheus|Mary Shelley" "$(row_of modern.qbk)" "the packed FB2's row ($1)"
    expect_eq "A Short Tour of Quillo|" "$(row_of tour.qbk)" "the container's row ($1)"
    expect_eq "tour|" "$(row_of tour.pdb)" "the PalmDoc's row ($1)"
    expect_eq "tour|" "$(row_of tour.txt)" "the text's row ($1)"
}
check_rows "after reading each"
save_png authors

# Reading tour.txt to page 5 and coming back: first, with its page.
frame=$(open_book tour.txt "$view")
key Right Right Right Right
frame=$(wait_frame "$frame")
key F1
listing=$((listing + 1))
view=$(wait_menu "$listing" "$frame")
expect_eq tour.txt "$(menu_names | head -n 1)" "the first row after page 5"
pages=$(index_page_count tour.ind)
progress() {
    awk -F'\t' -v n="$1" '/^Reading DIR / {p = ""} $1 == "Progress: " n {p = $2} END {print p}' \
        viewer.err
}
shown() { [ -n "$(progress tour.txt)" ]; }
poll shown || e2e_fail "no progress was shown for tour.txt"
expect_eq "p. 5 of $pages" "$(progress tour.txt)" "the progress of tour.txt"
save_png progress

# A word of an author, typed after "/", leaves that author's book alone:
# Enter ends the typing, the second Enter opens it.
opened=$(grep -ac "SAVENAME:notes.fb2.ind" viewer.err)
key slash l o v e l a c e Return Return
reopened() { [ "$(grep -ac "SAVENAME:notes.fb2.ind" viewer.err)" -gt "$opened" ]; }
poll reopened || e2e_fail "filtering by \"lovelace\" did not lead to notes.fb2"
frame=$(wait_frame "$view")
key F1
listing=$((listing + 1))
wait_menu "$listing" "$frame" >/dev/null
key q
expect_exit 0 "after q in the view"

# A damaged library file is rebuilt from what lies beside the books: the
# same rows and progress, and nothing else is touched.
kept() { md5sum ./*.ind ./*.pos cache/* 2>/dev/null | sort; }
before=$(kept)
[ -n "$(ls ./*.pos 2>/dev/null)" ] || e2e_fail "no reading place was kept"
head -c 40 /dev/urandom >library.db
mv viewer.err first.err
start_viewer
wait_menu >/dev/null
grep -aq "^library.db is damaged" viewer.err || e2e_fail "the damage was not told"
check_rows "rebuilt"
poll shown || e2e_fail "no progress was shown for tour.txt after the rebuild"
expect_eq "p. 5 of $pages" "$(progress tour.txt)" "the progress of tour.txt, rebuilt"
key q
expect_exit 0 "after q in the rebuilt view"
expect_eq "$before" "$(kept)" "the page indexes, places and copies"
echo "PASS"
