#!/bin/bash
# The real executable under a real window manager (openbox) on a small
# 1024 x 600 screen, as a new user would meet it:
# - the console's frame, title bar included, starts on the screen;
# - the MIDI device dialog is transient for the console;
# - minimising the modal dialog through the window manager minimises the
#   console with it, and bringing the console back brings the dialog back,
#   so the tool never waits on a window nobody can reach;
# - after Cancel the console takes keys again (Ctrl+Q quits with code 0).
# Every wait polls against a deadline; the deadlines allow for a machine
# busy with both test suites.
#
# usage: window_manager.sh RVQConfig-executable output-folder
set -u
exe=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
# cleanup, fail, poll, windows, a private home (openbox reads no settings of
# the machine's user either) and the Qt platform.
failure_picture=window-manager-failure
source "$(dirname "$0")/x_session.sh"
x_server_start 1024x600x24 "$work/x" || fail "no X server"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
helper_pids=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
poll 60 wm_running || fail "openbox did not start: $(cat "$work/openbox.log")"

# The device dialog lists MIDI ports: it must neither start a JACK server
# nor join one that someone else runs.
export JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=rvq-window-manager-test-$$
"$exe" >"$work/app.log" 2>&1 &
app_pid=$!

hex() { printf '0x%x' "$1"; }
# The window manager's state of a client: Normal, Iconic or nothing (withdrawn).
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | awk '/window state:/ { print $3 }'; }

# 1. The start window; its choices appear after the credits. A press before
#    that lands on the hidden panel and does nothing, so press until the console comes.
start_window() { start=$(window_of_size 499 264); [ -n "$start" ]; }
poll 60 start_window || fail "no start window"
read -r _ sx sy _ _ <<<"$start"
console_window() { console=$(windows | awk '$4 == 855 { print; exit }'); [ -n "$console" ]; }
choose_load() {
  xdotool mousemove $((sx + 249)) $((sy + 95)) click 1
  poll 1 console_window
}
poll 60 choose_load || fail "no console window after \"Load Current Settings from the RVQ\""
console_id=${console%% *}

# 2. "Load" opens the MIDI device dialog: it belongs to the console.
device_dialog() { dialog=$(window_of_size 326 166); [ -n "$dialog" ]; }
poll 60 device_dialog || fail "no MIDI device dialog"
read -r dialog_id dx dy _ _ <<<"$dialog"
transient=$(xprop -id "$dialog_id" WM_TRANSIENT_FOR 2>/dev/null | awk '/window id/ { print $NF }')
[ "$transient" = "$(hex "$console_id")" ] ||
  fail "the device dialog is transient for ${transient:-nothing}, not the console $(hex "$console_id")"
echo "ok: WM_TRANSIENT_FOR of the device dialog is the console $transient"

# 3. The console's frame on the 1024 x 600 screen: its top (the title bar) is reachable.
frame_top() {
  local extents top y
  extents=$(xprop -id "$console_id" _NET_FRAME_EXTENTS 2>/dev/null | awk -F' = ' '/=/ { print $2 }')
  [ -n "$extents" ] || return 1
  top=$(echo "$extents" | awk -F', ' '{ print $3 }')
  y=$(xwininfo -id "$console_id" | awk '/Absolute upper-left Y/ { print $4 }')
  echo $((y - top))
}
framed() { [ -n "$(frame_top)" ]; }
poll 20 framed || fail "openbox never framed the console"
top=$(frame_top)
[ "$top" -ge 0 ] || fail "the console's frame starts at y = $top, above the screen"
echo "ok: the console's frame top is at y = $top"

# 4. Minimise the modal dialog through the window manager: the console goes
#    with it (a console left up would ignore every click and key).
xdotool windowminimize "$dialog_id"
iconic() { [ "$(wm_state "$1")" = Iconic ]; }
both_minimised() { iconic "$dialog_id" && iconic "$console_id"; }
if ! poll 10 both_minimised; then
  # A window manager may refuse to minimise the dialog at all; that is as good.
  iconic "$dialog_id" && fail "the dialog was minimised but the console stayed up (state $(wm_state "$console_id"))"
  echo "ok: the dialog could not be minimised"
else
  echo "ok: minimising the dialog minimised the console with it"
  # Bringing the console back brings its dialog back.
  xdotool windowactivate "$console_id" 2>/dev/null
  dialog_back() { [ "$(wm_state "$dialog_id")" = Normal ] && [ -n "$(window_of_size 326 166)" ]; }
  poll 10 dialog_back || fail "restoring the console did not bring the dialog back (state $(wm_state "$dialog_id"))"
  echo "ok: restoring the console restored the dialog"
fi

# 5. The tool still answers: Cancel ends the dialog, then the console takes Ctrl+Q.
read -r _ dx dy _ _ <<<"$(window_of_size 326 166)"
dialog_gone() { [ -z "$(window_of_size 326 166)" ]; }
cancel() {
  xdotool mousemove $((dx + 211)) $((dy + 133)) click 1
  poll 2 dialog_gone
}
poll 10 cancel || fail "Cancel did not end the device dialog"
exited() { ! kill -0 "$app_pid" 2>/dev/null; }
quit() {
  xdotool windowactivate --sync "$console_id" 2>/dev/null
  xdotool key ctrl+q
  poll 2 exited
}
poll 20 quit || fail "the console does not answer Ctrl+Q after the dialog"
wait "$app_pid"
code=$?
app_pid=
[ "$code" -eq 0 ] || fail "exit code $code"
echo "PASS: window manager"
