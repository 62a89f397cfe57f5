#!/usr/bin/env bash
# extract --all into a folder that already holds the set (the modder's "extract again into work/") against a
# fresh extract of the same set into an empty folder, on the disk (ext4 and the like: a rename over a file or
# an unlink of one frees its blocks, which takes up to milliseconds a file, and more on a disk mounted with
# online discard; tmpfs shows none of it). Then over a set whose every file differs (the next firmware version
# extracted into the same work folder: each file replaces its old one, whose blocks the file system must free).
# Best of REPEAT interleaved rounds; each goal is printed next to its measure.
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
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e6 }'; }
# The whole process; with "placed", also the time at which it printed the manifest's path, once the set was in
# place (what the window's save all waits for: the old files' freeing goes on behind it, which a process that
# ends at once still waits for before it ends).
timed() {
  local start end placed
  start=$(now)
  placed=$("$cli" extract "$file" --all --dir "$work/x" 2>/dev/null | { read -r _; now; cat >/dev/null; })
  end=$(now)
  if [ "${1:-}" = placed ]; then secs "$start" "$placed"; else secs "$start" "$end"; fi
}

echo "== extract --all over an existing set: $(df -PT "$work" | awk 'NR == 2 { print $2 }') at $work, best of $repeat, load average $(cut -d' ' -f1 /proc/loadavg) on $(nproc) CPUs"
printf '  %-28s %10s %10s %10s %10s %-6s %10s %10s %10s %-6s %10s %10s\n' "set" "fresh s" "same set s" "ratio" "goal" "" \
  "differs s" "ratio" "goal" "" "in place s" "ratio"
for pair in $sets; do
  mib=${pair%%:*} count=${pair##*:}
  file=$work/f.ppm
  "$tool" make "$file" "$mib" "$count" plain >/dev/null
  fresh="" same="" differ="" placed=""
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
    # The same again, for the time at which the set was in place.
    find "$work/x" -type f -exec sh -c 'for f; do printf x >>"$f"; done' sh {} +
    sync
    placed=$(best "$(timed placed)" "$placed")
  done
  ratio=$(awk -v a="$same" -v b="$fresh" 'BEGIN { printf "%.2f", a / b }')
  verdict=met
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }' || verdict="MISSED"
  ratio2=$(awk -v a="$differ" -v b="$fresh" 'BEGIN { printf "%.2f", a / b }')
  verdict2=met
  awk -v r="$ratio2" 'BEGIN { exit !(r <= 1.5) }' || verdict2="MISSED"
  ratio3=$(awk -v a="$placed" -v b="$fresh" 'BEGIN { printf "%.2f", a / b }')
  printf '  %-28s %10s %10s %9s x %10s %-6s %10s %9s x %10s %-6s %10s %9s x\n' "$mib MiB, $count resources" "$fresh" \
    "$same" "$ratio" "<= 1.5" "$verdict" "$differ" "$ratio2" "<= 1.5" "$verdict2" "$placed" "$ratio3"
  rm -rf "$work/x" "$file"
done
