#!/bin/bash
# usage: run_tests.sh EXIT_CODE_PROBE
# What a test program's exit code tells ctest (support/run_tests.h): 77, a
# skip, only when every test it ran skipped and none failed; any failure is 1.
# Each skipped test and its reason is one line of RVQ_SKIP_LOG.
probe=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=0
check() {  # FILTER EXPECTED_EXIT_CODE
  : >"$log"
  RVQ_SKIP_LOG=$log "$probe" --gtest_filter="$1" >/dev/null 2>&1
  local code=$?
  if [ "$code" != "$2" ]; then
    echo "FAILED: tests $1 exit with $code, not $2"
    failed=1
  else
    echo "tests $1: exit code $code"
  fi
}
check 'Skips.*' 77
check 'Skips.*:Passes.*' 0
check 'Skips.*:Fails.*' 1
check 'FailsThenSkips.*' 1
check 'Passes.*' 0
check 'Fails.*' 1
: >"$log"
RVQ_SKIP_LOG=$log "$probe" --gtest_filter='Skips.*:Fails.*' >/dev/null 2>&1
expected="exit_code_probe: Skips.One: skipped on purpose
exit_code_probe: Skips.Two: skipped on purpose, too"
if [ "$(cat "$log")" != "$expected" ]; then
  echo "FAILED: the skip log holds:"; cat "$log"
  failed=1
fi
exit $failed
