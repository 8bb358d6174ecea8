#!/usr/bin/env bash
# The installed viewer with a library directory of one's own: cmake
# --install puts the viewer, the tools, the fonts, the sample books and the
# manual pages under a prefix; a quillo.cfg naming the installed fonts
# (FONT_DIR) and a book directory (BOOK_DIR, ending in "/") is all a
# library needs.
source "$(dirname "$0")/lib.sh"
e2e_setup bare
prefix=$WORK/prefix
cmake --install "$QUILLO_BUILD" --prefix "$prefix" >install.log 2>&1 ||
    e2e_fail "cmake --install failed: $(tail -n 3 install.log)"
for file in bin/quillo bin/quillo-font bin/quillo-book share/quillo/books/tour.txt \
    share/quillo/books/tour.pdb share/quillo/books/tour.qbk; do
    [ -s "$prefix/$file" ] || e2e_fail "$file was not installed"
done
# The fonts of every text size, today's default ten among them.
expect_eq "$(ls "$QUILLO_BUILD"/demo/fonts/*.font | wc -l)" \
    "$(ls "$prefix"/share/quillo/fonts/*.font | wc -l)" "installed fonts"
for font in arial14 arial14i arial14b arial18 arial18i arial18b arial24 arial24i arial24b cour14; do
    cmp -s "$QUILLO_BUILD/demo/fonts/$font.font" "$prefix/share/quillo/fonts/$font.font" ||
        e2e_fail "$font.font was not installed"
done
for page in man1/quillo.1 man1/quillo-book.1 man1/quillo-font.1 man5/quillo.cfg.5; do
    expect_eq "$prefix/share/man/$page" "$(man -M "$prefix/share/man" -w "$(basename "${page%.*}")")" \
        "where man finds $(basename "$page")"
done

rm -rf fonts
mkdir -p library/shelf
cp "$prefix/share/quillo/books/tour.pdb" library/shelf/
printf 'FONT_DIR=%s\nBOOK_DIR=shelf/\n' "$prefix/share/quillo/fonts" >library/quillo.cfg
cd library || e2e_fail "no library directory"
QUILLO_BIN=$prefix/bin/quillo  # the installed viewer from here on
start_viewer
menu=$(wait_menu)
expect_eq "tour.pdb" "$(menu_names)" "the library's menu"
if grep -a "Could not load font" viewer.err; then e2e_fail "an installed font did not load"; fi
grep -qx "FONT_DIR=$prefix/share/quillo/fonts" quillo.cfg || e2e_fail "FONT_DIR was not kept"
frame=$(open_book tour.pdb "$menu")
key q
expect_exit 0 "after q"
expect_eq 8 "$(tail -n 1 viewer.out)" "last line of standard output"
echo "PASS"
