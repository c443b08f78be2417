#!/bin/sh
# Starts or stops this test run's own JACK server (dummy driver).
#   jack_server.sh start STATE_DIR [REGISTRY_PROGRAM] | stop STATE_DIR
# The server runs under a name of its own (rvq-test-<pid>), written to
# STATE_DIR/server-name for the tests, so a user's server or another test
# run's is never used or stopped. When no server can be started the start step
# fails where a server is required (CI=true, or RVQ_REQUIRE_JACK=1 as `make
# test` sets it) and is skipped otherwise (exit 77); the tests then skip with
# their own message. The server also ends when the ctest run that started it
# ends without the stop step (killed, interrupted): a watchdog stops it.
# REGISTRY_PROGRAM (rvq_jack_registry) frees the places of dead servers in
# JACK's machine-wide registry first: it has room for 8 servers, and a server
# that was killed keeps its place.
set -u
action=${1:-}
state=${2:-}
registry=${3:-}
[ -n "$state" ] || { echo "usage: $0 start STATE_DIR [REGISTRY_PROGRAM] | stop STATE_DIR" >&2; exit 2; }
mkdir -p "$state"
pidfile=$state/jackd.pid
namefile=$state/server-name

unavailable() {
  echo "JACK tests: $1" >&2
  if [ "${CI:-}" = "true" ] || [ "${RVQ_REQUIRE_JACK:-}" = "1" ]; then exit 1; fi
  echo "no JACK server: the JACK MIDI tests will skip (with CI=true or RVQ_REQUIRE_JACK=1 this is a failure)"
  if [ -n "${RVQ_SKIP_LOG:-}" ]; then
    echo "midi_jack_server_start: no JACK server: $1" | tr '\n' ' ' | sed 's/ *$//' >>"$RVQ_SKIP_LOG"
    echo >>"$RVQ_SKIP_LOG"
  fi
  exit 77
}

# running PID: the process runs (a server that exited stays a zombie child
# of this script, which kill -0 still finds).
running() { run_state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) && [ "$run_state" != Z ]; }

answers() { JACK_DEFAULT_SERVER=$1 JACK_NO_START_SERVER=1 timeout 5 jack_lsp >/dev/null 2>&1; }

# stop_server PID NAME: stops the process only while it is the jackd we started
# under NAME (a pid left in a stale file may belong to another process by now).
# A loaded machine can take seconds to stop it; it is killed only after 15 s.
stop_server() {
  pid=$1
  tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -q -- "jackd -n $2 " || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  i=0
  while kill -0 "$pid" 2>/dev/null && [ $i -lt 75 ]; do
    sleep 0.2
    i=$((i + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null; fi
}

# started_at PID: when the process PID started (so a pid used again later is
# not taken for it), empty once it is gone.
started_at() { cut -d' ' -f22 "/proc/$1/stat" 2>/dev/null; }

# watch PID NAME PARENT: stops our server once PARENT (the ctest run) is gone.
# Detached from ctest's output pipes, which it would otherwise hold open.
watch() {
  parent_start=$(started_at "$3")
  [ -n "$parent_start" ] || return 0
  (
    trap '' HUP INT
    while [ "$(started_at "$3")" = "$parent_start" ] && kill -0 "$1" 2>/dev/null; do sleep 1; done
    stop_server "$1" "$2"
  ) </dev/null >/dev/null 2>&1 &
}

case $action in
start)
  # A server left by an interrupted run of this build is ours to stop.
  [ -f "$pidfile" ] && stop_server $(cat "$pidfile")
  rm -f "$pidfile" "$namefile"
  command -v jack_lsp >/dev/null 2>&1 || unavailable "jack_lsp is not installed (package jackd2)"
  command -v jackd >/dev/null 2>&1 || unavailable "jackd is not installed (package jackd2)"
  if [ -n "$registry" ] && [ -x "$registry" ]; then "$registry"; fi
  name=rvq-test-$$
  # Synchronous, with a long client timeout: a client that a loaded machine
  # holds back for some cycles delays the bus instead of losing the messages
  # sent to it meanwhile (asynchronous mode clears them with the next cycle).
  JACK_NO_START_SERVER=1 jackd -n "$name" -S -t 4000 -d dummy -r 48000 -p 512 </dev/null >"$state/jackd.log" 2>&1 &
  pid=$!
  echo "$pid $name" >"$pidfile"
  # A loaded machine (two cores, sanitizers, other servers) can take many
  # seconds to bring a server up: up to 30 s, as long as it runs.
  deadline=$(($(date +%s) + 30))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    if answers "$name"; then
      echo "$name" >"$namefile"
      watch "$pid" "$name" "$PPID"
      echo "jackd started as $name (pid $pid)"
      exit 0
    fi
    running "$pid" || break
    sleep 0.2
  done
  if running "$pid"; then why="jackd did not answer within 30 s"; else why="jackd did not start"; fi
  stop_server "$pid" "$name"
  rm -f "$pidfile"
  unavailable "$why: $(grep -v -e '^jackdmp ' -e '^Copyright ' -e 'WARRANTY' -e 'free software' -e 'under certain conditions' "$state/jackd.log" 2>/dev/null | tail -n 5)"
  ;;
stop)
  rm -f "$namefile"
  [ -f "$pidfile" ] || exit 0
  started=$(cat "$pidfile")
  rm -f "$pidfile"
  stop_server $started
  echo "jackd stopped"
  ;;
*)
  echo "usage: $0 start STATE_DIR [REGISTRY_PROGRAM] | stop STATE_DIR" >&2
  exit 2
  ;;
esac
