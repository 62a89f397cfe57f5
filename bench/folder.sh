#!/usr/bin/env bash
# Folder replacement at scale: a 64 MiB flash file of 70,000 resources, extracted with extract --all, then
# 20,000 of its files changed (a third longer, a third shorter, a third the same size with other bytes).
# Times the replacements themselves (ApplyFolderPlan, in-process: bench_flash_tool apply-folder; the open,
# the list and the plan untimed) against `cat` of those 20,000 files, and the whole `replace --from-dir`
# (open, plan, replacements, save) for the record. Best of REPEAT interleaved rounds; the goal is printed
# next to its measure.
#   bash bench/folder.sh [BUILD]   (BUILD defaults to build-bench; FOLDER_ROWS, FOLDER_CHANGED, REPEAT, BENCH_TMP)
set -euo pipefail

build=${1:-build-bench}
cli=${TESSARO_CLI:-$build/src/cli/tessaro-cli}
tool=$build/bench/bench_flash_tool
repeat=${REPEAT:-5}
for exe in "$cli" "$tool"; do
  [ -x "$exe" ] || { echo "folder.sh: $exe is missing (build with -DTESSARO_BUILD_BENCH=ON)" >&2; exit 1; }
done
default_tmp=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && default_tmp=/dev/shm
work=$(mktemp -d "${BENCH_TMP:-$default_tmp}/tessaro-folder.XXXXXX")
[ -n "${FOLDER_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/folder_inputs.sh"
files=$(wc -l <"$work/list")
kib=$(xargs du -ck <"$work/list" | tail -1 | cut -f1)

best() { awk -v x="$1" -v y="${2:-}" 'BEGIN { print (y == "" || x < y) ? x : y }'; }
now() { echo "${EPOCHREALTIME/./}"; }
apply="" cat_s="" whole=""
for ((round = 0; round < repeat; round++)); do
  s=$("$tool" apply-folder "$file" "$work/x" | cut -d' ' -f1)
  apply=$(best "$s" "$apply")
  start=$(now)
  xargs cat <"$work/list" >/dev/null
  end=$(now)
  cat_s=$(best "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e6 }')" "$cat_s")
  rm -f "$work/out.ppm"
  start=$(now)
  "$cli" replace "$file" --from-dir "$work/x" -o "$work/out.ppm" >/dev/null 2>&1
  end=$(now)
  whole=$(best "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e6 }')" "$whole")
done

echo "== folder replacement: $files changed files ($kib KiB) of $rows rows, 64 MiB file, best of $repeat, load average $(cut -d' ' -f1 /proc/loadavg)"
printf '  %-44s %8s\n' "cat of the changed files" "$cat_s" \
  "the replacements (ApplyFolderPlan)" "$apply" \
  "replace --from-dir, the whole command" "$whole"
ratio=$(awk -v a="$apply" -v b="$cat_s" 'BEGIN { printf "%.2f", a / b }')
verdict=met
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }' || verdict="MISSED by $(awk -v r="$ratio" 'BEGIN { printf "%.0f %%", (r / 1.5 - 1) * 100 }')"
printf '  %-52s %12s %12s   %s\n' "folder replacement / cat of its files" "$ratio x" "<= 1.5" "$verdict"
