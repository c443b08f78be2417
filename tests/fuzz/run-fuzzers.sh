#!/usr/bin/env bash
# Runs every fuzz target built in a build folder for a bounded time, several
# at once, each from its seed corpus in tests/fuzz/corpus/<name>. Inputs the
# fuzzer adds go to <build>/fuzz-work, never into the repository. Exits
# non-zero when any target finds a crash, a sanitizer report, a leak, a
# timeout or a failed property; the reproducing input is kept as
# <build>/fuzz-work/<name>/crash-* (or leak-*, timeout-*, oom-*).
#
# Usage: run-fuzzers.sh [build folder]       (default build/fuzz)
# Environment: FUZZ_SECONDS (30 per target), FUZZ_JOBS (targets at once: nproc).
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/fuzz}" && pwd) || exit 2
seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-$(nproc)}
work=$build/fuzz-work

# Longest input worth trying per target: a message or payload no longer than
# the 1023-byte receive ring, a block a little past 256 bytes, a file of five
# manuals (3910 bytes) with room to spare.
max_len() {
  case $1 in
    process_message) echo 2048 ;;
    unpack) echo 1024 ;;
    program_image) echo 320 ;;
    preferences) echo 600 ;;
    config_file) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

shopt -s nullglob
targets=()
for bin in "$build"/tests/fuzz/fuzz_*; do
  [[ -f $bin && -x $bin ]] && targets+=("$bin")
done
if ((${#targets[@]} == 0)); then
  echo "run-fuzzers: no fuzz targets in $build/tests/fuzz" >&2
  exit 2
fi

# Leak checking stays on: the model keeps no memory that an input could make it lose.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local bin=$1 name
  name=$(basename "$bin")
  name=${name#fuzz_}
  local dir=$work/$name
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  local seeds=$here/corpus/$name
  [[ -d $seeds ]] || seeds=
  "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len="$(max_len "$name")" \
    -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" $seeds >"$dir/log" 2>&1
  echo $? >"$dir/rc"
}

start=$(date +%s)
echo "run-fuzzers: ${#targets[@]} targets, ${seconds} s each, $jobs at once"
running=0
for bin in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n
    ((running--))
  fi
  run_one "$bin" &
  ((running++))
done
wait

failed=0
for bin in "${targets[@]}"; do
  name=$(basename "$bin")
  name=${name#fuzz_}
  dir=$work/$name
  rc=$(cat "$dir/rc" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
  cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1)
  findings=("$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*)
  if [[ $rc != 0 || ${#findings[@]} -gt 0 ]]; then
    failed=1
    echo "FAIL  $name (exit $rc, ${runs:-?} runs)"
    grep -E 'ERROR: |SUMMARY: |fuzz property failed|runtime error' "$dir/log" | head -5 | sed 's/^/      /'
    for f in "${findings[@]}"; do echo "      input: $f"; done
    echo "      log: $dir/log"
  else
    echo "ok    $name (${runs:-?} runs, ${cov:-cov: ?})"
  fi
done
echo "run-fuzzers: done in $(($(date +%s) - start)) s"
exit $failed
