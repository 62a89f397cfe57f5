#!/usr/bin/env bash
# Verify and list over a flash file made of tiny pictures that declare huge sizes (GIF screens of 8192 x 8192
# and 65535 x 65535, PNG headers with no rows, JPEGs of 8192 x 8192 over data for a few blocks, progressive
# JPEGs with endless scans): their cost must follow the file's bytes, not the pixels the pictures declare.
# Prints the wall time and the peak memory of each command, best of REPEAT.
#
#   bench/declared.sh [BUILD_DIR]     (default: build-bench; the benchmarks target builds what it needs)
#
# Environment: DECLARED_MIB   the file's size in MiB (default 64)
#              REPEAT         rounds (default 3)
set -euo pipefail

build=${1:-build-bench}
cli=${TESSARO_CLI:-$build/src/cli/tessaro-cli}
tool=$build/bench/bench_flash_tool
mib=${DECLARED_MIB:-64}
repeat=${REPEAT:-3}
for exe in "$cli" "$tool" /usr/bin/time; do
  [ -x "$exe" ] || { echo "declared.sh: $exe is missing (build with -DTESSARO_BUILD_BENCH=ON)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tessaro-declared.XXXXXX")
trap 'rm -rf "$work"' EXIT
file=$work/declared.ppm
"$tool" make-declared "$file" "$mib"

for op in verify list; do
  best=
  for _ in $(seq "$repeat"); do
    args=("$op" "$file")
    [ "$op" = list ] && args+=(--json)
    # verify exits 1: the file holds pictures that do not decode, on purpose.
    /usr/bin/time -f "%e %M" -o "$work/time" "$cli" "${args[@]}" >/dev/null 2>&1 || true
    read -r s kib < <(tail -1 "$work/time")
    if [ -z "$best" ] || awk -v x="$s" -v y="$best" 'BEGIN { exit !(x < y) }'; then best=$s; mem=$kib; fi
  done
  printf '%-7s %8.2f s  %8d MiB peak\n' "$op" "$best" "$((mem / 1024))"
done
