#!/usr/bin/env bash
# The scale run: builds flash files of growing size and resource count, then times tessaro-cli's info, list,
# verify, extract --all and resave, and the window's open + list (window_probe, offscreen), side by side with
# cat, read + zlib crc32, cp and cp + sync of the same file, in the same run. Then the same commands over tables
# of one size and count but another shape (reverse order, equal offsets, one-byte resources) and over a table
# of 5.2 million tiny entries. Prints the best of REPEAT wall times, the ratios, the peak memory, how each time
# grows with the size, and at the end every goal next to its measure (met or missed). Writes it all as JSON.
#
#   bench/scale.sh [BUILD_DIR]        (default: build-bench; `make bench` builds and runs it)
#
# Environment: SCALE_FILES   size:count pairs, MiB and resources (default "1:250 4:1000 16:4000 64:16000
#                            256:65535"); the goals read the 64 and 256 MiB files
#              REPEAT        rounds; each round runs every command once, in turn, and the fastest run of each
#                            command counts, so that the machine's slow moments hit all of them alike
#                            (default 5)
#              SHAPE_REPEAT  rounds over the table shapes (default 3)
#              SLOW_REPEAT   rounds of verify and extract --all, the longest commands, whose best is steadier
#                            (default 2; at most the rounds above)
#              SHAPES        0: skip the table shapes and the 5.2 M-entry table
#              TESSARO_CLI   the tessaro-cli to time (default BUILD_DIR/src/cli/tessaro-cli), e.g. an older build
#              WINDOW_PROBE  the window_probe to time (default BUILD_DIR/bench/window_probe; the window's rows
#                            are left out when there is none), e.g. one built against an older window
#              BENCH_JSON    where the JSON goes (default BUILD_DIR/bench.json); bench/plot.py draws it
#              BENCH_TMP     where the temporary folder goes; removed at the end. Default /dev/shm (memory):
#                            the run writes and deletes hundreds of thousands of files, and a disk mounted
#                            with online discard takes milliseconds for each deletion. Give a folder on disk
#                            to include the disk's flushes (resave and extract wait for theirs, cp does not).
set -euo pipefail

build=${1:-build-bench}
cli=${TESSARO_CLI:-$build/src/cli/tessaro-cli}
tool=$build/bench/bench_flash_tool
probe=${WINDOW_PROBE:-$build/bench/window_probe}
files=${SCALE_FILES:-"1:250 4:1000 16:4000 64:16000 256:65535"}
repeat=${REPEAT:-5}
shape_repeat=${SHAPE_REPEAT:-3}
slow_repeat=${SLOW_REPEAT:-2}
shapes=${SHAPES:-1}
json=${BENCH_JSON:-$build/bench.json}
gnutime=/usr/bin/time

for exe in "$cli" "$tool" "$gnutime"; do
  [ -x "$exe" ] || { echo "scale.sh: $exe is missing (build with -DTESSARO_BUILD_BENCH=ON; GNU time: scripts/install-deps.sh)" >&2; exit 1; }
done
window=1
if [ ! -x "$probe" ]; then
  echo "scale.sh: no $probe (the window is not built): the window's rows are left out" >&2
  window=0
fi

default_tmp=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && default_tmp=/dev/shm
work=$(mktemp -d "${BENCH_TMP:-$default_tmp}/tessaro-scale.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Room for the largest file, its resave, its copy and its extracted resources, with a margin.
largest=$(for f in $files; do echo "${f%%:*}"; done | sort -n | tail -1)
[ "$shapes" = 1 ] && [ "$largest" -lt 64 ] && largest=64
need_kib=$((largest * 1024 * 5))
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
  echo "scale.sh: $work has $((free_kib / 1024)) MiB free, the run needs about $((need_kib / 1024)) MiB" >&2
  exit 1
fi
# The window's platform plugin complains without a runtime folder; give it one of the run's own.
export XDG_RUNTIME_DIR=$work/xdg QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The commands, by name: what runs untimed before each run, and what is timed. $file is the flash file and
# $count its resources. The window's time is the probe's own (open + list, without the process's start).
declare -A PREP CMD
PREP[cat]=":";                    CMD[cat]='cat "$file"'
PREP[read_crc]=":";               CMD[read_crc]='"$tool" read-crc "$file"'
PREP[cp]='rm -f "$work/copy.ppm"'; CMD[cp]='cp "$file" "$work/copy.ppm"'
PREP[cp_sync]="${PREP[cp]}";      CMD[cp_sync]='sh -c '\''cp "$1" "$2" && sync "$2"'\'' sh "$file" "$work/copy.ppm"'
PREP[info]=":";                   CMD[info]='"$cli" info "$file"'
PREP[list]=":";                   CMD[list]='"$cli" list "$file" --json'
PREP[list_text]=":";              CMD[list_text]='"$cli" list "$file"'
PREP[verify]=":";                 CMD[verify]='"$cli" verify "$file"'
PREP[extract]='rm -rf "$work/x"'; CMD[extract]='"$cli" extract "$file" --all --dir "$work/x"'
PREP[resave]='rm -f "$work/out.ppm"'; CMD[resave]='"$cli" resave "$file" -o "$work/out.ppm"'
PREP[window]=":";                 CMD[window]='"$probe" "$file" "$count"'
ref_ops="cat read_crc cp cp_sync"
cli_ops="info list list_text verify extract resave"
[ "$window" = 1 ] && cli_ops="$cli_ops window"

declare -A T M
# run_once KEY OP: one timed run over $file; keeps the fastest time (seconds) in T[KEY,OP] and the largest
# resident set (KiB) in M[KEY,OP]. verify exits 1 when it reports findings (the scale files store their tables
# in reverse order, which it reports); every other failure ends the run.
run_once() {
  local key=$1 op=$2 start end s kib status=0
  eval "${PREP[$op]}"
  start=${EPOCHREALTIME/./}
  eval "\"\$gnutime\" -f %M -o \"\$work/rss\" ${CMD[$op]}" >"$work/out" 2>"$work/err" || status=$?
  end=${EPOCHREALTIME/./}
  if [ "$status" -ne 0 ] && ! { [ "$op" = verify ] && [ "$status" -eq 1 ]; }; then
    echo "scale.sh: $op failed ($status) on $file:" >&2
    tail -5 "$work/err" >&2
    exit 1
  fi
  if [ "$op" = window ]; then
    s=$(sed -n 's/.*"total_s": \([0-9.]*\).*/\1/p' "$work/out")
  else
    s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e6 }')
  fi
  kib=$(tail -1 "$work/rss" | tr -dc 0-9)
  if [ -z "${T[$key,$op]:-}" ] || awk -v x="$s" -v y="${T[$key,$op]}" 'BEGIN { exit !(x < y) }'; then
    T[$key,$op]=$s
  fi
  if [ "$kib" -gt "${M[$key,$op]:-0}" ]; then M[$key,$op]=$kib; fi
}

# measure KEY ROUNDS OPS...: ROUNDS interleaved rounds of OPS over $file; notes the load average around them.
declare -A LOAD
measure() {
  local key=$1 rounds=$2 round op
  shift 2
  local before
  before=$(cut -d' ' -f1 /proc/loadavg)
  cat "$file" >/dev/null # into the page cache, as for every run after the first
  for ((round = 0; round < rounds; round++)); do
    for op in "$@"; do
      case $op in verify | extract) [ "$round" -lt "$slow_repeat" ] || continue ;; esac
      run_once "$key" "$op"
    done
  done
  LOAD[$key]="$before-$(cut -d' ' -f1 /proc/loadavg)"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
name_of() { case $1 in list) echo "list --json" ;; list_text) echo list ;; *) echo "$1" ;; esac; }
per_entry_us() { awk -v a="$1" -v n="$2" 'BEGIN { printf "%.2f", a / n * 1e6 }'; }

echo "tessaro scale run: $(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "tool: $cli$([ "$window" = 1 ] && echo ", window: $probe")"
echo "folder: $work ($(df -PT "$work" | awk 'NR == 2 { print $2 }')), best of $repeat interleaved rounds ($slow_repeat for verify and extract), wall seconds"
echo

# Records of the JSON, one per file measured: key, group, MiB, bytes, resources.
declare -a keys
declare -A BYTES COUNT GROUP MIB
declare -a sizes

# ---- Files of growing size ----------------------------------------------------------------------------------
for shape in $files; do
  size=${shape%%:*}
  count=${shape##*:}
  key=$size
  file=$work/scale_${size}.ppm
  "$tool" make "$file" "$size" "$count" >/dev/null
  bytes=$(stat -c %s "$file")
  sizes+=("$size")
  keys+=("$key")
  BYTES[$key]=$bytes COUNT[$key]=$count GROUP[$key]=scale MIB[$key]=$size

  # shellcheck disable=SC2086
  measure "$key" "$repeat" $ref_ops $cli_ops
  T[$key,pictures]=$("$tool" picture-sizes "$file")
  rm -rf "$work/x" "$work/out.ppm" "$work/copy.ppm"

  echo "== ${size} MiB file ($bytes bytes), $count resources, load average ${LOAD[$key]}"
  printf '  %-30s %8s\n' "cat FILE >/dev/null" "${T[$key,cat]}" \
    "read + zlib crc32" "${T[$key,read_crc]}" \
    "cp" "${T[$key,cp]}" \
    "cp + sync of the copy" "${T[$key,cp_sync]}" \
    "GetPictureSize, all rows" "${T[$key,pictures]}"
  printf '  %-30s %8s   %s\n' \
    "info" "${T[$key,info]}" "$(ratio "${T[$key,info]}" "${T[$key,read_crc]}") x (read + crc32), peak $(mib "${M[$key,info]}") MiB ($(ratio "${M[$key,info]}" $((bytes / 1024))) x file)" \
    "list --json" "${T[$key,list]}" "$(awk -v a="${T[$key,list]}" -v b="${T[$key,pictures]}" -v c="${T[$key,info]}" 'BEGIN { printf "%.3f", a - b - c }') s beyond the picture sizes and info, peak $(mib "${M[$key,list]}") MiB" \
    "list (text)" "${T[$key,list_text]}" "peak $(mib "${M[$key,list_text]}") MiB" \
    "verify" "${T[$key,verify]}" "$(per_entry_us "${T[$key,verify]}" "$count") us a resource, peak $(mib "${M[$key,verify]}") MiB" \
    "extract --all" "${T[$key,extract]}" "$(ratio "${T[$key,extract]}" "${T[$key,cp]}") x cp, $(per_entry_us "${T[$key,extract]}" "$count") us a resource, peak $(mib "${M[$key,extract]}") MiB" \
    "resave" "${T[$key,resave]}" "$(ratio "${T[$key,resave]}" "${T[$key,cp]}") x cp, $(ratio "${T[$key,resave]}" "${T[$key,cp_sync]}") x (cp + sync), peak $(mib "${M[$key,resave]}") MiB"
  if [ "$window" = 1 ]; then
    printf '  %-30s %8s   %s\n' "window: open + list" "${T[$key,window]}" "peak $(mib "${M[$key,window]}") MiB ($(ratio "${M[$key,window]}" $((bytes / 1024))) x file)"
  fi
  echo
  rm -f "$file"
done

# Growth: the exponent e in time ~ size^e between neighbouring files; 1 is linear (size and count grow
# together). Below 1 where the program's start, the same for every size, still weighs.
growth_ops="info list list_text verify extract resave"
[ "$window" = 1 ] && growth_ops="$growth_ops window"
if [ ${#sizes[@]} -ge 2 ]; then
  echo "== growth exponent (time ~ size^e; 1.00 is linear)"
  printf '  %-9s' "from-to"
  for op in $growth_ops; do printf ' %9s' "$op"; done
  echo
  for ((k = 1; k < ${#sizes[@]}; k++)); do
    a=${sizes[k - 1]}
    b=${sizes[k]}
    printf '  %-9s' "$a-$b"
    for op in $growth_ops; do
      awk -v ta="${T[$a,$op]}" -v tb="${T[$b,$op]}" -v sa="$a" -v sb="$b" \
        'BEGIN { printf " %9.2f", log(tb / ta) / log(sb / sa) }'
    done
    echo
  done
  echo
fi

# ---- Table shapes: the same count, stored otherwise ----------------------------------------------------------
shape_keys="plain reverse equal onebyte"
shape_ops="info list_text list verify extract resave"
[ "$window" = 1 ] && shape_ops="$shape_ops window"
if [ "$shapes" = 1 ]; then
  count=65535
  for shape in $shape_keys; do
    key=shape_$shape
    file=$work/$key.ppm
    case $shape in
      onebyte) "$tool" make-table "$file" "$count" "$count" plain >/dev/null ;;
      *) "$tool" make "$file" 64 "$count" "$shape" >/dev/null ;;
    esac
    keys+=("$key")
    BYTES[$key]=$(stat -c %s "$file") COUNT[$key]=$count GROUP[$key]=shape MIB[$key]=$((BYTES[$key] >> 20))
    # shellcheck disable=SC2086
    measure "$key" "$shape_repeat" $shape_ops
    rm -rf "$work/x" "$work/out.ppm" "$file"
  done
  echo "== table shapes, $count resources each: microseconds a resource (best of $shape_repeat), peak MiB"
  printf '  %-34s' "shape"
  for op in $shape_ops; do printf ' %9s' "$op"; done
  printf '   %s\n' "load average"
  for shape in $shape_keys; do
    key=shape_$shape
    case $shape in
      plain) what="plain, 64 MiB" ;;
      reverse) what="reverse order, 64 MiB" ;;
      equal) what="equal offsets, 64 MiB" ;;
      onebyte) what="one byte each, $(mib $((BYTES[$key] / 1024))) MiB" ;;
    esac
    printf '  %-34s' "$what"
    for op in $shape_ops; do printf ' %9s' "$(per_entry_us "${T[$key,$op]}" "$count")"; done
    printf '   %s\n' "${LOAD[$key]}"
    printf '  %-34s' "  peak"
    for op in $shape_ops; do printf ' %9s' "$(mib "${M[$key,$op]}")"; done
    echo
  done
  echo

  # ---- The 5.2 M-entry table: 60 MiB of 12-byte entries, one resource in ten of one byte, the rest empty ----
  key=table5m
  count=5200000
  file=$work/$key.ppm
  "$tool" make-table "$file" "$count" 500000 plain >/dev/null
  keys+=("$key")
  BYTES[$key]=$(stat -c %s "$file") COUNT[$key]=$count GROUP[$key]=table5m MIB[$key]=$((BYTES[$key] >> 20))
  table_ops="info list_text list"
  [ "$window" = 1 ] && table_ops="$table_ops window"
  # shellcheck disable=SC2086
  measure "$key" 1 $table_ops
  rm -f "$file"
  echo "== ${BYTES[$key]} bytes, $count table entries (one run), load average ${LOAD[$key]}"
  for op in $table_ops; do
    printf '  %-30s %8s   peak %s MiB (%s x file), %s bytes an entry\n' "$(name_of "$op")" "${T[$key,$op]}" "$(mib "${M[$key,$op]}")" \
      "$(ratio "${M[$key,$op]}" $((BYTES[$key] / 1024)))" "$(awk -v m="${M[$key,$op]}" -v n="$count" 'BEGIN { printf "%.0f", m * 1024 / n }')"
  done
  echo
fi

# ---- Goals ---------------------------------------------------------------------------------------------------
# goal NAME MEASURED LIMIT UNIT: one line of the table and one record of the JSON; "not run" when the run did
# not measure it (a missing file size, no window).
declare -a goals
goal() {
  local name=$1 measured=$2 limit=$3 unit=$4 verdict
  if [ -z "$measured" ]; then
    verdict="not run"
    printf '  %-52s %12s %12s   %s\n' "$name" "-" "-" "$verdict"
    goals+=("{\"goal\": \"$name\", \"measured\": null, \"limit\": $limit, \"unit\": \"$unit\", \"met\": null}")
    return
  fi
  if awk -v m="$measured" -v l="$limit" 'BEGIN { exit !(m <= l) }'; then verdict=met; else
    verdict="MISSED by $(awk -v m="$measured" -v l="$limit" 'BEGIN { printf "%.0f %%", (m / l - 1) * 100 }')"
  fi
  printf '  %-52s %12s %12s   %s\n' "$name" "$measured $unit" "<= $limit" "$verdict"
  goals+=("{\"goal\": \"$name\", \"measured\": $measured, \"limit\": $limit, \"unit\": \"$unit\", \"met\": $([ "$verdict" = met ] && echo true || echo false)}")
}
has() { [ -n "${T[$1,$2]:-}" ]; }
mib_of() { has "$1" "$2" && mib "${M[$1,$2]}" || true; }
limit_mib() { awk -v b="${BYTES[$1]:-0}" -v f="$2" -v c="$3" 'BEGIN { printf "%.1f", f * b / 1048576 + c }'; }

echo "== goals (measured in this run)"
printf '  %-52s %12s %12s\n' "" "measured" "goal"
for op in info list_text list verify resave; do
  goal "peak memory of $(name_of "$op"), 64 MiB file" "$(mib_of 64 "$op")" "$(limit_mib 64 1.2 30)" MiB
done
goal "peak memory of the window, 256 MiB file listed" "$(mib_of 256 window)" "$(limit_mib 256 1.5 100)" MiB
goal "peak memory of list, 5.2 M-entry table" "$(mib_of table5m list_text)" "$(limit_mib table5m 3 0)" MiB
goal "peak memory of list --json, 5.2 M-entry table" "$(mib_of table5m list)" "$(limit_mib table5m 3 0)" MiB
goal "peak memory of the window, 5.2 M-entry table" "$(mib_of table5m window)" "$(limit_mib table5m 3 0)" MiB
goal "resave / (cp + sync), 64 MiB" "$(has 64 resave && ratio "${T[64,resave]}" "${T[64,cp_sync]}")" 1.25 x
goal "info / (read + zlib crc32), 64 MiB" "$(has 64 info && ratio "${T[64,info]}" "${T[64,read_crc]}")" 1.1 x
goal "window open + list, 256 MiB file" "$(has 256 window && echo "${T[256,window]}")" 1.0 s
# Linear: from 64 to 256 MiB (the smaller files still weigh the program's start) each time grows as the size
# does; 15 % over is the machine's noise between two rounds.
for op in $growth_ops; do
  goal "growth exponent of $(name_of "$op"), 64 to 256 MiB" \
    "$(has 64 "$op" && has 256 "$op" && awk -v ta="${T[64,$op]}" -v tb="${T[256,$op]}" 'BEGIN { printf "%.2f", log(tb / ta) / log(4) }')" 1.15 ""
done
# The shapes against the plain table, per entry; 15 % over is noise, as above.
for shape in reverse equal onebyte; do
  for op in $shape_ops; do
    goal "$shape / plain, $(name_of "$op") per resource" "$(has shape_plain "$op" && has "shape_$shape" "$op" && ratio "${T[shape_$shape,$op]}" "${T[shape_plain,$op]}")" 1.15 x
  done
done
echo

# ---- JSON ------------------------------------------------------------------------------------------------------
{
  printf '{\n  "date": "%s",\n  "cores": %s,\n  "cli": "%s",\n  "window_probe": "%s",\n  "rounds": %s,\n  "files": [\n' \
    "$(date -u +%Y-%m-%dT%H:%MZ)" "$(nproc)" "$cli" "$([ "$window" = 1 ] && echo "$probe")" "$repeat"
  sep=""
  for key in "${keys[@]}"; do
    printf '%s    {"key": "%s", "group": "%s", "mib": %s, "bytes": %s, "resources": %s, "load": "%s", "ops": {' \
      "$sep" "$key" "${GROUP[$key]}" "${MIB[$key]}" "${BYTES[$key]}" "${COUNT[$key]}" "${LOAD[$key]}"
    osep=""
    for op in $ref_ops $cli_ops pictures; do
      has "$key" "$op" || continue
      printf '%s"%s": {"s": %s, "peak_kib": %s}' "$osep" "$op" "${T[$key,$op]}" "${M[$key,$op]:-null}"
      osep=", "
    done
    printf '}}'
    sep=$',\n'
  done
  printf '\n  ],\n  "goals": [\n'
  sep=""
  for g in "${goals[@]}"; do printf '%s    %s' "$sep" "$g"; sep=$',\n'; done
  printf '\n  ]\n}\n'
} >"$json"
echo "JSON: $json"
