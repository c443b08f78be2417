#!/bin/bash
# usage: skip_by_exit_code.sh TEST_PROGRAM ARGUMENTS...
# Runs one test program for ctest. gtest_discover_tests gives each test the
# skip pattern "[  SKIPPED ]", and ctest lets that pattern win over the exit
# code: a test that skipped and then failed as its program ended (a leak
# report, a crash at exit) was counted as skipped. Here gtest's line reads
# "[  skipped ]", so only the exit code says "skipped" (77: every test run
# skipped and none failed, support/run_tests.h).
"$@" 2>&1 | sed -u 's/\[  SKIPPED \]/[  skipped ]/g'
exit "${PIPESTATUS[0]}"
