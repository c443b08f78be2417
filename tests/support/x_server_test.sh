#!/bin/bash
# What the X tests' own X server (x_server.sh) and their helpers
# (ui/shell/x_session.sh, x_clients.sh) promise, against real Xvfb servers:
# - x_server_start returns once its server listens: a client started right
#   after it connects, every time;
# - the server admits only the run's cookie: a client without it is refused;
# - a server that exits before it listens is reported as such, at once;
# - an X test whose server dies stops within seconds and says so, while
#   another server that admits anyone has taken its display number;
# - no failure picture is ever taken of another display: the caller's
#   DISPLAY, here such a server too, is never used.
# usage: x_server_test.sh
set -u
support=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
others=()
cleanup() {
  local pid
  for pid in "${others[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
bad() {
  echo "FAILED: $*"
  failed=1
}

# open_server: starts an Xvfb that admits anyone on a free display, in this
# shell, so that cleanup ends it; sets `opened` to its display.
open_server() {
  local fifo display=
  fifo=$(mktemp -u "$work/fifo.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -ac -nolisten tcp -screen 0 320x200x24 3>"$fifo" </dev/null >/dev/null 2>&1 &
  others+=($!)
  read -r -t 30 display <"$fifo"
  opened=${display:+:$display}
}

# The caller's display: a test that takes a picture of it leaves a file.
open_server
caller=$opened
[ -n "$caller" ] || { echo "FAILED: no Xvfb for the caller's display"; exit 1; }
export DISPLAY=$caller
unset XAUTHORITY
: >"$work/no-cookie"

# 1. A client started right after x_server_start connects, and one without
#    the run's cookie is refused.
(
  source "$support/x_server.sh"
  for ((run = 1; run <= 10; ++run)); do
    x_server_start 320x200x24 "$work/start$run" || { echo "FAILED: start $run: no X server"; exit 1; }
    xdpyinfo >/dev/null 2>&1 || { echo "FAILED: start $run: a client right after the start could not connect"; exit 1; }
    XAUTHORITY=$work/no-cookie xdpyinfo >/dev/null 2>&1 &&
      { echo "FAILED: start $run: a client without the run's cookie was admitted"; exit 1; }
    x_server_stop
  done
) || failed=1

# 2. A server that exits before it listens (a screen Xvfb refuses): said at
#    once, and the caller's display is forgotten, not used.
begin=$SECONDS
said=$(
  source "$support/x_server.sh"
  x_server_start 1x1x3 "$work/refused" 2>&1 && echo "started"
  echo "DISPLAY=${DISPLAY:-unset}"
)
[ $((SECONDS - begin)) -le 10 ] || bad "a server that exited at once was reported after $((SECONDS - begin)) s"
grep -q 'exited (status [0-9]*) before it listened' <<<"$said" || bad "no word of the server's exit: $said"
grep -q '^DISPLAY=unset$' <<<"$said" || bad "DISPLAY after a failed start: $said"

# x_test NAME COMMANDS: runs COMMANDS as an X test does, with x_session.sh's
# fail and poll; its output goes to $work/NAME.log, its pictures to $work/NAME.
x_test() {
  local name=$1
  mkdir -p "$work/$name"
  bash -c "work=\$(mktemp -d); out=$work/$name; source '$support/../ui/shell/x_session.sh'; $2" >"$work/$name.log" 2>&1
}

# 3. Xvfb cannot start: the test fails, and its failure picture is not of the caller's display.
x_test refused 'x_server_start 1x1x3 "$work/x" || fail "no X server"'
status=$?
[ $status = 1 ] || bad "a test whose server did not start: status $status"
grep -q "before it listened" "$work/refused.log" || bad "no word of the server's exit: $(tail -n 3 "$work/refused.log")"
[ ! -e "$work/refused/failure.png" ] || bad "a test whose server did not start took a picture of the caller's display"

# 4. The test's server is killed mid-test, and a server that admits anyone
#    takes its display number: the test stops within seconds and says why,
#    no client reaches that server, and no picture is taken of it.
begin=$SECONDS
x_test killed '
  x_server_start 320x200x24 "$work/x" || fail "no X server"
  own=$DISPLAY
  kill -KILL "$x_server_pid"
  while x_server_running; do sleep 0.05; done
  Xvfb "$own" -ac -nolisten tcp -screen 0 320x200x24 </dev/null >/dev/null 2>&1 &
  helper_pids=$!
  for ((i = 0; i < 100; ++i)); do XAUTHORITY=/dev/null xdpyinfo -display "$own" >/dev/null 2>&1 && break; sleep 0.1; done
  reached() { xdpyinfo >/dev/null 2>&1; }
  poll 60 reached
  echo "a client reached the server that took $own"
  fail "the test went on"'
status=$?
[ $status = 1 ] || bad "a test whose server died: status $status"
[ $((SECONDS - begin)) -le 15 ] || bad "a test whose server died stopped after $((SECONDS - begin)) s"
grep -q "X server .* exited (status 137) while the test ran" "$work/killed.log" ||
  bad "the test does not say that its X server died: $(tail -n 3 "$work/killed.log")"
! grep -q "a client reached" "$work/killed.log" || bad "a client reached the server that took the test's display"
[ ! -e "$work/killed/failure.png" ] || bad "a test whose server died took a picture of another server"

((failed)) || echo "PASS: x_server.sh's promises"
exit $failed
