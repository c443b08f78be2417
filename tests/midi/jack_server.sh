#!/bin/sh
# Starts or stops the JACK server (dummy driver) for the JACK MIDI tests.
#   jack_server.sh start|stop STATE_DIR
# A server that already answers is used as it is and left running. When no
# server can be started the start step fails with CI=true and is skipped
# otherwise (exit 77); the tests then skip with their own message.
set -u
action=${1:-}
state=${2:-}
[ -n "$state" ] || { echo "usage: $0 start|stop STATE_DIR" >&2; exit 2; }
mkdir -p "$state"
pidfile=$state/jackd.pid

unavailable() {
  echo "JACK tests: $1" >&2
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  echo "no JACK server: the JACK MIDI tests will skip (with CI=true this is a failure)"
  exit 77
}

answers() { timeout 5 jack_lsp >/dev/null 2>&1; }

case $action in
start)
  rm -f "$pidfile"
  command -v jack_lsp >/dev/null 2>&1 || unavailable "jack_lsp is not installed (package jackd2)"
  if answers; then
    echo "a JACK server is already running; the tests use it"
    exit 0
  fi
  command -v jackd >/dev/null 2>&1 || unavailable "jackd is not installed (package jackd2)"
  JACK_NO_START_SERVER=1 jackd -d dummy -r 48000 -p 512 </dev/null >"$state/jackd.log" 2>&1 &
  pid=$!
  echo "$pid" >"$pidfile"
  i=0
  while [ $i -lt 50 ]; do
    if answers; then
      echo "jackd started (pid $pid)"
      exit 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
    i=$((i + 1))
  done
  kill -TERM "$pid" 2>/dev/null
  rm -f "$pidfile"
  unavailable "jackd did not start: $(tail -n 5 "$state/jackd.log" 2>/dev/null)"
  ;;
stop)
  [ -f "$pidfile" ] || exit 0
  pid=$(cat "$pidfile")
  rm -f "$pidfile"
  kill -TERM "$pid" 2>/dev/null || exit 0
  i=0
  while kill -0 "$pid" 2>/dev/null && [ $i -lt 25 ]; do
    sleep 0.2
    i=$((i + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null; fi
  echo "jackd stopped"
  ;;
*)
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
  ;;
esac
