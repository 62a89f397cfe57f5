#!/usr/bin/env bash
# The house rules over the include lines: the core's layers include only downward (io <- format <- edit <- inspect)
# and never Qt; the satellite windows (gallery/, inspector/) and the shared pieces (common/) never include the
# main window's folder, so the main window alone creates and wires them.
set -uo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root/src" || exit 2
fail=0
rank() { case $1 in io) echo 0 ;; format) echo 1 ;; edit) echo 2 ;; inspect) echo 3 ;; *) echo 9 ;; esac; }
for f in core/*/*.[ch]pp; do
    layer=$(basename "$(dirname "$f")")
    while IFS= read -r inc; do
        case $inc in
            core/*) other=$(echo "$inc" | cut -d/ -f2)
                    if [ "$(rank "$other")" -gt "$(rank "$layer")" ]; then echo "$f includes $inc (upward)"; fail=1; fi ;;
            ui/*|cli/*) echo "$f includes $inc (a front end)"; fail=1 ;;
        esac
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$f")
    if grep -q '^#include <Q' "$f"; then echo "$f includes Qt"; fail=1; fi
done
for f in ui/gallery/* ui/inspector/* ui/common/*; do
    if grep -q '^#include "ui/window/' "$f"; then echo "$f includes the main window's folder"; fail=1; fi
done
for f in ui/common/*; do
    if grep -q -E '^#include "ui/(gallery|inspector)/' "$f"; then echo "$f includes a satellite"; fail=1; fi
done
[ $fail -eq 0 ] && echo "layers: fine"
exit $fail
