#!/usr/bin/env bash
# A viewer at rest still answers: keys after the book is paginated and
# saved and the loop has rested in the event wait, and in the menu after a
# rest. Asked to end, it ends as Escape does: SIGTERM and SIGINT on a page
# print "8", store the page shown in the index and exit with status 0; the
# window's close button does the same on a page, and ends the menu with
# status 0.
source "$(dirname "$0")/lib.sh"
CLOSE_WINDOW=$QUILLO_BUILD/tests/close-window
[ -x "$CLOSE_WINDOW" ] || e2e_fail "no close-window helper in $QUILLO_BUILD/tests"

# The viewer's state letter in /proc (S: sleeping in the event wait).
resting() { [ "$(awk '{print $3}' "/proc/$VIEWER_PID/stat" 2>/dev/null)" = S ]; }

# Opens tour.txt, waits for the index, rests, then shows page `page`;
# prints the frame's hash.
open_on_page() {
    local page=$1 menu frame i
    start_viewer
    menu=$(wait_menu)
    sleep 0.5  # a rest in the menu
    frame=$(open_book tour.txt "$menu")
    wait_for_file tour.ind
    key Home
    frame=$(wait_frame)  # the total was drawn when pagination completed
    sleep 0.5  # a rest on a saved page
    poll resting || e2e_fail "the viewer never rests"
    for ((i = 1; i < page; i++)); do
        key Right
        frame=$(wait_frame "$frame")
    done
    echo "$frame"
}

e2e_setup books
# The viewer starts with SIGINT and SIGTERM at their defaults, as from a
# terminal: a shell without job control starts background jobs with SIGINT
# ignored, and SDL leaves an ignored signal alone.
viewer=$QUILLO_BIN
QUILLO_BIN=$WORK/quillo-default-signals
printf '#!/bin/sh\nexec env --default-signal=INT,TERM "%s" "$@"\n' "$viewer" >"$QUILLO_BIN"
chmod +x "$QUILLO_BIN"
open_on_page 3 >/dev/null
kill -TERM "$VIEWER_PID"
expect_exit 0 "after SIGTERM"
expect_eq 8 "$(tail -n 1 viewer.out)" "closing command after SIGTERM"
expect_eq 3 "$(index_current_page tour.ind)" "page stored on SIGTERM"

open_on_page 2 >/dev/null
kill -INT "$VIEWER_PID"
expect_exit 0 "after SIGINT"
expect_eq 8 "$(tail -n 1 viewer.out)" "closing command after SIGINT"
expect_eq 2 "$(index_current_page tour.ind)" "page stored on SIGINT"

open_on_page 4 >/dev/null
"$CLOSE_WINDOW" "$WIN" || e2e_fail "cannot ask the window to close"
expect_exit 0 "after the close button on a page"
expect_eq 8 "$(tail -n 1 viewer.out)" "closing command after the close button"
expect_eq 4 "$(index_current_page tour.ind)" "page stored on the close button"

# In the menu: keys after a rest, then the close button.
start_viewer
menu=$(wait_menu)
sleep 0.5
poll resting || e2e_fail "the menu never rests"
key Down
wait_frame "$menu" >/dev/null
"$CLOSE_WINDOW" "$WIN" || e2e_fail "cannot ask the window to close"
expect_exit 0 "after the close button in the menu"
if grep -qx '[0-9]' viewer.out; then e2e_fail "the reading loop ran"; fi
