#!/usr/bin/env bash
# Mod packages at scale: the file and the 20,000 changed files of bench/folder.sh (a 64 MiB flash file of 70,000
# resources), made into a mod package (mod create of the file against its replace --from-dir result). Times
# `mod apply` of that package against `replace --from-dir` of the same files, both whole commands (open, read,
# replacements, save); the goal is that applying the mod costs no more. `mod create` is timed for the record.
# Best of REPEAT interleaved rounds.
#   bash bench/mod.sh [BUILD]   (BUILD defaults to build-bench; FOLDER_ROWS, FOLDER_CHANGED, REPEAT, BENCH_TMP)
set -euo pipefail

build=${1:-build-bench}
cli=${TESSARO_CLI:-$build/src/cli/tessaro-cli}
tool=$build/bench/bench_flash_tool
repeat=${REPEAT:-5}
for exe in "$cli" "$tool"; do
  [ -x "$exe" ] || { echo "mod.sh: $exe is missing (build with -DTESSARO_BUILD_BENCH=ON)" >&2; exit 1; }
done
default_tmp=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && default_tmp=/dev/shm
work=$(mktemp -d "${BENCH_TMP:-$default_tmp}/tessaro-mod.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/folder_inputs.sh"
"$cli" replace "$file" --from-dir "$work/x" -o "$work/modded.ppm" >/dev/null 2>&1

seconds() { local start=${EPOCHREALTIME/./}; "$@" >/dev/null 2>&1; local end=${EPOCHREALTIME/./}; awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e6 }'; }
best() { awk -v x="$1" -v y="${2:-}" 'BEGIN { print (y == "" || x < y) ? x : y }'; }
create="" folder="" apply=""
for ((round = 0; round < repeat; round++)); do
  rm -f "$work/m.tmod" "$work/a.ppm" "$work/b.ppm"
  create=$(best "$(seconds "$cli" mod create "$file" "$work/modded.ppm" -o "$work/m.tmod")" "$create")
  folder=$(best "$(seconds "$cli" replace "$file" --from-dir "$work/x" -o "$work/a.ppm")" "$folder")
  apply=$(best "$(seconds "$cli" mod apply "$file" "$work/m.tmod" -o "$work/b.ppm")" "$apply")
done
cmp -s "$work/a.ppm" "$work/b.ppm" || { echo "mod.sh: mod apply and replace --from-dir wrote different files" >&2; exit 1; }
entries=$("$cli" mod show "$work/m.tmod" | sed -n 's/^entries: //p')

echo "== mod package: $entries entries ($(du -k "$work/m.tmod" | cut -f1) KiB package) on $rows rows, 64 MiB file, best of $repeat, load average $(cut -d' ' -f1 /proc/loadavg)"
printf '  %-44s %8s\n' "mod create, the whole command" "$create" \
  "replace --from-dir, the whole command" "$folder" \
  "mod apply, the whole command" "$apply"
ratio=$(awk -v a="$apply" -v b="$folder" 'BEGIN { printf "%.2f", a / b }')
verdict=met
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.0) }' || verdict="MISSED by $(awk -v r="$ratio" 'BEGIN { printf "%.0f %%", (r - 1) * 100 }')"
printf '  %-52s %12s %12s   %s\n' "mod apply / replace --from-dir" "$ratio x" "<= 1.0" "$verdict"
