#!/usr/bin/env bash
# An install prefix with a blank and a % in it: the desktop entry stays
# valid (a lone % in Exec would be read as a field code), and its command,
# read by the rules of desktop entries, names the installed viewer and
# opens the file it is given.
source "$(dirname "$0")/lib.sh"
e2e_setup bare
command -v desktop-file-validate >/dev/null ||
    e2e_fail "desktop-file-validate is missing (run scripts/install-deps)"
prefix="$WORK/50% off"
cmake --install "$QUILLO_BUILD" --prefix "$prefix" >install.log 2>&1 ||
    e2e_fail "cmake --install failed: $(tail -n 3 install.log)"
entry=$prefix/share/applications/quillo.desktop
desktop-file-validate "$entry" >validate.log 2>&1 ||
    e2e_fail "the desktop entry is not valid: $(cat validate.log)"
[ ! -s validate.log ] || e2e_fail "desktop-file-validate warns: $(cat validate.log)"

# The Exec value as a launcher reads it: the string rule (\\ is \), then
# words split at blanks outside double quotes, in which \", \`, \$ and \\
# stand for the character; %% is %, %f the file.
exec_words() {
    local value=$1 file=$2 word="" quoted=0 i c
    value=${value//\\\\/\\}
    for ((i = 0; i < ${#value}; i++)); do
        c=${value:i:1}
        if [ "$c" = '"' ]; then
            quoted=$((1 - quoted))
        elif [ "$c" = '\' ] && [ "$quoted" = 1 ]; then
            i=$((i + 1))
            word+=${value:i:1}
        elif [ "$c" = ' ' ] && [ "$quoted" = 0 ]; then
            [ -n "$word" ] && printf '%s\n' "$word"
            word=""
        elif [ "$c" = '%' ]; then
            i=$((i + 1))
            case ${value:i:1} in
            %) word+=% ;;
            f) word+=$file ;;
            *) e2e_fail "field code %${value:i:1} in Exec" ;;
            esac
        else
            word+=$c
        fi
    done
    [ -n "$word" ] && printf '%s\n' "$word"
}

mkdir shelf
cp "$prefix/share/quillo/books/tour.pdb" shelf/
mapfile -t words < <(exec_words "$(sed -n 's/^Exec=//p' "$entry")" "$WORK/shelf/tour.pdb")
expect_eq "$prefix/bin/quillo" "${words[0]}" "the program Exec names"
expect_eq "$prefix/bin/quillo" "$(sed -n 's/^TryExec=//p' "$entry")" "TryExec"
export HOME=$WORK/home
unset XDG_DATA_HOME
mkdir "$HOME"
QUILLO_BIN=${words[0]}
start_viewer "${words[@]:1}"
wait_for_text viewer.err "SAVENAME:tour.ind"
wait_frame >/dev/null
key Escape
expect_exit 0 "after Escape"
[ -s "$HOME/.local/share/quillo/tour.ind" ] || e2e_fail "no page index in the library directory"
echo "PASS"
