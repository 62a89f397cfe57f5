#!/usr/bin/env bash
# Builds the fuzz targets with clang, makes their seed corpora from the test builders and runs each target for
# FUZZ_SECONDS (default 60), one after the other. Inputs that add coverage are kept in <build>/fuzz/corpus,
# crashes, leaks, timeouts and out-of-memory inputs are written to <build>/fuzz/artifacts.
#   fuzz/run.sh [build folder] [target ...]      targets: open anim picture import structure stateful mod
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-fuzz}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(open anim picture import structure stateful mod)
seconds=${FUZZ_SECONDS:-60}

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARO_BUILD_FUZZ=ON \
    -DTESSARO_BUILD_TESTS=OFF -DTESSARO_BUILD_UI=OFF >/dev/null
fi
cmake --build "$build" --target fuzz_all -j "${JOBS:-$(nproc)}"

out="$build/fuzz"
rm -rf "$out/seeds"
"$out/fuzz_make_seeds" "$out/seeds"
# Mod packages are ZIP archives: their seeds are kept in the tree (fuzz/seeds/mod, see fuzz/README.md).
cp -r fuzz/seeds/mod "$out/seeds/mod"
mkdir -p "$out/artifacts"

declare -A maxlen=([open]=16384 [anim]=8192 [picture]=16384 [import]=16384 [structure]=16384 [stateful]=512 [mod]=16384)
failed=()
for target in "${targets[@]}"; do
  mkdir -p "$out/corpus/$target"
  log="$out/$target.log"
  echo "fuzz: $target for ${seconds}s (log $log)"
  dict=(-dict=fuzz/ppm.dict)
  [ "$target" = picture ] && dict=(-dict=fuzz/picture.dict)
  [ "$target" = mod ] && dict=(-dict=fuzz/mod.dict)
  if "$out/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${maxlen[$target]}" \
      -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-" "${dict[@]}" \
      "$out/corpus/$target" "$out/seeds/$target" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb' "$log" | sed 's/^/  /'
  else
    failed+=("$target")
    grep -E 'ERROR|check failed|SUMMARY|Test unit written' "$log" | sed 's/^/  /'
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
