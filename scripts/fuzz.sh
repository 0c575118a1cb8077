#!/usr/bin/env bash
# Runs the libFuzzer targets of build-fuzz/ (built by `make fuzz` or `make fuzz-replay`).
#   scripts/fuzz.sh run SECONDS [TARGET...]  fuzz each target SECONDS seconds, starting from its seeds
#   scripts/fuzz.sh replay [TARGET...]       run each target once over its seeds and saved reproducers
# New inputs go to build-fuzz/corpus/<target>/, never into the committed seeds; a failing input is
# saved in build-fuzz/artifacts/<target>/. Exits non-zero when any target fails.
set -uo pipefail
cd "$(dirname "$0")/.."

mode=${1:?usage: scripts/fuzz.sh run SECONDS [TARGET...] | replay [TARGET...]}
shift
seconds=0
if [ "$mode" = run ]; then
  seconds=${1:?usage: scripts/fuzz.sh run SECONDS [TARGET...]}
  shift
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for folder in Tests/Fuzz/*/; do
    targets+=("$(basename "$folder")")
  done
fi

# Any sanitizer report ends the input's run; leaks count as failures too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if [ -x /usr/lib/llvm-16/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
fi

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

replay_one() {
  local target=$1 binary=build-fuzz/Tests/Fuzz/${1}Fuzz artifacts=build-fuzz/artifacts/$1
  local inputs=() folder file
  for folder in seeds crashes-fixed; do
    if [ -d "Tests/Fuzz/$target/$folder" ]; then
      while IFS= read -r -d '' file; do inputs+=("$file"); done \
        < <(find "Tests/Fuzz/$target/$folder" -type f ! -name '.*' -print0 | sort -z)
    fi
  done
  if [ ${#inputs[@]} -eq 0 ]; then
    echo "== $target: no seeds"
    return 1
  fi
  if "$binary" -timeout=60 -rss_limit_mb=4096 -artifact_prefix="$artifacts/" "${inputs[@]}" \
      > "$artifacts/replay.log" 2>&1; then
    echo "== $target: ${#inputs[@]} inputs replayed"
  else
    echo "== $target: FAILED replaying its inputs (log: $artifacts/replay.log)"
    tail -n 40 "$artifacts/replay.log"
    return 1
  fi
}

run_one() {
  local target=$1 binary=build-fuzz/Tests/Fuzz/${1}Fuzz artifacts=build-fuzz/artifacts/$1
  local corpus=build-fuzz/corpus/$target log=build-fuzz/artifacts/$1/run.log runs
  mkdir -p "$corpus"
  if "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" "Tests/Fuzz/$target/seeds" > "$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    echo "== $target: ${runs:-?} runs in ${seconds} s, no failure"
  else
    echo "== $target: FAILED (log: $log)"
    grep -E 'ERROR|property does not hold|Test unit written|SUMMARY' "$log" | head -n 10
    return 1
  fi
}

one() {
  local target=$1
  mkdir -p "build-fuzz/artifacts/$target"
  if [ ! -x "build-fuzz/Tests/Fuzz/${target}Fuzz" ]; then
    echo "== $target: no executable at build-fuzz/Tests/Fuzz/${target}Fuzz"
    touch "$results/$target"
    return
  fi
  if [ "$mode" = replay ]; then
    replay_one "$target" > "$results/$target.out" 2>&1 || touch "$results/$target"
  else
    run_one "$target" > "$results/$target.out" 2>&1 || touch "$results/$target"
  fi
  cat "$results/$target.out"
}

# Targets run side by side, FUZZ_JOBS at a time (each uses one core).
jobs_at_once=${FUZZ_JOBS:-$(nproc)}
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do
    wait -n
  done
  one "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
  [ -e "$results/$target" ] && failed+=("$target")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz targets that failed: ${failed[*]}"
  exit 1
fi
echo "Every fuzz target passed."
