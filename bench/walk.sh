#!/usr/bin/env bash
# A flash file just over 4 GiB whose records are almost all empty: the demo file, then zeros (each 19 zero bytes a
# record header of length 0, about 226 million of them). Such a file may hold an image the format can address, so
# its record headers are walked before it is read. Times `tessaro-cli info` over it (the walk, then the read as a
# stream) next to `cat FILE > /dev/null`, the speed of reading the file, each with a warm cache (one read first);
# then the walk alone: info over the same file whose last record announces more bytes than the file holds, which
# the walk finds at the end and refuses before the file is read.
#
#   bench/walk.sh [BUILD_DIR]        (default: build-bench)
#
# Environment: WALK_TMP   folder for the file (default /var/tmp); the file is sparse (no room on disk) and removed
#              WALK_RUNS  timed runs of each (default 3; the table takes the median)
#              WALK_CLI   the tessaro-cli to time (default BUILD_DIR/src/cli/tessaro-cli)
set -euo pipefail

build=${1:-build-bench}
cli=${WALK_CLI:-$build/src/cli/tessaro-cli}
here=$(dirname "$(realpath "$0")")
demo=$here/../examples/demo.ppm
runs=${WALK_RUNS:-3}
gnutime=/usr/bin/time
for exe in "$cli" "$gnutime"; do
  [ -x "$exe" ] || { echo "walk.sh: $exe is missing" >&2; exit 1; }
done

work=$(mktemp -d "${WALK_TMP:-/var/tmp}/tessaro-walk.XXXXXX")
trap 'rm -rf "$work"' EXIT
file=$work/empty-records.ppm
cp "$demo" "$file"
truncate -s $(((4 << 30) + 4096)) "$file"
cat "$file" >/dev/null

# median NAME STATUS COMMAND...: runs COMMAND $runs times (exiting with STATUS); prints the median wall time, the
# median processor time (user + system: what a busy machine's load does not stretch) and the largest peak.
median() {
  local name=$1 status=$2 i
  shift 2
  : >"$work/times"
  for ((i = 0; i < runs; i++)); do
    local got=0
    "$gnutime" -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || got=$?
    [ "$got" -eq "$status" ] || { echo "walk.sh: $name exited with $got" >&2; cat "$work/err" >&2; exit 1; }
    tail -n 1 "$work/time" >>"$work/times"
  done
  awk -v name="$name" -v n="$runs" '
    function median(a, k, i, j, t) {
      for (i = 2; i <= k; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return a[int((k + 1) / 2)]
    }
    { wall[NR] = $1; cpu[NR] = $2 + $3; if ($4 > peak) peak = $4 }
    END { printf "%-5s median %6.2f s wall, %5.2f s processor, of %d runs; peak %6.1f MiB\n", name, median(wall, NR),
          median(cpu, NR), n, peak / 1024 }' "$work/times"
}

echo "$(stat -c %s "$file") bytes, load $(cut -d' ' -f1 /proc/loadavg)"
median cat 0 cat "$file"
median info 0 "$cli" info "$file"
# The demo's records end where the demo does; empty records follow every 19 bytes. The last whole one before the
# file's last 100 bytes announces 1000 bytes.
demo_size=$(stat -c %s "$demo")
size=$(stat -c %s "$file")
last=$((demo_size + (size - 100 - demo_size) / 19 * 19))
printf '\x00\x00\x03\xe8' | dd of="$file" bs=1 seek=$((last + 10)) conv=notrunc status=none
median walk 1 "$cli" info "$file"
grep -q "Stream read error: the data record at offset $last" "$work/err" || { cat "$work/err" >&2; exit 1; }
