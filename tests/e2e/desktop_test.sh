#!/usr/bin/env bash
# The installed desktop entry: valid for desktop-file-validate, claiming the
# book types, and its command, run from a fresh home directory, opens the
# file it is given with the installed fonts, keeping quillo.cfg, the page
# index and the converted copy in $XDG_DATA_HOME/quillo; nothing is
# written into the home directory itself or beside the book.
source "$(dirname "$0")/lib.sh"
e2e_setup bare
command -v desktop-file-validate >/dev/null ||
    e2e_fail "desktop-file-validate is missing (run scripts/install-deps)"
prefix=$WORK/prefix
cmake --install "$QUILLO_BUILD" --prefix "$prefix" >install.log 2>&1 ||
    e2e_fail "cmake --install failed: $(tail -n 3 install.log)"
entry=$prefix/share/applications/quillo.desktop
[ -s "$entry" ] || e2e_fail "no desktop entry was installed"
desktop-file-validate "$entry" >validate.log 2>&1 ||
    e2e_fail "the desktop entry is not valid: $(cat validate.log)"
[ ! -s validate.log ] || e2e_fail "desktop-file-validate warns: $(cat validate.log)"
mime=$(sed -n 's/^MimeType=//p' "$entry")
for type in application/epub+zip application/x-fictionbook+xml application/x-mobipocket-ebook \
    application/vnd.amazon.mobi8-ebook text/plain application/vnd.palm; do
    [[ ";$mime" == *";$type;"* ]] || e2e_fail "the entry does not claim $type"
done

# The books, in a directory nobody may write to.
rm -rf fonts
mkdir shelf
cp "$prefix/share/quillo/books/tour.pdb" shelf/
printf '# Harbour\n\nThe lantern keeper climbed the stairs.\n' >lantern.md
pandoc --metadata title="The Lantern Keeper" -o shelf/lantern.epub lantern.md ||
    e2e_fail "pandoc could not make the EPUB"
chmod a-w shelf
trap 'chmod u+w "$WORK/shelf" 2>/dev/null; e2e_cleanup' EXIT
shelf=$(ls -A shelf)

# The command exactly as the entry gives it, %f the file; a desktop starts
# it in the home directory.
export HOME=$WORK/home
unset XDG_DATA_HOME
mkdir "$HOME"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
run_entry() {
    local file=$1 words
    read -ra words <<<"${exec_line//%f/$file}"
    QUILLO_BIN=${words[0]}
    cd "$HOME"
    start_viewer "${words[@]:1}"
}
data=$HOME/.local/share/quillo
for book in tour.pdb lantern.epub; do
    run_entry "$WORK/shelf/$book"
    index=${book%.*}.ind                   # the viewer's own kinds: the stem
    [ "$book" = lantern.epub ] && index=$book.ind  # a converted book: its whole name
    wait_for_text viewer.err "SAVENAME:$index"
    wait_frame >/dev/null
    save_png "$book"
    if grep -a "Could not load font" viewer.err; then e2e_fail "an installed font did not load"; fi
    grep -aq "^Reading DIR " viewer.err && e2e_fail "the menu came before $book"
    key F1
    wait_menu >/dev/null
    expect_eq "" "$(menu_names)" "the library's own book directory, empty at first"
    key Escape
    expect_exit 0 "after Escape ($book)"
    mv viewer.out viewer.err "$WORK/"
    cd "$WORK"
done

expect_eq ".local" "$(ls -A "$HOME")" "what the home directory holds"
grep -qx "FONT_DIR=$prefix/share/quillo/fonts/" "$data/quillo.cfg" ||
    e2e_fail "quillo.cfg does not name the installed fonts"
grep -qx "BOOK_DIR=books/" "$data/quillo.cfg" || e2e_fail "quillo.cfg does not name books/"
[ -s "$data/tour.ind" ] || e2e_fail "no page index in the library directory"
[ -s "$data/lantern.epub.ind" ] || e2e_fail "no page index for the EPUB"
ls "$data"/cache/lantern.epub~*.qbk >/dev/null 2>&1 || e2e_fail "no converted copy in the library"
expect_eq "$shelf" "$(ls -A shelf)" "the book directory"
echo "PASS"
