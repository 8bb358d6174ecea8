#!/usr/bin/env bash
# Processor time of the viewer at rest: the whole process under Xvfb, its
# user and system time (from /proc) over a few seconds in the menu, and
# over as many on a page of a book whose pagination is complete and saved.
# Prints one line per case.
#
#   bench/rest-cpu.sh [--build DIR] [--seconds N]
#
# --build DIR   build directory holding quillo and demo/ (default: build)
# --seconds N   length of each measurement (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
seconds=3
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
        *) echo "bench/rest-cpu.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
for tool in Xvfb xdotool xdpyinfo; do
    command -v "$tool" >/dev/null || { echo "bench/rest-cpu.sh: $tool is missing" >&2; exit 1; }
done
build=$(cd "$build" && pwd)
[ -x "$build/quillo" ] && [ -d "$build/demo/fonts" ] ||
    { echo "bench/rest-cpu.sh: no viewer or demo fonts in $build" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quillo-rest-XXXXXX")
xvfb="" viewer=""
cleanup() {
    [ -n "$viewer" ] && kill -KILL "$viewer" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
cp -r "$build/demo/fonts" fonts
mkdir books
cp "$build/demo/books/tour.txt" books/

# A display number of our own, as the end-to-end tests take one.
for ((attempt = 0; attempt < 20; attempt++)); do
    n=$((200 + RANDOM % 800))
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 800x800x16 -nolisten tcp -noreset >xvfb.log 2>&1 &
    xvfb=$!
    for ((i = 0; i < 100; i++)); do
        xdpyinfo -display ":$n" >/dev/null 2>&1 && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.05
    done
    if kill -0 "$xvfb" 2>/dev/null && xdpyinfo -display ":$n" >/dev/null 2>&1; then break; fi
    xvfb=""
done
[ -n "$xvfb" ] || { echo "bench/rest-cpu.sh: Xvfb could not start" >&2; exit 1; }
export DISPLAY=":$n"

ticks() { awk '{print $14 + $15}' "/proc/$viewer/stat"; }
measure() {  # what
    local before after hz
    hz=$(getconf CLK_TCK)
    sleep 0.5  # the frame of the last key is drawn and the loop at rest
    before=$(ticks)
    sleep "$seconds"
    after=$(ticks)
    awk -v what="$1" -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN {
        printf "rest %-36s %6.0f ms of processor time in %g s (%.1f %% of a core)\n",
               what, t * 1000 / hz, s, t * 100 / hz / s }'
}
wait_for() {  # command...: up to 20 s
    local i
    for ((i = 0; i < 400; i++)); do "$@" && return 0; sleep 0.05; done
    echo "bench/rest-cpu.sh: timed out waiting for $*" >&2
    exit 1
}

SDL_VIDEODRIVER=x11 "$build/quillo" >viewer.out 2>viewer.err &
viewer=$!
window() { win=$(xdotool search --name "Quillo v1.0" 2>/dev/null | head -n 1); [ -n "$win" ]; }
wait_for window
wait_for grep -q '^>>tour.txt' viewer.err
measure "in the menu"
xdotool windowfocus --sync "$win" key Right
wait_for test -s tour.ind
measure "on a saved page (tour.txt)"
xdotool key Escape
wait "$viewer" || true
viewer=""
