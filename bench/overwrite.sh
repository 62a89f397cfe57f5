#!/usr/bin/env bash
# extract --all into a folder that already holds the set (the modder's "extract again into work/") against a
# fresh extract of the same set into an empty folder, on the disk (ext4 and the like: a rename over a file or
# an unlink of one frees its blocks, which takes up to milliseconds a file, and more on a disk mounted with
# online discard; tmpfs shows none of it). Then, for the record, over a set whose every file differs (each
# replaced file then costs the file system its freeing). Best of REPEAT interleaved rounds; the goal is printed
# next to its measure.
#   bash bench/overwrite.sh [BUILD]   (BUILD defaults to build-bench; OVERWRITE_SETS as MiB:count pairs,
#                                      default "64:20000 256:65000"; REPEAT, default 3; BENCH_TMP, a folder on
#                                      the disk to measure, default BUILD)
set -euo pipefail

build=${1:-build-bench}
cli=${TESSARO_CLI:-$build/src/cli/tessaro-cli}
tool=$build/bench/bench_flash_tool
sets=${OVERWRITE_SETS:-"64:20000 256:65000"}
repeat=${REPEAT:-3}
for exe in "$cli" "$tool"; do
  [ -x "$exe" ] || { echo "overwrite.sh: $exe is missing (build with -DTESSARO_BUILD_BENCH=ON)" >&2; exit 1; }
done
work=$(mktemp -d "${BENCH_TMP:-$build}/tessaro-overwrite.XXXXXX")
trap 'rm -rf "$work"' EXIT

best() { awk -v x="$1" -v y="${2:-}" 'BEGIN { print (y == "" || x < y) ? x : y }'; }
now() { echo "${EPOCHREALTIME/./}"; }
timed() {
  local start end
  start=$(now)
  "$cli" extract "$file" --all --dir "$work/x" >/dev/null 2>&1
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e6 }'
}

echo "== extract --all over an existing set: $(df -PT "$work" | awk 'NR == 2 { print $2 }') at $work, best of $repeat, load average $(cut -d' ' -f1 /proc/loadavg) on $(nproc) CPUs"
printf '  %-28s %10s %10s %10s %10s   %s\n' "set" "fresh s" "same set s" "ratio" "goal" "every file differs s (no goal)"
for pair in $sets; do
  mib=${pair%%:*} count=${pair##*:}
  file=$work/f.ppm
  "$tool" make "$file" "$mib" "$count" plain >/dev/null
  fresh="" same="" differ=""
  for ((round = 0; round < repeat; round++)); do
    rm -rf "$work/x"
    sync
    fresh=$(best "$(timed)" "$fresh")
    sync
    same=$(best "$(timed)" "$same")
    # Every file of the set one byte longer: each must be replaced.
    find "$work/x" -type f -exec sh -c 'for f; do printf x >>"$f"; done' sh {} +
    sync
    differ=$(best "$(timed)" "$differ")
  done
  ratio=$(awk -v a="$same" -v b="$fresh" 'BEGIN { printf "%.2f", a / b }')
  verdict=met
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }' || verdict="MISSED"
  printf '  %-28s %10s %10s %9s x %10s   %-6s %s\n' "$mib MiB, $count resources" "$fresh" "$same" "$ratio" "<= 1.5" "$verdict" "$differ"
  rm -rf "$work/x" "$file"
done
