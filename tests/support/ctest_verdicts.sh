#!/bin/bash
# usage: ctest_verdicts.sh EXIT_CODE_PROBE TEST_RUNNER TESTS_BUILD_DIR
# What ctest reports for a test registered as gtest_discover_tests registers
# ours (its skip pattern included) and run through TEST_RUNNER: a skip only
# when the program says so by its exit code; a test that skipped and then
# failed as its program ended is a failure. And every discovered test program
# of the build runs through TEST_RUNNER.
# The probe's skips are on purpose: they stay out of the run's list of skips.
unset RVQ_SKIP_LOG
probe=$1
runner=$2
built=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

found=0
for include in "$built"/*_include.cmake; do
  [ -f "$include" ] || continue
  found=1
  grep -q -F -- "$runner" "$include" || { echo "FAILED: $include does not run its tests through $runner"; failed=1; }
done
((found)) || { echo "FAILED: no discovered test programs in $built"; failed=1; }

declare -A expected=([Skips.One]=Skipped [Passes.One]=Passed [Fails.One]=Failed [SkipsThenFailsAtExit.One]=Failed)
for name in "${!expected[@]}"; do
  echo "add_test([=[$name]=] bash [==[$runner]==] [==[$probe]==] --gtest_filter=$name)"
  echo "set_tests_properties([=[$name]=] PROPERTIES SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==] SKIP_RETURN_CODE 77)"
done >"$work/CTestTestfile.cmake"
(cd "$work" && ctest >ctest.log 2>&1)
for name in "${!expected[@]}"; do
  # "1/4 Test #1: Skips.One ....***Skipped   0.01 sec", "... Passed    0.01 sec"
  line=$(grep -F -e " $name " "$work/ctest.log" | grep -E 'Test +#[0-9]+:')
  case $line in
  *" Passed "*) got=Passed ;;
  *"***Skipped"*) got=Skipped ;;
  *"***Failed"* | *"***Exception"*) got=Failed ;;
  *) got="no result" ;;
  esac
  if [ "$got" != "${expected[$name]}" ]; then
    echo "FAILED: $name: ctest says $got, not ${expected[$name]}"
    failed=1
  else
    echo "$name: $got"
  fi
done
((failed)) && cat "$work/ctest.log"
exit $failed
