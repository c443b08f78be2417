#!/bin/bash
# usage: test-counts.sh CTEST_LOG...
# One suite's counts over the ctest runs whose output the logs hold, for the
# last line of `make test`: "456 tests, 0 skipped", or "2 of 456 failed,
# 0 skipped"; names a log that holds no ctest summary (a run that never ended).
missing=
for log in "$@"; do
  grep -q ' tests failed out of [0-9]*$' "$log" 2>/dev/null || missing+=" $log"
done
cat -- "$@" 2>/dev/null | awk -v missing="$missing" '
  # "100% tests passed, 0 tests failed out of 449"
  / tests failed out of [0-9]+$/ { failed += $(NF - 5); total += $NF }
  # "  3/418 Test  #416: name ....***Skipped   0.02 sec"
  /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: .*\*\*\*Skipped / { skipped++ }
  END {
    if (failed) printf "%d of %d failed, %d skipped", failed, total, skipped
    else printf "%d tests, %d skipped", total, skipped
    if (missing != "") printf "; no ctest summary in%s", missing
    print ""
  }'
