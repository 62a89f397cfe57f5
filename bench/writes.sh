#!/usr/bin/env bash
# Writes against `cp` + `sync` of the same file on the disk, pair by pair in one run: `tessaro-cli resave` (file to
# file), and Save of an opened file unchanged and after a data flag flipped (bench_flash_tool save-vs-cp, the
# write the window's Save and the edit commands make). Files from bench_flash_tool make-limit. Prints each pair and
# the median ratio per write; below 1 the write beats cp + sync.
#
#   bench/writes.sh [BUILD_DIR]      (default: build-bench; needs -DTESSARO_BUILD_BENCH=ON)
#
# Environment: WRITES_SIZES   file sizes in MiB (default "64 1024")
#              WRITES_TMP     folder on the disk to measure (default /var/tmp; not tmpfs)
#              WRITES_ROUNDS  pairs per write (default 5)
set -euo pipefail

build=${1:-build-bench}
cli=${TESSARO_CLI:-$build/src/cli/tessaro-cli}
tool=$build/bench/bench_flash_tool
sizes=${WRITES_SIZES:-"64 1024"}
rounds=${WRITES_ROUNDS:-5}
for exe in "$cli" "$tool"; do
  [ -x "$exe" ] || { echo "writes.sh: $exe is missing (build with -DTESSARO_BUILD_BENCH=ON)" >&2; exit 1; }
done
work=$(mktemp -d "${WRITES_TMP:-/var/tmp}/tessaro-writes.XXXXXX")
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }

for mib in $sizes; do
  file=$work/in.ppm
  "$tool" make-limit "$file" "$mib" > /dev/null
  sync
  echo "$mib MiB ($(stat -c %s "$file") bytes), load $(cut -d' ' -f1-3 /proc/loadavg):"
  ratios=()
  for ((r = 1; r <= rounds; r++)); do
    rm -f "$work/out.ppm" "$work/copy.ppm"
    sync
    t0=$(now)
    "$cli" resave "$file" -o "$work/out.ppm" > /dev/null
    t1=$(now)
    cp "$file" "$work/copy.ppm" && sync "$work/copy.ppm"
    t2=$(now)
    cmp -s "$file" "$work/out.ppm" || { echo "writes.sh: resave wrote other bytes than the file" >&2; exit 1; }
    ratio=$(echo "($t1 - $t0) / ($t2 - $t1)" | bc -l)
    ratios+=("$ratio")
    printf '  resave round %d: %.3f s, cp + sync %.3f s, %.3f x\n' "$r" "$(echo "$t1 - $t0" | bc -l)" \
      "$(echo "$t2 - $t1" | bc -l)" "$ratio"
  done
  printf '  resave median %.3f x\n' "$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n "$(((rounds + 1) / 2))p")"
  rm -f "$work/out.ppm" "$work/copy.ppm"
  echo "  save, unchanged:"
  "$tool" save-vs-cp "$file" "$work/saved.ppm" "$rounds" | sed 's/^/    /'
  echo "  save, a data flag flipped:"
  "$tool" save-vs-cp "$file" "$work/saved.ppm" "$rounds" flag | sed 's/^/    /'
  rm -f "$file"
done
