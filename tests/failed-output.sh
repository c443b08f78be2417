#!/bin/bash
# usage: failed-output.sh ctest-output.log...
# Prints what each failed test wrote, as ctest --output-on-failure kept it:
# at the end of a long run this is where a reader (or a CI page that shows
# only the end) finds why a test failed. At most 80 lines a test. Skipped
# tests are listed apart (skipped-tests.sh).
for log in "$@"; do
  [ -f "$log" ] || continue
  awk -v file="$log" '
    # A result line: "  3/418 Test #416: name ....***Failed  12.3 sec".
    /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / {
      if (keep) flush()
      keep = ($0 !~ / Passed +[0-9.]+ sec$/ && $0 !~ /Not Run/ && $0 !~ /\*\*\*Skipped /)
      if (keep) { header = $0; n = 0 }
      next
    }
    /^ *Start +[0-9]+: / || /tests passed, / || /^The following tests/ { if (keep) flush(); keep = 0; next }
    keep { lines[++n] = $0 }
    function flush(   i, from) {
      gsub(/ \.\.\.+/, " ...", header)
      print "--- " file ": " header
      from = n > 80 ? n - 79 : 1
      if (from > 1) print "    (" from - 1 " earlier lines left out)"
      for (i = from; i <= n; i++) print lines[i]
      keep = 0
    }
    END { if (keep) flush() }
  ' "$log"
done
