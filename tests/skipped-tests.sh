#!/bin/bash
# usage: skipped-tests.sh BUILD_DIR...
# Lists each suite's skipped tests, one short line each, the reason first:
# the lines the test programs added to BUILD_DIR/skipped-tests.log
# (RVQ_SKIP_LOG), and any test ctest counted as skipped (its result lines in
# BUILD_DIR/ctest*-output.log) that added none. A skip is not a pass: a
# reader at the end of a run sees what was not tested and why. A long reason
# is cut; the log keeps it whole.
for dir in "$@"; do
  log=$dir/skipped-tests.log
  lines=$( [ -f "$log" ] && sort -u "$log")
  for output in "$dir"/ctest*-output.log; do
    [ -f "$output" ] || continue
    # ctest's result lines: "  3/418 Test  #416: name ....***Skipped   0.02 sec".
    for name in $(sed -n 's/^ *[0-9]*\/[0-9]* *Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped .*/\1/p' "$output"); do
      grep -q -F -e "$name: " -e ": $name: " <<<"$lines" ||
        lines+=$'\n'"$name: no reason recorded (see $output)"
    done
  done
  lines=$(sed '/^$/d' <<<"$lines")
  if [ -z "$lines" ]; then
    echo "Skipped in $dir: none"
    continue
  fi
  echo "Skipped in $dir: $(wc -l <<<"$lines")"
  # "test: reason" or, from a test program, "program: Suite.Test: reason".
  list=$(awk '
    {
      i = index($0, ": ")
      name = substr($0, 1, i - 1)
      reason = substr($0, i + 2)
      if (match(reason, /^[^ :]+\.[^ :]+: /)) {
        name = substr(reason, 1, RLENGTH - 2) " (" name ")"
        reason = substr(reason, RLENGTH + 1)
      }
      if (length(reason) > 70) reason = substr(reason, 1, 67) "..."
      print "  " reason "  [" name "]"
    }' <<<"$lines" | sort)
  echo "$list"
  grep -q '\.\.\.  \[' <<<"$list" && echo "  (whole reasons: $log)"
done
