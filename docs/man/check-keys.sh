#!/usr/bin/env bash
# Checks that the three lists of the viewer's keys agree: the Keys section
# of quillo(1) names the same keys as the first column of the README's keys
# table, and the Keys paragraph of quillo --help names every one of them.
#
# usage: check-keys.sh MAN_PAGE README PROGRAM
set -euo pipefail

page=$1
readme=$2
program=$3
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The bold words of the .B and .BR lines that follow .TP in the Keys
# section, one a line; a "\-" is a minus sign.
man_keys() {
    awk '/^\.SS Keys/ {on = 1; next} on && /^\.S[SH]/ {on = 0}
         on && /^\.TP/ {want = 1; next}
         on && want && /^\.BR? / {
             bold = $1 == ".B"; line = substr($0, length($1) + 2); n = 0
             while (match(line, /"[^"]*"|[^ ]+/)) {
                 word = substr(line, RSTART, RLENGTH); line = substr(line, RSTART + RLENGTH)
                 gsub(/^"|"$/, "", word); gsub(/\\-/, "-", word)
                 if (bold || n % 2 == 0) print word
                 n++
             }
         }
         {want = 0}' "$1"
}

# The first column of the table under "## Keys", its keys separated by
# ", " or " / ", backquotes taken off.
readme_keys() {
    awk '/^## Keys/ {on = 1; next} on && /^## / {on = 0}
         on && /^\| / && !/^\| Key / {
             split($0, cells, /[ ]*\|[ ]*/); column = cells[2]
             gsub(/`/, "", column); gsub(/ \/ /, ", ", column)
             n = split(column, keys, /, /)
             for (i = 1; i <= n; i++) print keys[i]
         }' "$1"
}

in_man=$(man_keys "$page" | sort -u)
in_readme=$(readme_keys "$readme" | sort -u)
[ -n "$in_man" ] || fail "$page: no keys found in its Keys section"
[ -n "$in_readme" ] || fail "$readme: no keys found in its keys table"
only_man=$(comm -23 <(echo "$in_man") <(echo "$in_readme"))
only_readme=$(comm -13 <(echo "$in_man") <(echo "$in_readme"))
[ -z "$only_man" ] || fail "keys in $page but not in $readme: $(echo $only_man)"
[ -z "$only_readme" ] || fail "keys in $readme but not in $page: $(echo $only_readme)"

# In --help's paragraph from "Keys:" on, a key stands between blanks,
# slashes, commas or the paragraph's ends.
help=$("$program" --help) || fail "$program --help failed"
keys_text=" $(awk '/^Keys:/ {on = 1} on && /^$/ {on = 0} on' <<<"$help" | tr '\n' ' ') "
while IFS= read -r key; do
    [ -n "$key" ] || continue
    found=0
    for before in " " "/" ","; do
        for after in " " "/" "," "."; do
            case $keys_text in *"$before$key$after"*) found=1 ;; esac
        done
    done
    [ "$found" = 1 ] || fail "key \"$key\" is not in the Keys paragraph of $program --help"
done <<<"$in_man"

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "PASS: $(echo "$in_man" | wc -l) keys in step"
