#!/usr/bin/env bash
# RVQ Config benchmark: builds an optimised tree (no sanitizers), measures,
# prints one table and exits 1 when a figure misses its target.
#
#   tests/bench/run-benchmark.sh [BUILD_DIR]        (default: build/bench)
#
# Figures:
# - Ticks of a load from and a write to a ring of five units through the real
#   MIDI transport over the virtual backend, the units answering at once,
#   against the fewest the sequencer's pacing allows. Worked out by hand from
#   the pacing (the derivation, tick by tick, is in tests/protocol/tickbench.cpp):
#     load:  the queue sends every 2nd tick: marker, reboot, tag (tick 6, the
#            tag is back: manual 1); identity request queued in 7, answered in
#            8; the count must pass 20 before the first program request
#            (queued in 29, sent in 30, four responses in 30-33); then 8 ticks
#            per further manual; the last reboot leaves in 66, the result shows
#            in 67 = 35 + 8 x (5 - 1). The status window closes 21 ticks later: 88.
#     write: the queue sends every 10th tick; manual 1's identity is answered in
#            tick 40, each manual's four updates take 40 ticks and the next
#            identity request waits for the 30-tick re-send; the last reboot
#            leaves in 360, the result shows in 361, the window closes in 382.
#   The stand-in transport of the protocol tests gives the same counts
#   (tickbench); both are shown.
# - The same two operations over real JACK MIDI (dummy driver, -p 512) with the
#   unit-ring emulator program, ticked by a 100 ms timer as in the console:
#   wall time, and ticks. A reply cannot come back within the tick that sent its
#   request, so a load may take one tick more per request (2 per manual: 77);
#   the write's pace of one message per second hides the round trip.
# - Start-up of the real executable under Xvfb: launch to the start window on
#   screen (<= 300 ms), the press on a choice to the console on screen (<= 500 ms).
#   The figures of the real executable are the median of three runs.
# - Resident memory of the real executable after opening a file of five
#   manuals (<= 60 MB), and its CPU use while the console sits idle for 10 s
#   (< 0.5 % of one core).
# - The same two after a 5-unit load over JACK, measured in the benchmark
#   program (the real transport and device dialog, fake status window), with
#   the MIDI ports open: memory less JACK's shared server segment (which every
#   JACK client maps, about 100 MB at -p 512), and the CPU of our threads (UI
#   tick, MIDI thread) apart from JACK's realtime process threads, which run
#   every JACK period whatever the tool does.
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/bench}
jobs=${JOBS:-$(nproc)}

echo "Building the benchmark tree in $build ..."
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRVQ_SANITIZE=OFF >/dev/null &&
       cmake --build "$build" -j "$jobs" --target RVQConfig opbench appbench tickbench rvq_jack_unit_ring >/dev/null; }; then
  echo "benchmark: build failed (run: cmake --build $build --target RVQConfig opbench appbench tickbench rvq_jack_unit_ring)" >&2
  exit 1
fi

work=$(mktemp -d)
jack_state=$work/jack
source "$root/tests/support/x_server.sh"
cleanup() {
  x_server_stop
  sh "$root/tests/midi/jack_server.sh" stop "$jack_state" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The tool and the benchmark programs keep their preferences to themselves.
export HOME=$work/home XDG_CONFIG_HOME=$work/config JACK_NO_START_SERVER=1
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

rows=()
failed=0
# row FIGURE MEASURED TARGET OK(1/0)
row() {
  local verdict=ok
  if [ "$4" != 1 ]; then verdict=MISSED; failed=1; fi
  rows+=("$(printf '%-44s %-24s %-22s %s' "$1" "$2" "$3" "$verdict")")
}
field() { sed -n "s/.*$2=\([0-9]*\).*/\1/p" <<<"$1"; }

# ---- ticks over the virtual backend
out=$(QT_QPA_PLATFORM=offscreen "$build/tests/opbench" --save-file "$work/data.rvq" 2>"$work/opbench.err")
for op in load write; do
  line=$(grep "^OP $op " <<<"$out")
  ticks=$(field "$line" ticks); close=$(field "$line" close); ok=$(field "$line" ok)
  if [ $op = load ]; then least=67; leastClose=88; else least=361; leastClose=382; fi
  good=0
  [ "${ok:-0}" = 1 ] && [ "${ticks:-0}" = $least ] && [ "${close:-0}" = $leastClose ] && good=1
  row "5-unit $op, virtual backend: ticks" "${ticks:-?} result, ${close:-?} close" "$least result, $leastClose close" $good
done
# ---- opening a file of a million blank lines (refused: no manual line)
line=$(QT_QPA_PLATFORM=offscreen "$build/tests/opbench" --open-blank "$work/blank.rvq" 2>>"$work/opbench.err")
us=$(field "$line" us); traces=$(field "$line" traces); refused=$(field "$line" refused)
good=0
[ "${refused:-0}" = 1 ] && [ -n "$us" ] && [ "$us" -lt 500000 ] && good=1
row "open 1,000,000 blank lines: time, traces" \
  "$(awk -v u="${us:-0}" 'BEGIN { printf "%.0f ms", u / 1000 }'), ${traces:-?} trace line(s)" "< 500 ms" $good
tb=$(QT_QPA_PLATFORM=offscreen "$build/tests/tickbench" 2>/dev/null)
for op in load write; do
  line=$(grep "^$op " <<<"$tb")
  ticks=$(sed -n 's/.*result after *\([0-9]*\) ticks.*/\1/p' <<<"$line")
  close=$(sed -n 's/.*closed after *\([0-9]*\) ticks.*/\1/p' <<<"$line")
  if [ $op = load ]; then least=67; leastClose=88; else least=361; leastClose=382; fi
  good=0
  grep -q "no tick lost" <<<"$line" && good=1
  row "5-unit $op, stand-in transport: ticks" "${ticks:-?} result, ${close:-?} close" "$least result, $leastClose close" $good
done

# ---- wall time over JACK
# The JACK tests' own server, under a name of its own: a user's server is never used or stopped.
if CI= sh "$root/tests/midi/jack_server.sh" start "$jack_state" >/dev/null 2>&1; then
  export JACK_DEFAULT_SERVER=$(cat "$jack_state/server-name") JACK_NO_START_SERVER=1
  out=$(QT_QPA_PLATFORM=offscreen "$build/tests/opbench" --jack "$build/tests/rvq_jack_unit_ring" 2>"$work/opbench-jack.err")
  for op in load write; do
    line=$(grep "^OP $op " <<<"$out")
    ticks=$(field "$line" ticks); ms=$(field "$line" ms); ok=$(field "$line" ok)
    if [ $op = load ]; then most=77; else most=361; fi
    good=0
    [ "${ok:-0}" = 1 ] && [ "${ticks:-999}" -le $most ] && good=1
    secs=$(awk -v m="${ms:-0}" 'BEGIN { printf "%.1f", m / 1000 }')
    row "5-unit $op over JACK: wall time, ticks" "$secs s, ${ticks:-?} ticks" "<= $most ticks" $good
    if [ $op = load ]; then
      rss=$(field "$line" rss); shmem=$(field "$line" shmem)
      idle=$(sed -n 's/.* idle=\([0-9.]*\).*/\1/p' <<<"$line"); jackidle=$(sed -n 's/.*jackidle=\([0-9.]*\).*/\1/p' <<<"$line")
      if [ -n "$rss" ] && [ -n "$idle" ]; then
        own=$((rss - shmem))
        row "memory after it, less JACK's shared segment" \
          "$(awk -v o="$own" -v r="$rss" 'BEGIN { printf "%.1f MB (RSS %.0f)", o / 1024, r / 1024 }')" "<= 60 MB" \
          $([ "$own" -le 61440 ] && echo 1 || echo 0)
        row "idle 10 s after it, ports open: our threads" "$idle % of a core" "< 0.5 %" \
          $(awk -v c="$idle" 'BEGIN { print (c < 0.5) ? 1 : 0 }')
        row "idle 10 s after it: JACK's realtime threads" "$jackidle % of a core" "(JACK's own)" 1
        tickus=$(sed -n 's/.*tickus=\([0-9.]*\).*/\1/p' <<<"$line")
        row "one idle tick (Timer1_Action), ports open" "$tickus us" "(next to nothing)" 1
      else
        row "memory and idle CPU after a JACK load" "not measured" "measured" 0
      fi
    fi
  done
else
  row "5-unit load/write over JACK" "no JACK server" "jackd2 installed" 0
fi

# ---- the real executable: start-up, memory, idle load (median of three runs)
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
if [ -s "$work/data.rvq" ] && command -v Xvfb >/dev/null 2>&1 && command -v xauth >/dev/null 2>&1; then
  : >"$work/app.out"
  # Each run on a fresh X server of its own, as a user's session starts the tool.
  for run in 1 2 3; do
    if x_server_start 1280x1024x24 "$work/x$run" 2>>"$work/appbench.err"; then
      env -u QT_QPA_PLATFORM "$build/tests/appbench" "$build/RVQConfig" "$work" >>"$work/app.out" 2>>"$work/appbench.err" ||
        x_server_log >&2
      x_server_stop
    else
      x_server_log >&2
    fi
  done
  pick() { sed -n "s/^$1 //p" "$work/app.out" | median; }
  start=$(pick START); console=$(pick CONSOLE); rss=$(pick RSS); idle=$(pick IDLE); idlestat=$(pick IDLE_STAT)
  runs=$(grep -c '^START ' "$work/app.out")
  if [ "$runs" = 3 ]; then
    row "start-up: launch to start window" "$start ms" "<= 300 ms" $([ "$start" -le 300 ] && echo 1 || echo 0)
    row "start-up: choice to console" "$console ms" "<= 500 ms" $([ "$console" -le 500 ] && echo 1 || echo 0)
    row "resident memory after a 5-manual open" "$(awk -v k="$rss" 'BEGIN { printf "%.1f MB", k / 1024 }')" "<= 60 MB" \
      $([ "$rss" -le 61440 ] && echo 1 || echo 0)
    row "idle console CPU over 10 s (stat: $idlestat %)" "$idle % of a core" "< 0.5 %" $(awk -v c="$idle" 'BEGIN { print (c < 0.5) ? 1 : 0 }')
  else
    row "real executable under Xvfb" "$runs of 3 runs: $(tail -n 1 "$work/appbench.err")" "measured" 0
  fi
else
  row "real executable under Xvfb" "not measured" "Xvfb, xauth and a saved file" 0
fi

echo
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); build: RelWithDebInfo, no sanitizers"
printf '%-44s %-24s %-22s %s\n' "Figure" "Measured" "Target" "Result"
printf '%s\n' "$(printf '%.0s-' $(seq 100))"
printf '%s\n' "${rows[@]}"
echo
if [ $failed = 0 ]; then echo "All figures reach their targets."; else echo "A figure misses its target."; fi
exit $failed
