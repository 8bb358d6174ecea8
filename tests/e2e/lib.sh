# Shared helpers of the end-to-end tests: the real viewer in a real X window
# under Xvfb, keys typed with xdotool, screenshots taken with ImageMagick's
# import. Each test runs in a fresh temporary working directory and waits
# for windows, frames and files with bounded polling, never fixed sleeps.
#
# Environment (set by CTest): QUILLO_BIN, the viewer; QUILLO_BUILD, the
# build directory holding demo/fonts and demo/books. Set E2E_KEEP=1 to keep
# the working directory with its screenshots and logs.

set -euo pipefail

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_SKIP=77       # CTest's SKIP_RETURN_CODE for these tests
E2E_TIMEOUT=20    # seconds any single wait may take
WINDOW_NAME="Quillo v1.0"

VIEWER_PID=""
XVFB_PID=""
WIN=""
WORK=""
SHOT_COUNT=0

e2e_log() { echo "e2e: $*" >&2; }

e2e_fail() {
    echo "FAIL: $*" >&2
    if [ -n "$WORK" ]; then
        for log in viewer.out viewer.err; do
            [ -f "$WORK/$log" ] || continue
            echo "---- $log (last lines)" >&2
            grep -av '^FONT\|^offsets at\|^sequences at' "$WORK/$log" | tail -n 20 >&2 || true
        done
        E2E_KEEP=1
        echo "(working directory kept: $WORK)" >&2
    fi
    exit 1
}

# Skipping is allowed only where Xvfb cannot start, and never under CI.
e2e_skip() {
    if [ -n "${CI:-}" ]; then e2e_fail "$* (CI is set, so this test does not skip)"; fi
    echo "SKIP: $*"
    exit "$E2E_SKIP"
}

e2e_cleanup() {
    # A viewer still running here has failed a test: it is killed outright,
    # without the save that SIGTERM would make.
    if [ -n "$VIEWER_PID" ] && kill -0 "$VIEWER_PID" 2>/dev/null; then
        kill -KILL "$VIEWER_PID" 2>/dev/null || true
        wait "$VIEWER_PID" 2>/dev/null || true
    fi
    if [ -n "$XVFB_PID" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    if [ -n "$WORK" ] && [ -z "${E2E_KEEP:-}" ]; then rm -rf "$WORK"; fi
}

# Polls `condition` (a command) every 0.05 s for at most E2E_TIMEOUT
# seconds; false when it never held.
poll() {
    local deadline=$((SECONDS + E2E_TIMEOUT))
    while ! "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# A fresh working directory with the compiled fonts, and optionally the
# sample book in the viewer's own three kinds ("books"), every book of the
# demo library ("library") or nothing else ("bare").
e2e_setup() {
    : "${QUILLO_BIN:?QUILLO_BIN must name the viewer}"
    : "${QUILLO_BUILD:?QUILLO_BUILD must name the build directory}"
    [ -x "$QUILLO_BIN" ] || e2e_fail "no viewer at $QUILLO_BIN"
    command -v Xvfb >/dev/null || e2e_skip "Xvfb is not installed (run scripts/install-deps)"
    for tool in xdotool import xdpyinfo xwininfo md5sum od; do
        command -v "$tool" >/dev/null || e2e_fail "$tool is missing (run scripts/install-deps)"
    done
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/quillo-e2e.XXXXXX")
    trap e2e_cleanup EXIT
    cd "$WORK"
    [ -d "$QUILLO_BUILD/demo/fonts" ] || e2e_fail "no compiled fonts in $QUILLO_BUILD/demo/fonts"
    cp -r "$QUILLO_BUILD/demo/fonts" fonts
    local kind=${1:-books}
    if [ "$kind" != bare ]; then
        [ -f "$QUILLO_BUILD/demo/books/tour.txt" ] || e2e_fail "no demo books in $QUILLO_BUILD/demo"
        mkdir books
        if [ "$kind" = library ]; then
            cp -r "$QUILLO_BUILD/demo/books/." books/
        else
            cp "$QUILLO_BUILD"/demo/books/tour.{txt,pdb,qbk} books/
        fi
    fi
    start_xvfb
}

# Tests run side by side, and other programs may run X servers of their
# own: each test starts Xvfb on a display number of its own, taken from a
# high range at random, and uses it only once the server's lock file names
# this very server, so that no other server's clients or shutdown can get
# in the way. -noreset keeps the server from resetting when the last
# client leaves.
start_xvfb() {
    local attempt n lock
    for ((attempt = 0; attempt < 20; attempt++)); do
        n=$((200 + RANDOM % 800))
        lock=/tmp/.X$n-lock
        [ -e "$lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -screen 0 800x800x16 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
        XVFB_PID=$!
        ours() { [ "$({ tr -dc '0-9' <"$lock"; } 2>/dev/null)" = "$XVFB_PID" ]; }
        up() { ! kill -0 "$XVFB_PID" 2>/dev/null || { ours && xdpyinfo -display ":$n" >/dev/null 2>&1; }; }
        poll up || true
        if kill -0 "$XVFB_PID" 2>/dev/null && ours; then
            export DISPLAY=":$n"
            e2e_log "Xvfb on $DISPLAY"
            return 0
        fi
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    done
    e2e_skip "Xvfb could not start: $(tail -n 3 "$WORK/xvfb.log" | tr '\n' ' ')"
}

# Starts the viewer in the working directory, with the arguments given,
# and waits for its window.
start_viewer() {
    # In a sanitizer build, leaks of the X library are not the viewer's.
    local lsan="suppressions=$E2E_DIR/lsan.supp"
    SDL_VIDEODRIVER=x11 LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}$lsan" \
        "$QUILLO_BIN" "$@" >viewer.out 2>viewer.err &
    VIEWER_PID=$!
    window_up() {
        WIN=$(xdotool search --name "$WINDOW_NAME" 2>/dev/null | head -n 1)
        [ -n "$WIN" ] || ! viewer_running
    }
    poll window_up || true
    viewer_running || e2e_fail "the viewer ended before its window appeared"
    [ -n "$WIN" ] || e2e_fail "no window named \"$WINDOW_NAME\""
    xdotool windowfocus --sync "$WIN" || e2e_fail "cannot focus the window"
}

viewer_running() { kill -0 "$VIEWER_PID" 2>/dev/null; }

# Waits for the viewer to end and expects the exit status. Runs in the
# test's own shell, never in $(...): only the shell that started the viewer
# can collect its status.
expect_exit() {
    local want=$1 what=$2 status=0
    viewer_ended() { ! viewer_running; }
    poll viewer_ended || e2e_fail "the viewer did not end ($what)"
    wait "$VIEWER_PID" || status=$?
    VIEWER_PID=""
    expect_eq "$want" "$status" "exit status $what"
}

key() {
    local k
    for k in "$@"; do xdotool key "$k"; done
}

# Waits until the file holds the fixed text.
wait_for_text() {
    local file=$1 text=$2
    has_text() { [ -f "$file" ] && grep -aqF -- "$text" "$file"; }
    poll has_text || e2e_fail "\"$text\" never appeared in $file"
}

wait_for_file() {
    local file=$1
    exists() { [ -s "$file" ]; }
    poll exists || e2e_fail "$file was never written"
}

# ---- screenshots

# The window's pixels as raw 8-bit RGB into a file; prints its hash.
shot_raw() {
    import -window "$WIN" -depth 8 "rgb:$1" 2>/dev/null || return 1
    md5sum <"$1" | cut -d' ' -f1
}

window_size() {
    xwininfo -id "$WIN" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}'
}

# Waits for a frame different from the one with hash `old` that stays the
# same over two looks in a row (status lines pass by in between), leaves
# it in shot.rgb and prints its hash. An empty `old` takes the first
# steady frame.
wait_frame() {
    local old=${1:-} previous="" current
    local deadline=$((SECONDS + E2E_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        current=$(shot_raw "$WORK/next.rgb") || current=""
        if [ -n "$current" ] && [ "$current" != "$old" ] && [ "$current" = "$previous" ]; then
            mv "$WORK/next.rgb" "$WORK/shot.rgb"
            echo "$current"
            return 0
        fi
        previous=$current
        sleep 0.1
    done
    e2e_fail "no new steady frame appeared"
}

# Waits until the window shows exactly the frame with hash `want`.
wait_frame_is() {
    local want=$1 what=$2
    is_frame() { [ "$(shot_raw "$WORK/next.rgb")" = "$want" ]; }
    poll is_frame || e2e_fail "the window never showed $what"
    mv "$WORK/next.rgb" "$WORK/shot.rgb"
}

# Keeps a PNG of the window for a person to look at.
save_png() {
    SHOT_COUNT=$((SHOT_COUNT + 1))
    import -window "$WIN" "$WORK/$(printf '%02d' "$SHOT_COUNT")-$1.png" 2>/dev/null || true
}

# "r g b" of pixel (x, y) of a raw shot of width w.
pixel() {
    local file=$1 x=$2 y=$3 w=$4
    od -An -tu1 -j $(((y * w + x) * 3)) -N 3 "$file" | awk '{print $1, $2, $3}'
}

# The distinct colours of row y of a raw shot of width w, one "r g b" a
# line.
row_colours() {
    local file=$1 y=$2 w=$3
    od -An -tu1 -v -w3 -j $((y * w * 3)) -N $((w * 3)) "$file" | sort -u
}

# True when every colour on the input lines ("r g b") is black, allowing
# for the few steps by which a 16-bit screen's black comes back from import.
all_black() { awk '$1 + $2 + $3 > 30 {bad = 1} END {exit bad || NR == 0}'; }

# The first row (below 80) that is black across the whole width: the rule
# under the title bar. Prints nothing when there is none.
rule_row() {
    local file=$1 w=$2 y
    for ((y = 0; y < 80; y++)); do
        if row_colours "$file" "$y" "$w" | all_black; then
            echo "$y"
            return 0
        fi
    done
}
# The same for a turned screen (orientation 1): the first column from the
# right edge that is black from top to bottom (one pass over the shot of
# width w).
rule_column() {
    local file=$1 w=$2
    od -An -tu1 -v -w3 "$file" |
        awk -v w="$w" '{ x = (NR - 1) % w; if ($1 + $2 + $3 > 30) light[x] = 1 }
                       END { for (x = w - 1; x >= w - 80 && x >= 0; x--)
                                 if (!(x in light)) { print x; exit } }'
}

# The columns between which a row band holds ink (anything darker than
# light grey): "first last", or nothing.
ink_extent() {
    local file=$1 y0=$2 y1=$3 w=$4
    od -An -tu1 -v -w3 -j $((y0 * w * 3)) -N $(((y1 - y0) * w * 3)) "$file" |
        awk -v w="$w" '{ if ($1 + $2 + $3 < 600) { x = (NR - 1) % w;
                             if (first == "" || x < first) first = x; if (x > last) last = x } }
                       END { if (first != "") print first, last }'
}

# ---- the viewer's own output

# The names of the menu in the order listed on standard error (">>" lines
# of the last listing, dot names left out).
menu_names() {
    awk '/^Reading DIR / {n = 0; delete names} /^>>/ {name = substr($0, 3);
         if (substr(name, 1, 1) != ".") names[n++] = name}
         END {for (i = 0; i < n; i++) print names[i]}' viewer.err
}

# Moves the highlight bar from the first entry to the named book.
select_book() {
    local name=$1 index
    index=$(menu_names | grep -nxF -- "$name" | cut -d: -f1) || e2e_fail "$name is not in the menu"
    local i
    for ((i = 1; i < index; i++)); do key Down; done
}

# Little-endian int32 at a byte offset of a file.
le32() {
    od -An -tu1 -j "$2" -N 4 "$1" | awk '{v = $1 + $2 * 256 + $3 * 65536 + $4 * 16777216;
                                          if (v >= 2147483648) v -= 4294967296; print v}'
}

# Fields of a page index file: version, twelve length-prefixed font names,
# text width, text height, line space, indent factor, current page, page
# count, chapter count and the chapters' first pages.
index_offset() {
    local file=$1 at=4 i len
    for ((i = 0; i < 12; i++)); do
        len=$(od -An -tu1 -j "$at" -N 1 "$file" | tr -d ' ')
        at=$((at + 1 + len))
    done
    echo "$at"
}
index_current_page() { le32 "$1" $(($(index_offset "$1") + 16)); }
index_page_count() { le32 "$1" $(($(index_offset "$1") + 20)); }
index_chapters() {
    local at count i
    at=$(index_offset "$1")
    count=$(le32 "$1" $((at + 24)))
    for ((i = 0; i < count; i++)); do le32 "$1" $((at + 28 + 4 * i)); done
}

# Where page n begins in an index file, as quillo-book lists it.
index_page_start() {
    "$QUILLO_BUILD/quillo-book" info "$1" | sed -n "s/^page $2: offset \([0-9]*\),.*/\1/p"
}
# The page of an index file that holds byte offset: the last one starting
# at or before it.
index_page_of() {
    "$QUILLO_BUILD/quillo-book" info "$1" |
        awk -v at="$2" '/^page [0-9]*: offset/ {n = $2 + 0; o = $4 + 0; if (o <= at) page = n}
                        END {print page}'
}
# Goes to the page holding byte offset of a text of `length` bytes with
# "g": the share named lies half a byte past it, so that it cuts down to
# the offset itself.
go_to_offset() {
    local offset=$1 length=$2 share i c
    share=$(awk -v p="$offset" -v n="$length" 'BEGIN { printf "%.12f", (p + 0.5) * 100 / n }')
    key g
    for ((i = 0; i < ${#share}; i++)); do
        c=${share:i:1}
        case $c in .) key period ;; *) key "$c" ;; esac
    done
    key percent Return
}

expect_eq() {
    [ "$1" = "$2" ] || e2e_fail "$3: expected \"$1\", got \"$2\""
}

# ---- the library loop

# Waits for the menu of the n-th listing (default 1) to stand on screen:
# every entry reported, then a steady frame. Prints its hash.
wait_menu() {
    local listings=${1:-1}
    listed() { [ "$(grep -ac '^Reading DIR ' viewer.err 2>/dev/null)" -ge "$listings" ]; }
    poll listed || e2e_fail "listing $listings of the book directory never started"
    wait_frame "${2:-}"
}

# From the menu whose frame hash is `menu`, highlights the named book and
# chooses it; waits until standard error has one more line starting with
# `marker` (by default the reading loop's "SAVENAME:"), then for the next
# steady frame, and prints that frame's hash.
open_book() {
    local name=$1 menu=$2 marker=${3:-SAVENAME:} index i frame
    index=$(menu_names | grep -nxF -- "$name" | cut -d: -f1) || e2e_fail "$name is not in the menu"
    frame=$menu
    for ((i = 1; i < index; i++)); do
        key Down
        frame=$(wait_frame "$frame")
    done
    local opened
    opened=$(grep -acF -- "$marker" viewer.err || true)
    key Right
    more_opened() { [ "$(grep -acF -- "$marker" viewer.err)" -gt "$opened" ]; }
    poll more_opened || e2e_fail "$name was not opened"
    wait_frame "$frame"
}

# A hash of the part of a raw shot of width w that lies outside the title
# bar: the rows below row `rule` (orientation 0), or with "left" the
# columns left of column `rule` (orientation 1).
body_hash() {
    local file=$1 rule=$2 w=$3 side=${4:-below}
    if [ "$side" = below ]; then
        tail -c +$(((rule + 1) * w * 3 + 1)) "$file" | md5sum | cut -d' ' -f1
    else
        od -An -tu1 -v -w3 "$file" | awk -v w="$w" -v r="$rule" '(NR - 1) % w < r' |
            md5sum | cut -d' ' -f1
    fi
}
