#!/bin/bash
# usage: jack_server_dies_with_test.sh TEST_PROGRAM SIGNAL
# A JACK test program that ends abnormally takes the server it started with
# it: the program is run, sent SIGNAL once its own jackd answers, and that
# jackd must be gone within 5 s. A server left behind holds on to the machine's
# JACK state and can keep a later run's server from starting. Skips (77) when
# the program's server cannot be started, unless a server is required
# (CI=true, RVQ_REQUIRE_JACK=1).
set -u
program=$1
signal=$2
# Running, not a zombie waiting for its new parent to reap it.
alive() { state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) && [ "$state" != Z ]; }
"$program" --gtest_filter='JackServerGone.StoppedDuringALoad*' >/dev/null 2>&1 &
test_pid=$!
server=
for _ in $(seq 150); do
  server=$(pgrep -P "$test_pid" -x jackd)
  [ -n "$server" ] && JACK_DEFAULT_SERVER=rvq-gone-$test_pid JACK_NO_START_SERVER=1 timeout 5 jack_lsp >/dev/null 2>&1 && break
  server=
  kill -0 "$test_pid" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$server" ]; then
  kill -KILL "$test_pid" 2>/dev/null
  echo "the test program's JACK server did not start"
  if [ "${CI:-}" = "true" ] || [ "${RVQ_REQUIRE_JACK:-}" = "1" ]; then exit 1; fi
  [ -z "${RVQ_SKIP_LOG:-}" ] || echo "midi_jack_server_dies_with_its_test: the test program's JACK server did not start" >>"$RVQ_SKIP_LOG"
  exit 77
fi
echo "$program (pid $test_pid) runs jackd (pid $server); sending SIG$signal"
kill -"$signal" "$test_pid"
for i in $(seq 50); do
  if ! alive "$server"; then
    echo "jackd (pid $server) was gone $((i * 100)) ms or less after the signal"
    wait "$test_pid"
    exit 0
  fi
  sleep 0.1
done
echo "FAILED: jackd (pid $server) still runs 5 s after its test program got SIG$signal; stopping it"
tr '\0' ' ' <"/proc/$server/cmdline"; echo
kill -TERM "$server"
exit 1
