#!/usr/bin/env bash
# Start-up of the viewer on a book seen before, as a whole process beside
# MuPDF's viewer on the same EPUB with its accelerator file: the time from
# process start to the first page on screen, and the peak resident memory.
# Two EPUBs are made at run time: a Bible of the King James shape (66 books,
# 1,189 chapters of numbered verses, 4.5 MB of text) and a 5 MB manual (a
# text of sections, code, lists and tables, and incompressible figures).
# Each viewer opens each book once to prepare it (our cache and page index,
# MuPDF's accelerator file) and quits; then both open it the given number of
# times, alternately, under one 24-bit Xvfb screen, and the medians are
# printed beside each other as rows of the benchmark table, with met / not met.
#
# Method, the same for both: bench/first_frame.cpp (quillo-first-frame)
# starts the process and reads a column of the screen through every line of
# either window (64 pixels wide, 700 high: one request of the X server a
# millisecond) until it has not changed for 800 ms; the figure is the first
# moment it showed what it settled on. Peak memory is the process's VmHWM
# then. MuPDF is skipped, with a note, when it is not installed.
#
#   bench/startup.sh [--build DIR] [--repetitions N] [--keep DIR]
#
# --build DIR       build directory holding quillo, quillo-first-frame and
#                   demo/fonts (default: build)
# --repetitions N   measured openings of each book by each viewer (default 5)
# --keep DIR        make the books and the viewers' files in DIR and keep them
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
repetitions=5
keep=
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --repetitions) repetitions=$2; shift 2 ;;
        --keep) keep=$2; shift 2 ;;
        -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
        *) echo "bench/startup.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
for tool in Xvfb xdotool xdpyinfo zip convert; do
    command -v "$tool" >/dev/null || { echo "bench/startup.sh: $tool is missing" >&2; exit 1; }
done
build=$(cd "$build" && pwd)
for file in quillo quillo-first-frame demo/fonts; do
    [ -e "$build/$file" ] || { echo "bench/startup.sh: no $file in $build" >&2; exit 1; }
done
mupdf=/usr/lib/mupdf/mupdf-x11  # the viewer itself, not Debian's wrapper script
[ -x "$mupdf" ] || mupdf=""

if [ -n "$keep" ]; then
    rm -rf "$keep" && mkdir -p "$keep"
    work=$(cd "$keep" && pwd)
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/quillo-startup-XXXXXX")
fi
xvfb="" viewer=""
cleanup() {
    [ -n "$viewer" ] && kill -KILL "$viewer" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT

# The books: XHTML chapters zipped by hand, with no title page, so that the
# first page of either viewer is text from top to bottom --------------------
write_epub() {  # name title: chapters are $work/$name/ch*.xhtml, figures fig*.png
    local name=$1 title=$2 dir=$work/$1 item spine f
    mkdir -p "$dir/META-INF"
    printf 'application/epub+zip' >"$dir/mimetype"
    cat >"$dir/META-INF/container.xml" <<'EOF'
<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles><rootfile full-path="content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>
EOF
    item="" spine=""
    for f in $(cd "$dir" && ls ch*.xhtml | sort); do
        item+="<item id=\"${f%.xhtml}\" href=\"$f\" media-type=\"application/xhtml+xml\"/>"$'\n'
        spine+="<itemref idref=\"${f%.xhtml}\"/>"$'\n'
    done
    for f in $(cd "$dir" && ls fig*.png 2>/dev/null); do
        item+="<item id=\"${f%.png}\" href=\"$f\" media-type=\"image/png\"/>"$'\n'
    done
    cat >"$dir/content.opf" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="id">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>$title</dc:title>
<dc:language>en</dc:language><dc:identifier id="id">quillo-bench-$name</dc:identifier></metadata>
<manifest>
$item</manifest>
<spine>
$spine</spine>
</package>
EOF
    (cd "$dir" && shopt -s nullglob && zip -q -X -0 "$work/$name.epub" mimetype &&
        zip -q -X -r -9 "$work/$name.epub" META-INF content.opf ch*.xhtml fig*.png)
}

make_bible() {  # 66 books, 1,189 chapters, one file a book
    mkdir -p "$work/bible"
    awk -v dir="$work/bible" 'BEGIN {
        srand(1611)
        n = split("and the of that to in he shall unto for i his a they be is him not them it " \
                  "with all thou thy was which my me said but ye their have will lord god son " \
                  "israel king people house day land man children hand upon came before earth " \
                  "heaven go out men come there from when this these so also were then had hath " \
                  "made into against saying behold", w, " ")
        left = 1189
        for (b = 1; b <= 66; b++) {
            chapters = b == 19 ? 150 : b == 66 ? left : 1 + int(rand() * 30)
            if (chapters > left - (66 - b)) chapters = left - (66 - b)
            left -= chapters
            file = sprintf("%s/ch%02d.xhtml", dir, b)
            printf "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">" \
                   "<head><title>Book %d</title></head><body>\n", b > file
            printf "<h1>The Book of %s %d</h1>\n", w[int(rand() * n) + 1], b > file
            for (c = 1; c <= chapters; c++) {
                printf "<h2>Chapter %d</h2>\n", c > file
                verses = 10 + int(rand() * 32)
                for (v = 1; v <= verses; v++) {
                    line = "<p><b>" v "</b> " toupper(substr(w[int(rand() * n) + 1], 1, 1)) "nd"
                    words = 14 + int(rand() * 28)
                    for (k = 0; k < words; k++)
                        line = line " " w[int(rand() * n) + 1] (rand() < 0.08 ? "," : "")
                    print line ".</p>" > file
                }
            }
            print "</body></html>" > file
            close(file)
        }
    }'
    write_epub bible "The Holy Bible"
}

make_manual() {  # 40 chapters of sections, code, lists and tables; 10 figures
    mkdir -p "$work/manual"
    awk -v dir="$work/manual" 'BEGIN {
        srand(1984)
        n = split("the a to of and is in for with that on by this be are as it from or an " \
                  "option value file command buffer window mode setting returns default " \
                  "error page index server client request configure table column module " \
                  "function argument system process memory device network", w, " ")
        for (c = 1; c <= 40; c++) {
            file = sprintf("%s/ch%02d.xhtml", dir, c)
            printf "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">" \
                   "<head><title>Chapter %d</title></head><body>\n<h1>%d. The %s %s</h1>\n",
                   c, c, w[int(rand() * 20) + 21], w[int(rand() * 20) + 21] > file
            for (s = 1; s <= 12; s++) {
                printf "<h2>%d.%d %s</h2>\n", c, s, w[int(rand() * 20) + 21] > file
                for (p = 0; p < 5; p++) {
                    line = "<p>The"
                    for (k = 0; k < 40 + int(rand() * 60); k++) {
                        word = w[int(rand() * n) + 1]
                        line = line " " (rand() < 0.05 ? "<code>" word "</code>" : word)
                    }
                    print line ".</p>" > file
                    if (rand() < 0.3) {
                        print "<pre>" > file
                        for (k = 0; k < 6; k++)
                            printf "  %s --%s=%d\n", w[int(rand() * 20) + 21], w[int(rand() * 20) + 21],
                                   int(rand() * 4096) > file
                        print "</pre>" > file
                    }
                    if (rand() < 0.2) {
                        print "<ul>" > file
                        for (k = 0; k < 4; k++) printf "<li>%s %s</li>\n", w[int(rand() * n) + 1],
                                                       w[int(rand() * n) + 1] > file
                        print "</ul>" > file
                    }
                }
                print "<table>" > file
                for (k = 0; k < 5; k++) printf "<tr><td>%s</td><td>%d</td><td>%s</td></tr>\n",
                    w[int(rand() * 20) + 21], int(rand() * 1000), w[int(rand() * n) + 1] > file
                print "</table>" > file
            }
            if (c % 4 == 2) printf "<p><img src=\"fig%02d.png\" alt=\"Figure\"/></p>\n", c > file
            print "</body></html>" > file
            close(file)
        }
    }'
    local c
    for c in 02 06 10 14 18 22 26 30 34 38; do
        convert -seed "1$c" -size 420x320 xc:white +noise Random -depth 8 "$work/manual/fig$c.png"
    done
    write_epub manual "The Operator's Manual"
}

make_bible
make_manual

# A display of our own ----------------------------------------------------------
for ((attempt = 0; attempt < 20; attempt++)); do
    n=$((200 + RANDOM % 800))
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -br -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    for ((i = 0; i < 100; i++)); do
        xdpyinfo -display ":$n" >/dev/null 2>&1 && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.05
    done
    if kill -0 "$xvfb" 2>/dev/null && xdpyinfo -display ":$n" >/dev/null 2>&1; then break; fi
    xvfb=""
done
[ -n "$xvfb" ] || { echo "bench/startup.sh: Xvfb could not start" >&2; exit 1; }
export DISPLAY=":$n" SDL_VIDEODRIVER=x11

wait_for() {  # command...: up to 60 s
    local i
    for ((i = 0; i < 1200; i++)); do "$@" && return 0; sleep 0.05; done
    echo "bench/startup.sh: timed out waiting for $*" >&2
    exit 1
}
window() { xdotool search --name "$1" 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window "$1")" ]; }
quit_with() {  # window-name key: the viewer ends as a user ends it
    local win
    win=$(window "$1")
    xdotool windowfocus --sync "$win" key "$2" 2>/dev/null || xdotool key --window "$win" "$2"
    wait "$viewer" || true
    viewer=""
}

# Preparing: our converted copy and page index; MuPDF's accelerator file.
mkdir -p "$work/quillo" "$work/mupdf/accel"
cp -r "$build/demo/fonts" "$work/quillo/fonts"
for book in bible manual; do
    cp "$work/$book.epub" "$work/quillo/"
    cp "$work/$book.epub" "$work/mupdf/"
    (cd "$work/quillo" && exec "$build/quillo" "$book.epub" >/dev/null 2>&1) &
    viewer=$!
    wait_for test -s "$work/quillo/$book.ind"
    wait_for has_window "Quillo"
    quit_with "Quillo" Escape
    if [ -n "$mupdf" ]; then
        (cd "$work/mupdf" && TEMP="$work/mupdf/accel" exec "$mupdf" "$book.epub" >/dev/null 2>&1) &
        viewer=$!
        wait_for has_window "$book.epub"
        sleep 1
        quit_with "$book.epub" q
        ls "$work/mupdf/accel/"*"$book.epub.accel" >/dev/null 2>&1 ||
            echo "bench/startup.sh: MuPDF wrote no accelerator file for $book.epub" >&2
    fi
done

watch() {  # dir command...: "ms kB" of one opening
    (cd "$1" && shift && TEMP="$work/mupdf/accel" "$build/quillo-first-frame" \
        --region 80,0,64,700 --settle 800 -- "$@") |
        sed -n 's/^first_frame_ms=\([0-9.]*\) peak_rss_kb=\([0-9]*\).*/\1 \2/p'
}
median() { sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)] }'; }

echo "| Start-up, a book seen before (medians of $repetitions) | Quillo | Target | Met | Anchor | Ratio |"
echo "|---|---|---|---|---|---|"
for book in bible manual; do
    : >"$work/q.$book" && : >"$work/m.$book"
    for ((r = 0; r < repetitions; r++)); do
        watch "$work/quillo" "$build/quillo" "$book.epub" >>"$work/q.$book"
        [ -n "$mupdf" ] && watch "$work/mupdf" "$mupdf" "$book.epub" >>"$work/m.$book"
    done
    qMs=$(awk '{ print $1 }' "$work/q.$book" | median)
    qKb=$(awk '{ print $2 }' "$work/q.$book" | median)
    mMs=$(awk '{ print $1 }' "$work/m.$book" | median)
    mKb=$(awk '{ print $2 }' "$work/m.$book" | median)
    label=$([ "$book" = bible ] && echo "the Bible EPUB ($(stat -c %s "$work/bible.epub") bytes)" ||
        echo "the manual EPUB ($(stat -c %s "$work/manual.epub") bytes)")
    if [ -z "$qMs" ]; then
        echo "| first page of $label | not measured | | | | |"
        continue
    fi
    if [ -z "$mMs" ]; then
        echo "| first page of $label | $qMs ms, $qKb kB | ≤ MuPDF's | (MuPDF is not installed: no anchor) | | |"
        continue
    fi
    awk -v what="$label" -v qMs="$qMs" -v mMs="$mMs" -v qKb="$qKb" -v mKb="$mKb" 'BEGIN {
        met = qMs <= mMs ? "yes" : "**no**"
        printf "| time to the first page of %s, from process start | %.1f ms | ≤ MuPDF | %s | mupdf-x11 with its accelerator %.1f ms | %.2f × MuPDF |\n",
            what, qMs, met, mMs, qMs / mMs
        met = qKb <= mKb ? "yes" : "**no**"
        printf "| peak resident memory, %s | %.1f MB | ≤ MuPDF | %s | mupdf-x11 %.1f MB | %.2f × MuPDF |\n",
            what, qKb / 1024, met, mKb / 1024, qKb / mKb
    }'
done
