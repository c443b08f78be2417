#!/bin/bash
# usage: skipped-tests.sh BUILD_DIR...
# Lists each suite's skipped tests, one line each with its reason: the lines
# the test programs added to BUILD_DIR/skipped-tests.log (RVQ_SKIP_LOG), and
# any test ctest counted as skipped (BUILD_DIR/ctest-output.log) that added
# none. A skip is not a pass: a reader at the end of a run sees what was not
# tested and why.
for dir in "$@"; do
  log=$dir/skipped-tests.log
  output=$dir/ctest-output.log
  lines=$( [ -f "$log" ] && sort -u "$log")
  # ctest's result lines: "  3/418 Test  #416: name ....***Skipped   0.02 sec".
  names=$( [ -f "$output" ] && sed -n 's/^ *[0-9]*\/[0-9]* *Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped .*/\1/p' "$output")
  for name in $names; do
    grep -q -F -e "$name: " -e ": $name: " <<<"$lines" ||
      lines+=$'\n'"$name: skipped (no reason recorded; see $output)"
  done
  lines=$(sed '/^$/d' <<<"$lines")
  if [ -z "$lines" ]; then
    echo "Skipped in $dir: none"
  else
    echo "Skipped in $dir: $(wc -l <<<"$lines")"
    sed 's/^/  /' <<<"$lines"
  fi
done
