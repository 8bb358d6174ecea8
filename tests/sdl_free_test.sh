#!/usr/bin/env bash
# Only what drives the window links SDL: the viewer, the benchmarks, and the
# tests of the display and of the viewer's shell. The book tool, the font
# tool, every fuzz target and every other test list no libSDL among the
# libraries they load.
set -uo pipefail
build=${QUILLO_BUILD:?QUILLO_BUILD names the build directory}

# picture_test reads the BMP writer's output back through SDL's own BMP
# loader, as an independent reader; it opens no window.
window_driven='^(quillo|quillo-bench|display_.*|main_.*|picture_test)$'

checked=0
failures=0
while IFS= read -r binary; do
    name=$(basename "$binary")
    [[ "$name" =~ $window_driven ]] && continue
    checked=$((checked + 1))
    if readelf -d "$binary" | grep -q 'NEEDED.*libSDL'; then
        echo "sdl-free: $binary links SDL" >&2
        failures=$((failures + 1))
    fi
done < <(find "$build" -maxdepth 4 -type f -perm -u+x \
             \( -name 'quillo-*' -o -name 'fuzz_*' -o -name '*_test' \) ! -name '*.sh')

if [ "$checked" -lt 3 ]; then
    echo "sdl-free: found only $checked binaries under $build" >&2
    exit 1
fi
if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "sdl-free: $checked binaries, none links SDL"
