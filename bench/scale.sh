#!/usr/bin/env bash
# The scale run: builds flash files of growing size and resource count, then times tessaro-cli's info,
# list --json, extract --all and resave side by side with cat and cp of the same file, in the same run.
# Prints the best of REPEAT wall times, the ratios, the peak memory and how each time grows with the size.
#
#   bench/scale.sh [BUILD_DIR]        (default: build-bench; `make bench` builds and runs it)
#
# Environment: SCALE_FILES   size:count pairs, MiB and resources (default "4:1000 64:16000 256:65535")
#              REPEAT        runs per command, the fastest counts (default 5)
#              BENCH_TMP     where the temporary folder goes; removed at the end. Default /dev/shm (memory):
#                            the run writes and deletes hundreds of thousands of files, and a disk mounted
#                            with online discard takes milliseconds for each deletion. Give a folder on disk
#                            to include the disk's flushes (resave and extract wait for theirs, cp does not).
set -euo pipefail

build=${1:-build-bench}
cli=$build/src/cli/tessaro-cli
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
need_kib=$(( largest * 1024 * 5 ))
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
  echo "scale.sh: $work has $((free_kib / 1024)) MiB free, the run needs about $((need_kib / 1024)) MiB" >&2
  exit 1
fi

# measure NAME PREP -- COMMAND...: runs PREP (untimed) and COMMAND REPEAT times; sets BEST_S (seconds, the
# fastest run) and PEAK_KIB (the largest resident set seen). COMMAND's output goes to /dev/null.
measure() {
  local prep=$2
  shift 3
  BEST_S=""
  PEAK_KIB=0
  local i start end s kib
  for ((i = 0; i < repeat; i++)); do
    eval "$prep"
    start=${EPOCHREALTIME/./}
    if ! "$gnutime" -f %M -o "$work/rss" "$@" >/dev/null 2>"$work/err"; then
      echo "scale.sh: failed: $*" >&2
      cat "$work/err" >&2
      exit 1
    fi
    end=${EPOCHREALTIME/./}
    s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e6 }')
    kib=$(tail -1 "$work/rss")
    if [ -z "$BEST_S" ] || awk -v x="$s" -v y="$BEST_S" 'BEGIN { exit !(x < y) }'; then BEST_S=$s; fi
    if [ "$kib" -gt "$PEAK_KIB" ]; then PEAK_KIB=$kib; fi
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "tessaro scale run: $(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "folder: $work ($(df -PT "$work" | awk 'NR == 2 { print $2 }')), best of $repeat runs, wall seconds"
echo

ops="cat read_crc cp cp_sync info list list_text extract resave"
declare -A T M
declare -a sizes
for spec in $files; do
  size=${spec%%:*}
  count=${spec##*:}
  file=$work/scale_${size}.ppm
  "$tool" make "$file" "$size" "$count" >/dev/null
  bytes=$(stat -c %s "$file")
  sizes+=("$size")
  cat "$file" >/dev/null # into the page cache, as for every run after the first

  measure cat ":" -- cat "$file";                               T[$size,cat]=$BEST_S
  measure read_crc ":" -- "$tool" read-crc "$file";              T[$size,read_crc]=$BEST_S
  measure cp "rm -f '$work/copy.ppm'" -- cp "$file" "$work/copy.ppm"; T[$size,cp]=$BEST_S
  measure cp_sync "rm -f '$work/copy.ppm'" -- sh -c 'cp "$1" "$2" && sync "$2"' sh "$file" "$work/copy.ppm"
  T[$size,cp_sync]=$BEST_S
  measure info ":" -- "$cli" info "$file";                       T[$size,info]=$BEST_S; M[$size,info]=$PEAK_KIB
  measure list ":" -- "$cli" list "$file" --json;                T[$size,list]=$BEST_S; M[$size,list]=$PEAK_KIB
  measure list_text ":" -- "$cli" list "$file";                  T[$size,list_text]=$BEST_S
  # The same list with the C library asked for huge pages on its heap too: what the resources' own copies
  # cost in small-page faults.
  measure list_huge ":" -- env GLIBC_TUNABLES=glibc.malloc.hugetlb=1 "$cli" list "$file" --json
  T[$size,list_huge]=$BEST_S
  measure extract "rm -rf '$work/x'" -- "$cli" extract "$file" --all --dir "$work/x"
  T[$size,extract]=$BEST_S; M[$size,extract]=$PEAK_KIB
  measure resave "rm -f '$work/out.ppm'" -- "$cli" resave "$file" -o "$work/out.ppm"
  T[$size,resave]=$BEST_S; M[$size,resave]=$PEAK_KIB
  T[$size,pictures]=$("$tool" picture-sizes "$file")
  rm -rf "$work/x" "$work/out.ppm" "$work/copy.ppm"

  echo "== ${size} MiB file ($bytes bytes), $count resources"
  printf '  %-28s %9s\n' "cat FILE >/dev/null" "${T[$size,cat]}" \
    "read + zlib crc32" "${T[$size,read_crc]}" \
    "cp" "${T[$size,cp]}" \
    "cp + sync of the copy" "${T[$size,cp_sync]}" \
    "GetPictureSize, all rows" "${T[$size,pictures]}"
  printf '  %-28s %9s   %s\n' \
    "info" "${T[$size,info]}" "$(ratio "${T[$size,info]}" "${T[$size,read_crc]}") x (read + crc32), peak $(mib "${M[$size,info]}") MiB, limit $(awk -v b="$bytes" 'BEGIN { printf "%.1f", 2.5 * b / 1048576 + 40 }') MiB" \
    "list --json" "${T[$size,list]}" "$(awk -v a="${T[$size,list]}" -v b="${T[$size,pictures]}" 'BEGIN { printf "%.3f", a - b }') s beyond the picture sizes, $(awk -v a="${T[$size,list]}" -v b="${T[$size,pictures]}" -v c="${T[$size,info]}" 'BEGIN { printf "%.3f", a - b - c }') s beyond them and info, peak $(mib "${M[$size,list]}") MiB" \
    "list (text)" "${T[$size,list_text]}" "" \
    "list --json, heap huge pages" "${T[$size,list_huge]}" "GLIBC_TUNABLES=glibc.malloc.hugetlb=1" \
    "extract --all" "${T[$size,extract]}" "$(ratio "${T[$size,extract]}" "${T[$size,cp]}") x cp, $(awk -v a="${T[$size,extract]}" -v n="$count" 'BEGIN { printf "%.1f", a / n * 1e6 }') us a resource, peak $(mib "${M[$size,extract]}") MiB" \
    "resave" "${T[$size,resave]}" "$(ratio "${T[$size,resave]}" "${T[$size,cp]}") x cp, $(ratio "${T[$size,resave]}" "${T[$size,cp_sync]}") x (cp + sync), peak $(mib "${M[$size,resave]}") MiB"
  echo
  rm -f "$file"
done

# Growth: the exponent e in time ~ size^e between neighbouring files; 1 is linear (size and count grow together).
if [ ${#sizes[@]} -ge 2 ]; then
  echo "== growth exponent (time ~ size^e; 1.00 is linear)"
  printf '  %-10s' "from-to"
  for op in $ops; do printf ' %8s' "$op"; done
  echo
  for ((k = 1; k < ${#sizes[@]}; k++)); do
    a=${sizes[k - 1]}
    b=${sizes[k]}
    printf '  %-10s' "$a-$b"
    for op in $ops; do
      awk -v ta="${T[$a,$op]}" -v tb="${T[$b,$op]}" -v sa="$a" -v sb="$b" \
        'BEGIN { printf " %8.2f", log(tb / ta) / log(sb / sa) }'
    done
    echo
  done
fi
