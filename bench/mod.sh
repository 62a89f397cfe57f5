#!/usr/bin/env bash
# Mod packages at scale: the file and the 20,000 changed files of bench/folder.sh (a 64 MiB flash file of 70,000
# resources), made into a mod package (mod create of the file against its replace --from-dir result). Times
# `mod apply` of that package against `replace --from-dir` of the same files, both whole commands (open, read,
# replacements, save); the goal is that applying the mod costs no more. `mod create` is timed for the record.
# Best of REPEAT interleaved rounds.
# Then reading alone (`mod show`), time and peak memory, of that package beside two hostile ones that the limits
# allow: a 64 KiB package whose mod.json is 64 MiB of empty objects, and one whose mod.json is 64 MiB of
# well-formed entries (the most a mod.json may hold); reading must follow the limits, not the text's claims.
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

# ---- Reading packages: the honest one beside the hostile ones --------------------------------------------------
python3 - "$work" <<'EOF'
import sys, zipfile
work = sys.argv[1]
with zipfile.ZipFile(work + "/bomb.tmod", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("mod.json", "[" + "{}," * ((64 << 20) // 3 - 1) + "{}]")
head = ('{"format": "tessaro-mod", "version": 1, "base": {"file": "b.ppm", "crc32": "00000000", "name": "", '
        '"region": "", "resources": 1}, "entries": [\n')
parts, size, n = [head], len(head), 0
while True:
    entry = ('{"number": %d, "occurrence": 0, "ident": %d, "change": "flag", "base_flag": 0, "flag": 1}' % (n, n))
    if size + len(entry) + 4 > (64 << 20): break
    parts.append(entry if n == 0 else ",\n" + entry)
    size += len(parts[-1])
    n += 1
parts.append("]}")
with zipfile.ZipFile(work + "/entries.tmod", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("mod.json", "".join(parts))
EOF
read_figures() {
  local figures
  # A refusal is what the hostile packages must get: its status is not this script's failure.
  /usr/bin/time -o "$work/time.txt" -f "%e %M" "$cli" mod show "$1" >/dev/null 2>&1 || true
  figures=$(tail -n 1 "$work/time.txt")
  awk -v f="$figures" -v k="$(du -k "$1" | cut -f1)" -v what="$2" \
    'BEGIN { split(f, x, " "); printf "  %-48s %8d KiB %8.3f s %8.1f MiB\n", what, k, x[1], x[2] / 1024 }'
}
echo "== reading a package (mod show): package size, time, peak memory"
read_figures "$work/m.tmod" "honest: $entries entries and their files"
read_figures "$work/bomb.tmod" "bomb: mod.json of 64 MiB of {}, refused"
read_figures "$work/entries.tmod" "mod.json of 64 MiB of flag entries, read"
