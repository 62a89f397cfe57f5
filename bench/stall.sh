#!/usr/bin/env bash
# The stall probe (stall_probe) over a 256 MiB flash file of 65,535 resources and over the 5.2 M-entry table:
# every user step of the window, the gallery and the inspector closed and open, timed as the longest time the
# interface thread did not answer, next to its goal of 100 ms.
#
#   bench/stall.sh [BUILD_DIR]        (default: build-bench; `make bench` runs it)
#
# Environment: STALL_RUNS        runs over the 256 MiB file, the worst counts (default 5)
#              STALL_TABLE_RUNS  runs over the 5.2 M-entry table (default 1)
#              BENCH_TMP         where the files go (default /dev/shm, else TMPDIR or /tmp); removed at the end
set -euo pipefail

build=${1:-build-bench}
tool=$build/bench/bench_flash_tool
probe=${STALL_PROBE:-$build/bench/stall_probe}
if [ ! -x "$probe" ]; then
  echo "stall.sh: no $probe (the window is not built): skipped" >&2
  exit 0
fi
default_tmp=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && default_tmp=/dev/shm
work=$(mktemp -d "${BENCH_TMP:-$default_tmp}/tessaro-stall.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/xdg QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} TMPDIR=$work
mkdir -m 700 "$XDG_RUNTIME_DIR"

"$tool" make "$work/big.ppm" 256 65535 >/dev/null
"$tool" make "$work/other.ppm" 16 4000 >/dev/null
"$tool" make-table "$work/table.ppm" 5200000 500000 plain >/dev/null
"$probe" "$work/big.ppm" "$work/other.ppm" 65535 "${STALL_RUNS:-5}" 2>/dev/null
"$probe" "$work/table.ppm" "$work/other.ppm" 5200000 "${STALL_TABLE_RUNS:-1}" 2>/dev/null
