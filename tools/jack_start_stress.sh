#!/usr/bin/env bash
# Starts the real executable again and again under an X server and a JACK
# server of this script's own, each time for a load from a ring of three
# emulated units through the MIDI device dialog with remembered ports, while
# short-lived JACK clients (jack_lsp, jack_connect, jack_disconnect) come and
# go as the tool opens its ports. Prints, for each start, how long after the
# press on OK the ring had answered every unit's program request, and at the
# end how many starts were answered within the deadline. Not part of the test
# suite: a start takes several seconds and the figure is a rate.
#
# usage: tools/jack_start_stress.sh RVQConfig rvq_jack_unit_ring [STARTS [DEADLINE_S [CHURN_S]]]
#   STARTS      starts to make (60)
#   DEADLINE_S  seconds after OK within which a load must be answered (20)
#   CHURN_S     seconds the short-lived clients run, from just before OK (4)
# Its X server is started as the tests start theirs (tests/support/x_server.sh),
# and it stops at once when that server dies. Needs jackd2, xvfb, xauth,
# xdotool, x11-utils, imagemagick. Exits 1 when a start was
# not answered in time. RVQ_STRESS_PICTURE=FILE keeps a picture of the screen
# when the script fails; RVQ_STRESS_KEEP=FOLDER keeps its scratch folder
# (jackd's, the ring's and the tool's output). With RVQ_STRESS_OUT=FOLDER,
# each start that was not answered leaves there the tool's trace (caught on
# its way to syslog by a small preloaded library, built here when a C
# compiler is present) and a picture of the screen.
set -u
# poll, windows, pixel, screen_picture and the X server (x_server_start).
. "$(dirname "$0")/../tests/support/x_clients.sh"
exe=$(realpath "$1")
ring_program=$(realpath "$2")
starts=${3:-60}
deadline=${4:-20}
churn_seconds=${5:-4}
# A clean load of three units takes about 5 s; one that had to open its ports
# again takes about 3 s more.
slow_after=6.5

work=$(mktemp -d -t rvq-start-stress.XXXXXX)
# The processes this script runs now; only they are ended at its end.
app_pid=
ring_pid=
jackd_pid=
# Our JACK server's name, once it is chosen.
jack_server=
cleanup() {
  local pid
  for pid in $app_pid $ring_pid $jackd_pid; do kill "$pid" 2>/dev/null; done
  x_server_stop
  wait 2>/dev/null
  # What JACK's clients of our server leave in shared memory.
  [ -n "$jack_server" ] && rm -f /dev/shm/jack_*"_${jack_server}_"* /dev/shm/jack_"${jack_server}"_*
  [ -n "${RVQ_STRESS_KEEP:-}" ] && cp -r "$work" "$RVQ_STRESS_KEEP"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# fail MESSAGE: says why, with the tool's last output; a picture of the
# screen goes to $RVQ_STRESS_PICTURE when that is set.
fail() {
  echo "FAIL: $*" >&2
  [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null && echo "(the tool has ended)" >&2
  [ -n "$app_pid" ] && windows >&2
  [ -f "$work/app.log" ] && tail -n 20 "$work/app.log" >&2
  [ -n "${RVQ_STRESS_PICTURE:-}" ] && screen_picture "$RVQ_STRESS_PICTURE"
  exit 2
}
poll_every=0.1

# A private home: no preferences of the machine's user are read or written.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORMTHEME
export QT_QPA_PLATFORM=xcb

# JACK: a server of our own under a unique name, which every client here uses.
# Asynchronous by default, as a user's server runs: a client that never runs
# then costs xruns only. RVQ_STRESS_SYNC=1 starts it as the test suite's
# fixture does (-S -t 4000), where such a client makes every cycle wait 4 s
# for it, and closing it takes the server tens of seconds.
jackd_mode=
[ "${RVQ_STRESS_SYNC:-}" = 1 ] && jackd_mode="-S -t 4000"
# Named as the tests name theirs, so that the tests' registry helper frees its
# place in JACK's machine-wide registry (8 places) once it is dead: jackd
# leaves its place behind when it ends.
jack_server=rvq-test-$$
export JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=$jack_server
registry=$(dirname "$ring_program")/rvq_jack_registry
jack_up() { timeout 5 jack_lsp >/dev/null 2>&1; }
start_jack() {
  if [ -x "$registry" ]; then "$registry"; fi
  jackd -n "$JACK_DEFAULT_SERVER" $jackd_mode -d dummy -r 48000 -p 512 </dev/null >>"$work/jackd.log" 2>&1 &
  jackd_pid=$!
  poll 30 jack_up || fail "jackd did not start: $(tail -n 5 "$work/jackd.log")"
}
start_jack

# X: a server of our own on a display it picks itself, with its own cookie,
# kept up between the tool's runs (-noreset).
x_server_start 1280x1024x24 "$work/x" || fail "Xvfb did not start: $(tail -n 5 "$work/x/xvfb.log")"

# The ring: its input port is the only JACK MIDI destination, its output the
# only source, so both are entry 1 of the device dialog's lists (no ALSA
# sequencer here, or its ports would come first).
[ -e /dev/snd/seq ] && echo "note: an ALSA sequencer is present; entry 1 may not be the ring" >&2
ring=rvq-stress-ring
reports=0
start_ring() {
  rm -f "$work/ring.in" "$work/ring.out"
  mkfifo "$work/ring.in"
  "$ring_program" --name "$ring" --units 3 --lifetime 86400 <"$work/ring.in" >"$work/ring.out" 2>>"$work/ring.err" &
  ring_pid=$!
  exec 7>"$work/ring.in"
  reports=0
  ring_ready() { grep -q '^READY' "$work/ring.out"; }
  poll 10 ring_ready || fail "the ring did not start: $(cat "$work/ring.err")"
}
start_ring

# stop PID: ends a process this script started and waits for it.
stop() {
  kill "$1" 2>/dev/null
  local gone
  gone() { ! process_running "$1"; }
  poll 10 gone "$1" || kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
# A tool that could not end held a JACK client the server waits for: a new
# server and ring, so the next start does not meet what that left.
restart_jack_and_ring() {
  exec 7>&-
  stop "$ring_pid"
  stop "$jackd_pid"
  start_jack
  start_ring
}

# The tool's trace goes to syslog; a preloaded library catches it in a file.
trace_library=
if [ -n "${RVQ_STRESS_OUT:-}" ] && command -v cc >/dev/null; then
  mkdir -p "$RVQ_STRESS_OUT"
  cat >"$work/trace.c" <<'C'
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
static void put(const char* format, va_list args) {
  const char* path = getenv("RVQ_STRESS_TRACE");
  FILE* file = path ? fopen(path, "a") : NULL;
  if (!file) return;
  vfprintf(file, format, args);
  fputc('\n', file);
  fclose(file);
}
void openlog(const char* ident, int option, int facility) { (void)ident, (void)option, (void)facility; }
void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  put(format, args);
  va_end(args);
  (void)priority;
}
void __syslog_chk(int priority, int flag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  put(format, args);
  va_end(args);
  (void)priority, (void)flag;
}
C
  cc -shared -fPIC -O1 -o "$work/trace.so" "$work/trace.c" && trace_library=$work/trace.so
fi

# Remembered ports: entry 1 of either list (the preferences file's layout:
# a 32-bit version, then each entry's number as a counted string).
printf '\x00\x00\x00\x01\x011\x011' >"$XDG_CONFIG_HOME/RVQconfig"

# ring_requests: asks the ring for a report and waits for it; sets `requests`
# to the program requests each unit has answered so far, as "r1 r2 r3". Runs
# in this shell, which counts the reports asked for.
requests=
ring_requests() {
  reports=$((reports + 1))
  echo REPORT >&7
  local have
  have() { [ "$(grep -c '^END' "$work/ring.out")" -ge "$reports" ]; }
  poll 5 have || return 1
  requests=$(awk '/^REPORT|^FED/ { delete r } /^UNIT/ { for (i = 1; i <= NF; ++i) if ($i ~ /^requests=/) r[$2] = substr($i, 10) }
       END { print r[1] + 0, r[2] + 0, r[3] + 0 }' "$work/ring.out")
}

# Short-lived JACK clients, as patchbay scripts and programs starting or
# quitting make them, until the file "churn" goes.
churn() {
  while [ -e "$work/churn" ]; do
    timeout 5 jack_lsp >/dev/null 2>&1
    timeout 5 jack_connect system:capture_1 system:playback_1 >/dev/null 2>&1
    timeout 5 jack_disconnect system:capture_1 system:playback_1 >/dev/null 2>&1
  done
}

# Ends the tool as a user does, Ctrl+Q on the console: a JACK client that is
# killed stalls a synchronous server for many seconds (it waits for the dead
# client's cycles), and the next start would meet that. Killed only when it
# has not ended within 15 s.
quit_tool() {
  local console_id ended=0
  console_id=$(windows | awk '$4 == 855 { print $1; exit }')
  [ -n "$console_id" ] && xdotool windowfocus --sync "$console_id" key ctrl+q 2>/dev/null
  tool_ended() { ! process_running "$app_pid"; }
  poll 15 tool_ended && ended=1
  ((ended)) || stop "$app_pid"
  wait "$app_pid" 2>/dev/null
  app_pid=
  ((ended))
}

answered=0
late=0
times=()
for ((run = 1; run <= starts; ++run)); do
  ring_requests || fail "the ring gave no report"
  read -r r1 r2 r3 <<<"$requests"
  rm -f "$work/trace.log"
  if [ -n "$trace_library" ]; then
    RVQ_STRESS_TRACE=$work/trace.log LD_PRELOAD=$trace_library "$exe" >"$work/app.log" 2>&1 &
  else
    "$exe" >"$work/app.log" 2>&1 &
  fi
  app_pid=$!

  # The start window (499 x 264) and its choices, after the credits.
  start_window() { start=$(window_of_size 499 264); [ -n "$start" ]; }
  poll 60 start_window || fail "start $run: no start window"
  read -r _ sx sy _ _ <<<"$start"
  choices_shown() {
    screen_picture "$work/now.png" && [ "$(pixel "$work/now.png" $((sx + 142)) $((sy + 72)))" = "204 255 153" ]
  }
  poll 60 choices_shown || fail "start $run: the choices never appeared"
  # "Load Current Settings from the RVQ" (panel at 138,68, 223 x 55).
  xdotool mousemove $((sx + 249)) $((sy + 95)) click 1

  # The device dialog (326 x 166), its remembered entries selected.
  dialog_window() { dialog=$(window_of_size 326 166); [ -n "$dialog" ]; }
  poll 60 dialog_window || fail "start $run: no device dialog"
  read -r _ dx dy _ _ <<<"$dialog"
  sleep 0.3  # the lists are filled as it shows

  : >"$work/churn"
  churn &
  churn1=$!
  churn &
  churn2=$!
  sleep 0.2
  xdotool mousemove $((dx + 115)) $((dy + 133)) click 1
  pressed=$(date +%s.%N)
  (sleep "$churn_seconds"; rm -f "$work/churn") &
  stopper=$!

  result=
  while :; do
    now=$(date +%s.%N)
    elapsed=$(awk -v a="$pressed" -v b="$now" 'BEGIN { printf "%.1f", b - a }')
    ring_requests || fail "the ring gave no report"
    read -r n1 n2 n3 <<<"$requests"
    if [ "$n1" -gt "$r1" ] && [ "$n2" -gt "$r2" ] && [ "$n3" -gt "$r3" ]; then
      result=$elapsed
      break
    fi
    awk -v e="$elapsed" -v d="$deadline" 'BEGIN { exit !(e >= d) }' && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.2
  done
  wait "$stopper" 2>/dev/null
  wait "$churn1" "$churn2" 2>/dev/null

  if [ -n "$result" ]; then
    answered=$((answered + 1))
    times+=("$result")
    # The tool says in its trace when it opened its ports again.
    again=
    [ -f "$work/trace.log" ] && grep -q 'opening the ports again' "$work/trace.log" && again=" (it opened its ports again)"
    echo "start $run: answered $result s after OK$again"
  else
    late=$((late + 1))
    echo "start $run: NOT answered within $deadline s; the ring: $(grep '^FED' "$work/ring.out" | tail -n 1)"
    if [ -n "${RVQ_STRESS_OUT:-}" ]; then
      screen_picture "$RVQ_STRESS_OUT/start-$run.png"
      [ -f "$work/trace.log" ] && cp "$work/trace.log" "$RVQ_STRESS_OUT/start-$run.trace"
    fi
  fi
  if ! quit_tool; then
    echo "start $run: the tool did not end on Ctrl+Q within 15 s; it was stopped, JACK and the ring started afresh"
    restart_jack_and_ring
  fi
done

sorted=$(printf '%s\n' "${times[@]}" | sort -n)
slow=$(printf '%s\n' "${times[@]}" | awk -v s="$slow_after" '$1 > s' | wc -l)
echo "SUMMARY starts=$starts answered=$answered not_answered=$late deadline=${deadline}s" \
  "median=$(sed -n "$(((answered + 1) / 2))p" <<<"$sorted")s max=$(tail -n 1 <<<"$sorted")s slower_than_${slow_after}s=$slow"
((late == 0))
