#!/usr/bin/env bash
# A book of another format is converted in a child process while the
# window shows the book's name and the progress and answers its keys:
# Escape goes back to the menu (or quits, for the book named on the command
# line), the close button quits. A conversion over its budget (lowered here
# through QUILLO_CONVERSION_BUDGET) ends with "too large or too slow to
# convert", and the next opening of that version says so at once.
#
# The conversion is held where the test needs it by stopping the child
# (SIGSTOP) as soon as it exists: the book, 64 MB of HTML, takes long enough
# to convert for the child to be caught, and once stopped it never ends on
# its own, so no outcome depends on how fast the machine is.
source "$(dirname "$0")/lib.sh"
e2e_setup bare
command -v pgrep >/dev/null || e2e_fail "pgrep is missing (run scripts/install-deps)"
CLOSE_WINDOW=$QUILLO_BUILD/tests/close-window
[ -x "$CLOSE_WINDOW" ] || e2e_fail "no close-window helper in $QUILLO_BUILD/tests"
mkdir books
{
    echo '<!DOCTYPE html><html><head><title>Big</title></head><body>'
    paragraph="<p>$(printf 'lantern keeper harbour storm light %.0s' {1..20})</p>"
    block=$(for _ in {1..64}; do echo "$paragraph"; done)
    for _ in {1..4000}; do echo "$block"; done
    echo '</body></html>'
} >books/big.html
[ "$(stat -c %s books/big.html)" -gt 50000000 ] || e2e_fail "the generated book is too small"
unset QUILLO_CONVERSION_BUDGET

CHILD=""
# Waits for the viewer's conversion child and stops it.
stop_child() {
    local deadline=$((SECONDS + E2E_TIMEOUT))
    until CHILD=$(pgrep -P "$VIEWER_PID"); do
        [ "$SECONDS" -lt "$deadline" ] || e2e_fail "no conversion started"
        viewer_running || e2e_fail "the viewer ended during the conversion"
    done
    kill -STOP "$CHILD" || e2e_fail "the conversion ended before it could be held"
}
expect_child_gone() {
    gone() { ! kill -0 "$CHILD" 2>/dev/null; }
    poll gone || e2e_fail "the conversion still runs $1"
}
# The frame shows the status line: dark text on a light screen.
expect_progress() {
    local w
    read -r w _ < <(window_size)
    [ -n "$(ink_extent shot.rgb 0 12 "$w")" ] || e2e_fail "no status line while converting"
    [ "$(pixel shot.rgb $((w / 2)) 300 "$w")" != "0 0 0" ] || e2e_fail "a black window"
}

# From the menu: the progress, then Escape back to the menu.
start_viewer
menu=$(wait_menu)
key Right
stop_child
frame=$(wait_frame "$menu")
save_png converting
expect_progress
wait_for_text viewer.err "Converting books/big.html"
key Escape
wait_menu 2 "$frame" >/dev/null
expect_child_gone "after Escape"
grep -aq "SAVENAME:" viewer.err && e2e_fail "a book was opened"
[ -z "$(ls -A cache 2>/dev/null)" ] || e2e_fail "a stopped conversion left $(ls cache)"

# The close button while converting ends the program.
key Right
stop_child
wait_frame >/dev/null
"$CLOSE_WINDOW" "$WIN" || e2e_fail "cannot ask the window to close"
expect_exit 0 "after the close button while converting"
expect_child_gone "after the close button"

# Named on the command line, Escape while converting quits.
start_viewer books/big.html
stop_child
wait_frame >/dev/null
expect_progress
key Escape
expect_exit 0 "after Escape while converting the book named"
expect_child_gone "after Escape"

# Over its budget: the notice, then at once on the next opening.
export QUILLO_CONVERSION_BUDGET=30,16
start_viewer
menu=$(wait_menu)
key Right
notice="Cannot open books/big.html: too large or too slow to convert"
wait_for_text viewer.err "$notice"
frame=$(wait_frame "$menu")
save_png over-budget
ls cache/big.html~*.unreadable >/dev/null 2>&1 || e2e_fail "the version is not remembered"
conversions=$(grep -ac "^Converting books/big.html" viewer.err)
key space
menu=$(wait_menu 2 "$frame")
key Right
more_notices() { [ "$(grep -acF "$notice" viewer.err)" -ge 2 ]; }
poll more_notices || e2e_fail "the second opening did not say the book is unreadable"
expect_eq "$conversions" "$(grep -ac "^Converting books/big.html" viewer.err)" \
    "conversions run (the second opening converts nothing)"
wait_frame "$menu" >/dev/null
key q
expect_exit 0 "after q on the notice"
ls cache | grep -q '\.qbk$' && e2e_fail "a copy was stored"
echo "PASS"
