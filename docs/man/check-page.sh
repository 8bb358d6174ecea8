#!/usr/bin/env bash
# Checks one manual page as a reader and the tools that index pages see it:
# man formats it without a single warning, lexgrog finds its NAME line, it
# has the sections a reader looks for, and every long option that the
# program's --help lists is described in it.
#
# usage: check-page.sh PAGE [PROGRAM]
set -euo pipefail

page=$1
program=${2:-}
failures=0
fail() {
    echo "FAIL: $page: $*" >&2
    failures=$((failures + 1))
}

for tool in man lexgrog; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (run scripts/install-deps)" >&2; exit 1; }
done

export LC_ALL=C.UTF-8 MANWIDTH=80
text=$(mktemp)
warnings=$(mktemp)
trap 'rm -f "$text" "$warnings"' EXIT

if ! man --warnings -E UTF-8 -l "$page" >"$text" 2>"$warnings"; then
    fail "man could not format it"
fi
if [ -s "$warnings" ]; then
    fail "man --warnings says:"
    sed 's/^/    /' "$warnings" >&2
fi

whatis=$(lexgrog "$page" 2>&1) || fail "lexgrog finds no NAME line: $whatis"
name=$(basename "$page")
name=${name%.*}
case $whatis in
    *": \"$name - "*) ;;
    *) fail "lexgrog reads the NAME line as: $whatis" ;;
esac

sections=(NAME SYNOPSIS DESCRIPTION FILES EXAMPLES "SEE ALSO")
case $page in
    *.1) sections+=(OPTIONS "EXIT STATUS") ;;
esac
for section in "${sections[@]}"; do
    grep -qx "$section" "$text" || fail "no section $section"
done

# A "-" written without a backslash may be set as a hyphen (U+2010), which
# a reader cannot paste into a shell: a word of the source that begins
# with one is an option or a negative number written without "\-".
if grep -vn '^\.\\"' "$page" | grep -E '^[0-9]+:(|.*[[:space:]"([|])-' >"$warnings"; then
    fail "words beginning with a bare \"-\" (write \\-):"
    sed 's/^/    /' "$warnings" >&2
fi

if [ -n "$program" ]; then
    help=$("$program" --help) || fail "$program --help failed"
    options=$(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
    [ -n "$options" ] || fail "$program --help lists no options"
    for option in $options; do
        grep -q -- "$option\\b" "$text" || fail "$option of $program --help is not described"
    done
fi

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "PASS: $page"
