#!/usr/bin/env bash
# The scale run: builds flash files of growing size and resource count, then times tessaro-cli's info,
# list --json, extract --all and resave side by side with cat, read + zlib crc32 and cp of the same file, in
# the same run. Prints the best of REPEAT wall times, the ratios, the peak memory and how each time grows
# with the size.
#
#   bench/scale.sh [BUILD_DIR]        (default: build-bench; `make bench` builds and runs it)
#
# Environment: SCALE_FILES   size:count pairs, MiB and resources (default "4:1000 64:16000 256:65535")
#              REPEAT        rounds; each round runs every command once, in turn, and the fastest run of each
#                            command counts, so that the machine's slow moments hit all of them alike
#                            (default 5)
#              TESSARO_CLI   the tessaro-cli to time (default BUILD_DIR/src/cli/tessaro-cli), e.g. an older build
#              BENCH_TMP     where the temporary folder goes; removed at the end. Default /dev/shm (memory):
#                            the run writes and deletes hundreds of thousands of files, and a disk mounted
#                            with online discard takes milliseconds for each deletion. Give a folder on disk
#                            to include the disk's flushes (resave and extract wait for theirs, cp does not).
set -euo pipefail

build=${1:-build-bench}
cli=${TESSARO_CLI:-$build/src/cli/tessaro-cli}
tool=$build/bench/bench_flash_tool
files=${SCALE_FILES:-"4:1000 64:16000 256:65535"}
repeat=${REPEAT:-5}
gnutime=/usr/bin/time

for exe in "$cli" "$tool" "$gnutime"; do
  [ -x "$exe" ] || { echo "scale.sh: $exe is missing (build with -DTESSARO_BUILD_BENCH=ON; GNU time: scripts/install-deps.sh)" >&2; exit 1; }
done

default_tmp=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && default_tmp=/dev/shm
work=$(mktemp -d "${BENCH_TMP:-$default_tmp}/tessaro-scale.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Room for the largest file, its resave, its copy and its extracted resources, with a margin.
largest=$(for f in $files; do echo "${f%%:*}"; done | sort -n | tail -1)
need_kib=$((largest * 1024 * 5))
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
  echo "scale.sh: $work has $((free_kib / 1024)) MiB free, the run needs about $((need_kib / 1024)) MiB" >&2
  exit 1
fi

# The commands, by name: what runs untimed before each run, and what is timed. FILE is the flash file.
ops="cat read_crc cp cp_sync info list list_text list_huge extract resave"
declare -A PREP CMD
PREP[cat]=":";                    CMD[cat]='cat "$file"'
PREP[read_crc]=":";               CMD[read_crc]='"$tool" read-crc "$file"'
PREP[cp]='rm -f "$work/copy.ppm"'; CMD[cp]='cp "$file" "$work/copy.ppm"'
PREP[cp_sync]="${PREP[cp]}";      CMD[cp_sync]='sh -c '\''cp "$1" "$2" && sync "$2"'\'' sh "$file" "$work/copy.ppm"'
PREP[info]=":";                   CMD[info]='"$cli" info "$file"'
PREP[list]=":";                   CMD[list]='"$cli" list "$file" --json'
PREP[list_text]=":";              CMD[list_text]='"$cli" list "$file"'
# The same list with the C library asked for huge pages on its heap too: what the resources' own copies
# cost in small-page faults.
PREP[list_huge]=":";              CMD[list_huge]='env GLIBC_TUNABLES=glibc.malloc.hugetlb=1 "$cli" list "$file" --json'
PREP[extract]='rm -rf "$work/x"'; CMD[extract]='"$cli" extract "$file" --all --dir "$work/x"'
PREP[resave]='rm -f "$work/out.ppm"'; CMD[resave]='"$cli" resave "$file" -o "$work/out.ppm"'

declare -A T M
# run_once OP: one timed run; keeps the fastest time (seconds) in T[$size,OP], the largest resident set
# (KiB) in M[$size,OP]. Output goes to /dev/null.
run_once() {
  local op=$1 start end s kib
  eval "${PREP[$op]}"
  start=${EPOCHREALTIME/./}
  if ! eval "\"\$gnutime\" -f %M -o \"\$work/rss\" ${CMD[$op]}" >/dev/null 2>"$work/err"; then
    echo "scale.sh: $op failed:" >&2
    cat "$work/err" >&2
    exit 1
  fi
  end=${EPOCHREALTIME/./}
  s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e6 }')
  kib=$(tail -1 "$work/rss")
  if [ -z "${T[$size,$op]:-}" ] || awk -v x="$s" -v y="${T[$size,$op]}" 'BEGIN { exit !(x < y) }'; then
    T[$size,$op]=$s
  fi
  if [ "$kib" -gt "${M[$size,$op]:-0}" ]; then M[$size,$op]=$kib; fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "tessaro scale run: $(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "folder: $work ($(df -PT "$work" | awk 'NR == 2 { print $2 }')), best of $repeat interleaved rounds, wall seconds"
echo

declare -a sizes
for shape in $files; do
  size=${shape%%:*}
  count=${shape##*:}
  file=$work/scale_${size}.ppm
  "$tool" make "$file" "$size" "$count" >/dev/null
  bytes=$(stat -c %s "$file")
  sizes+=("$size")
  cat "$file" >/dev/null # into the page cache, as for every run after the first

  for ((round = 0; round < repeat; round++)); do
    for op in $ops; do run_once "$op"; done
  done
  T[$size,pictures]=$("$tool" picture-sizes "$file")
  rm -rf "$work/x" "$work/out.ppm" "$work/copy.ppm"

  echo "== ${size} MiB file ($bytes bytes), $count resources"
  printf '  %-30s %8s\n' "cat FILE >/dev/null" "${T[$size,cat]}" \
    "read + zlib crc32" "${T[$size,read_crc]}" \
    "cp" "${T[$size,cp]}" \
    "cp + sync of the copy" "${T[$size,cp_sync]}" \
    "GetPictureSize, all rows" "${T[$size,pictures]}"
  printf '  %-30s %8s   %s\n' \
    "info" "${T[$size,info]}" "$(ratio "${T[$size,info]}" "${T[$size,read_crc]}") x (read + crc32), peak $(mib "${M[$size,info]}") MiB, limit $(awk -v b="$bytes" 'BEGIN { printf "%.1f", 2.5 * b / 1048576 + 40 }') MiB" \
    "list --json" "${T[$size,list]}" "$(awk -v a="${T[$size,list]}" -v b="${T[$size,pictures]}" 'BEGIN { printf "%.3f", a - b }') s beyond the picture sizes, $(awk -v a="${T[$size,list]}" -v b="${T[$size,pictures]}" -v c="${T[$size,info]}" 'BEGIN { printf "%.3f", a - b - c }') s beyond them and info, peak $(mib "${M[$size,list]}") MiB" \
    "list (text)" "${T[$size,list_text]}" "" \
    "list --json, heap huge pages" "${T[$size,list_huge]}" "GLIBC_TUNABLES=glibc.malloc.hugetlb=1" \
    "extract --all" "${T[$size,extract]}" "$(ratio "${T[$size,extract]}" "${T[$size,cp]}") x cp, $(awk -v a="${T[$size,extract]}" -v n="$count" 'BEGIN { printf "%.1f", a / n * 1e6 }') us a resource, peak $(mib "${M[$size,extract]}") MiB" \
    "resave" "${T[$size,resave]}" "$(ratio "${T[$size,resave]}" "${T[$size,cp]}") x cp, $(ratio "${T[$size,resave]}" "${T[$size,cp_sync]}") x (cp + sync), peak $(mib "${M[$size,resave]}") MiB"
  echo
  rm -f "$file"
done

# Growth: the exponent e in time ~ size^e between neighbouring files; 1 is linear (size and count grow
# together). Below 1 where the program's start, the same for every size, still weighs.
if [ ${#sizes[@]} -ge 2 ]; then
  echo "== growth exponent (time ~ size^e; 1.00 is linear)"
  printf '  %-9s' "from-to"
  for op in $ops; do printf ' %9s' "$op"; done
  echo
  for ((k = 1; k < ${#sizes[@]}; k++)); do
    a=${sizes[k - 1]}
    b=${sizes[k]}
    printf '  %-9s' "$a-$b"
    for op in $ops; do
      awk -v ta="${T[$a,$op]}" -v tb="${T[$b,$op]}" -v sa="$a" -v sb="$b" \
        'BEGIN { printf " %9.2f", log(tb / ta) / log(sb / sa) }'
    done
    echo
  done
fi
