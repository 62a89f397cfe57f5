#!/usr/bin/env bash
# The format's limit, end to end: writes (streamed) valid flash files of growing size up to 3.9 GiB, the flash
# area at the top of the 32-bit range, and runs every command of tessaro-cli over each under GNU time: info,
# list --json, verify, extract --all, replace (growing and shrinking a blob), set-flag, resave, diff, find,
# export-anim and import-anim; beside them read + zlib crc32 and cp + sync of the same file as references.
# Prints per size and command the wall time, the peak memory and its ratio to the file, then per command the
# exponent of a power law fitted to time over size (1 is linear), and whether every peak stays within 1.15 x
# the file (diff holds two files: its bound is 1.15 x both).
#
#   bench/limit.sh [BUILD_DIR]        (default: build-bench; needs -DTESSARO_BUILD_BENCH=ON)
#
# Environment: LIMIT_SIZES  file sizes in MiB (default "64 512 1024 2048 3994"; 3994 MiB is 3.9 GiB)
#              LIMIT_TMP    folder for the files (default /var/tmp: on disk, not in memory, which the largest
#                           files would crowd); each size needs about 3.5 x its file free, and is removed after
#              LIMIT_LOAD   sizes of 1 GiB and more run only while the 1-minute load is below this (default 1.5)
#              LIMIT_OUT    where the table goes as well (default BUILD_DIR/limit.tsv)
# Not part of `make test`: the larger sizes take many minutes and gigabytes of disk.
set -euo pipefail

build=${1:-build-bench}
cli=${TESSARO_CLI:-$build/src/cli/tessaro-cli}
tool=$build/bench/bench_flash_tool
sizes=${LIMIT_SIZES:-"64 512 1024 2048 3994"}
max_load=${LIMIT_LOAD:-1.5}
out=${LIMIT_OUT:-$build/limit.tsv}
gnutime=/usr/bin/time
for exe in "$cli" "$tool" "$gnutime"; do
  [ -x "$exe" ] || { echo "limit.sh: $exe is missing (build with -DTESSARO_BUILD_BENCH=ON; GNU time: scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d "${LIMIT_TMP:-/var/tmp}/tessaro-limit.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'mib\tcommand\tseconds\tpeak_kib\tfile_bytes\tbound_bytes\tload\n' > "$out"

# A replacement blob of `bytes` pseudo-random bytes, named .nif so that it takes any row.
blob() { head -c "$2" /dev/urandom > "$1"; }
blob "$work/grow.nif" $((3 << 20))
blob "$work/shrink.nif" 1000

# run NAME BOUND_BYTES COMMAND...: times one command, appends its row; its output goes to $work/last.out.
run() {
  local name=$1 bound=$2
  shift 2
  if ! "$gnutime" -f '%e %M' -o "$work/time" "$@" > "$work/last.out" 2> "$work/last.err"; then
    # verify exits 1 when it finds errors: the file is the generator's, so that would be a fault as well.
    echo "limit.sh: $name failed at $mib MiB:" >&2
    cat "$work/last.err" >&2
    exit 1
  fi
  read -r seconds kib < "$work/time"
  local load
  load=$(cut -d' ' -f1 /proc/loadavg)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$mib" "$name" "$seconds" "$kib" "$size" "$bound" "$load" >> "$out"
  printf '  %-15s %8.2f s %9.1f MiB  %5.3f x file  %5.3f x its inputs  (load %s)\n' "$name" "$seconds" \
    "$(echo "$kib / 1024" | bc -l)" "$(echo "$kib * 1024 / $size" | bc -l)" "$(echo "$kib * 1024 / $bound" | bc -l)" "$load"
}

for mib in $sizes; do
  load=$(cut -d' ' -f1 /proc/loadavg)
  if [ "$mib" -ge 1024 ] && [ "$(echo "$load >= $max_load" | bc)" = 1 ]; then
    echo "$mib MiB: skipped, load $load (others are working; LIMIT_LOAD=$max_load)"
    continue
  fi
  free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
  if [ "$free_kib" -lt $((mib * 1024 * 7 / 2)) ]; then
    echo "$mib MiB: skipped, $((free_kib / 1024)) MiB free in $work"
    continue
  fi
  file=$work/limit.ppm
  echo "$mib MiB:"
  "$gnutime" -f '%e %M' -o "$work/time" "$tool" make-limit "$file" "$mib" > "$work/made"
  read -r seconds kib < "$work/time"
  echo "  $(cat "$work/made") in $seconds s, peak $((kib / 1024)) MiB"
  size=$(stat -c %s "$file")
  # A blob (row 1, the largest one where the file has one) grows by 3 MiB and shrinks to 1000 bytes; a flag
  # in the middle of the table flips.
  sync

  run read_crc "$size" "$tool" read-crc "$file"
  rm -f "$work/copy.ppm"
  run cp_sync "$size" sh -c 'cp "$1" "$2" && sync "$2"' sh "$file" "$work/copy.ppm"
  rm -f "$work/copy.ppm"
  run info "$size" "$cli" info "$file"
  run list_json "$size" "$cli" list "$file" --json
  run verify "$size" "$cli" verify "$file"
  run extract_all "$size" "$cli" extract "$file" --all --dir "$work/x"
  rm -rf "$work/x"
  run replace_grow "$size" "$cli" replace "$file" --row 1 --with "$work/grow.nif" -o "$work/grown.ppm"
  run replace_shrink "$size" "$cli" replace "$file" --row 1 --with "$work/shrink.nif" -o "$work/out.ppm"
  rm -f "$work/out.ppm"
  run set_flag "$size" "$cli" set-flag "$file" --row 32767 --value 1 -o "$work/out.ppm"
  rm -f "$work/out.ppm"
  run resave "$size" "$cli" resave "$file" -o "$work/out.ppm"
  rm -f "$work/out.ppm"
  grown=$(stat -c %s "$work/grown.ppm")
  # diff exits 1 when the files differ, as these do.
  run diff $((size + grown)) sh -c '"$@"; [ $? -le 1 ]' sh "$cli" diff "$file" "$work/grown.ppm"
  rm -f "$work/grown.ppm"
  run find "$size" "$cli" find "$file" --text "limit of the format"
  run export_anim "$size" "$cli" export-anim "$file" -o "$work/anim.bin"
  run import_anim "$size" "$cli" import-anim "$file" --from "$work/anim.bin" -o "$work/out.ppm"
  # The import of the chunk's own bytes gives back the same file.
  cmp -s "$file" "$work/out.ppm" || echo "  note: import-anim of the exported chunk wrote other bytes than the file"
  rm -f "$work/out.ppm" "$work/anim.bin" "$file"
done

echo
python3 - "$out" <<'EOF'
import collections, math, sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])][1:]
by = collections.defaultdict(list)
worst = []
for mib, name, seconds, kib, size, bound, load in rows:
    by[name].append((int(size), float(seconds)))
    ratio = int(kib) * 1024 / int(bound)
    if name not in ("read_crc", "cp_sync") and ratio > 1.15:
        worst.append(f"{name} at {mib} MiB: {ratio:.3f}")
print("fitted exponent of time over size (1 = linear), between the smallest and largest size measured:")
for name, points in by.items():
    points.sort()
    usable = [(s, t) for s, t in points if t > 0]
    if len(usable) < 2:
        print(f"  {name:15s} (one size only)")
        continue
    xs = [math.log(s) for s, _ in usable]
    ys = [math.log(t) for _, t in usable]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    k = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    print(f"  {name:15s} {k:5.2f}  over {len(usable)} sizes")
print("peak memory within 1.15 x the file (diff: both its inputs):",
      "met" if not worst else "missed: " + "; ".join(worst))
EOF
