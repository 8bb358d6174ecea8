#!/usr/bin/env bash
# The direction of dependencies: every file of a layer includes headers of
# its own layer and of the layers below it only, no two files include each
# other, and SDL's headers are included by the display layer alone.
set -uo pipefail
cd "${QUILLO_SOURCE:-$(dirname "$0")/..}"

# What each layer may include besides itself.
declare -A BELOW=(
    [base]=""
    [type]="base"
    [book]="base"
    [settings]="base"
    [image]="type base"
    [layout]="image book type base"
    [display]="type base"
    [search]="book base"
    [import]="image book type base"
    [viewer]="import search layout image display settings book type base"
)

failures=0
fail() {
    echo "layers: $*" >&2
    failures=$((failures + 1))
}

for layer in "${!BELOW[@]}"; do
    [ -d "$layer" ] || { fail "the layer folder $layer/ is missing"; continue; }
    for file in "$layer"/*.h "$layer"/*.cpp; do
        [ -e "$file" ] || continue
        while IFS= read -r included; do
            target=${included%%/*}
            if [ "$target" = "$included" ]; then
                fail "$file includes \"$included\" without its layer's folder"
            elif [ "$target" != "$layer" ] && [[ " ${BELOW[$layer]} " != *" $target "* ]]; then
                fail "$file includes \"$included\": $layer may not depend on $target"
            fi
            if [ -f "$included" ] && [[ "$included" == *.h ]] &&
               grep -q "#include \"$file\"" "$included"; then
                fail "$file and $included include each other"
            fi
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
        if [ "$layer" != display ] && grep -q '#[[:space:]]*include[[:space:]]*<SDL' "$file"; then
            fail "$file includes SDL, which only the display layer may"
        fi
    done
done

if [ "$failures" -ne 0 ]; then
    echo "layers: $failures faults" >&2
    exit 1
fi
echo "layers: every include runs downwards"
