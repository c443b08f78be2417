#!/bin/bash
# Runs the real executable under Xvfb as a user would: waits for the start
# window and its choices, clicks "Open Previously Saved RVQ Configuration",
# types the fixture's path into the file dialog, and checks known pixels of
# the console: the black rails of manuals 1-3, no rows 4-5, and the red mark
# of every assigned piston. Every wait polls against a deadline; the
# deadlines allow for a machine busy with both test suites.
#
# usage: console_screenshot.sh RVQConfig-executable fixture.rvq output-folder [console.png]
# The fixture holds three manuals; assigned pistons (manual, piston):
# (1,0) program change, (1,19) Ahlborn general, (2,7) TZ-620 cancel, (3,12) note on/off.
set -u
exe=$1
fixture=$(realpath "$2")
out=$3
copy_to=${4:-}
mkdir -p "$out"
work=$(mktemp -d)
# cleanup, fail, poll, windows, pixel, a private home and the Qt platform.
source "$(dirname "$0")/x_session.sh"
x_server_start 1280x1024x24 "$work/x" || fail "no X server"
"$exe" >"$work/app.log" 2>&1 &
app_pid=$!

is_rgb() { [ "$(pixel "$1" "$2" "$3")" = "$4" ]; }
is_red() {
  local r g b
  read -r r g b <<<"$(pixel "$1" "$2" "$3")"
  [ "$r" -ge 180 ] && [ "$g" -le 80 ] && [ "$b" -le 80 ]
}

# 1. The start window: 499 x 264.
start_window() { start=$(window_of_size 499 264); [ -n "$start" ]; }
poll 60 start_window || fail "no start window"
read -r _ sx sy _ _ <<<"$start"
screen_picture "$out/start.png"

# 2. The choices appear after the credits: the inside of the "Open" panel turns green.
choices_shown() { screen_picture "$work/now.png" && is_rgb "$work/now.png" $((sx + 142)) $((sy + 139)) "204 255 153"; }
poll 60 choices_shown || fail "the choices never appeared"
cp "$work/now.png" "$out/choices.png"

# 3. Choose "Open Previously Saved RVQ Configuration" (panel at 138,135, 223 x 55).
xdotool mousemove $((sx + 249)) $((sy + 162)) click 1

# 4. The file dialog: a new window besides the console. Type the path, then Return.
console_window() { console=$(windows | awk '$4 == 855 && $5 > 611 { print; exit }'); [ -n "$console" ]; }
poll 60 console_window || fail "no console window"
read -r console_id cx cy cw ch <<<"$console"
dialog_shown() { [ "$(windows | grep -v "^$console_id " | wc -l)" -ge 1 ]; }
poll 60 dialog_shown || fail "no file dialog"
# The console content (855 x 611) sits at the bottom of the window, below menus and toolbar.
ox=$cx
oy=$((cy + ch - 611))
rows_shown() { screen_picture "$work/now.png" && is_rgb "$work/now.png" $((ox + 140)) $((oy + 336)) "0 0 0"; }
# On a loaded machine the dialog's completer can swallow the Return or the
# dialog can take the keys late: while the dialog stays up, enter the path again.
dialog_id=$(windows | awk -v c="$console_id" '$1 != c { print $1; exit }')
dialog_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog_id" ]; }
focus_on_tool() {
  local focus
  focus=$(xdotool getwindowfocus 2>/dev/null) || return 1
  windows | awk -v f="$focus" '$1 == f { found = 1 } END { exit !found }'
}
entered=
for attempt in 1 2 3 4; do
  # Keys typed before the dialog holds the keyboard focus are lost. With no
  # window manager nothing else gives it the focus: when no window of the
  # tool has it, hand it over as a click on the dialog would. (A window of
  # the tool that has it, such as a message box over the dialog, keeps it.)
  if ! poll 10 dialog_focused; then
    echo "note: the file dialog does not hold the focus ($(xdotool getwindowfocus 2>/dev/null) != $dialog_id)" >&2
    if ! focus_on_tool; then
      timeout 5 xdotool windowfocus --sync "$dialog_id" 2>/dev/null || xdotool windowfocus "$dialog_id"
    fi
  fi
  xdotool key ctrl+a
  xdotool type --delay 20 "$fixture"
  sleep 0.5
  xdotool key Return
  if poll 8 rows_shown; then entered=1; break; fi
  dialog_shown || break
  echo "note: the file dialog is still up, entering the path again" >&2
done
[ -n "$entered" ] || poll 10 rows_shown || fail "the manual rows never appeared"
# The status window hides itself about 2 s after the result: wait for the console alone.
console_alone() { [ "$(windows | wc -l)" -eq 1 ]; }
poll 20 console_alone || echo "note: the status window is still up" >&2
sleep 0.3
poll 5 screen_picture "$work/root.png" || fail "no picture of the screen"
convert "$work/root.png" -crop "${cw}x${ch}+${cx}+${cy}" +repage "$out/console.png"
[ -n "$copy_to" ] && cp "$out/console.png" "$copy_to"

# 6. Known pixels, in content coordinates.
check() {
  local what=$1 x=$2 y=$3 test=$4 value=${5:-}
  if [ "$test" = red ]; then
    is_red "$work/root.png" $((ox + x)) $((oy + y)) || fail "$what: $(pixel "$work/root.png" $((ox + x)) $((oy + y))) is not red"
  elif [ "$test" = notred ]; then
    ! is_red "$work/root.png" $((ox + x)) $((oy + y)) || fail "$what: unexpected red"
  else
    is_rgb "$work/root.png" $((ox + x)) $((oy + y)) "$value" ||
      fail "$what: $(pixel "$work/root.png" $((ox + x)) $((oy + y))) is not $value"
  fi
}
check "rail of manual 1" 140 116 rgb "0 0 0"
check "rail of manual 1, right end" 815 147 rgb "0 0 0"
check "rail of manual 2" 140 228 rgb "0 0 0"
check "rail of manual 3" 138 336 rgb "0 0 0"
check "no row for manual 4" 140 445 rgb "255 255 255"
check "no row for manual 5" 140 548 rgb "255 255 255"
# Piston buttons are 16 x 16; the mark sits in the middle.
check "mark of manual 1 piston 1" $((167 + 8)) $((123 + 8)) red
check "mark of manual 1 piston 20" $((778 + 8)) $((123 + 8)) red
check "mark of manual 2 piston 8" $((417 + 8)) $((235 + 8)) red
check "mark of manual 3 piston 13" $((553 + 8)) $((343 + 8)) red
check "no mark on manual 1 piston 2" $((235 + 8)) $((123 + 8)) notred
check "no mark on manual 2 piston 1" $((167 + 8)) $((235 + 8)) notred

# 7. Quit from the keyboard ends the run with exit code 0 and, with no MIDI
# devices chosen, writes no preferences file.
# With no window manager nothing gives the console the focus back after the
# dialog: hand it over as a click on the window would.
timeout 5 xdotool windowfocus --sync "$console_id" 2>/dev/null || xdotool windowfocus "$console_id"
sleep 0.3
xdotool key ctrl+q
exited() { ! kill -0 "$app_pid" 2>/dev/null; }
poll 60 exited || fail "the tool did not quit"
wait "$app_pid"
code=$?
app_pid=
[ "$code" -eq 0 ] || fail "exit code $code"
[ ! -e "$XDG_CONFIG_HOME/RVQconfig" ] || fail "a preferences file was written"
echo "PASS: console screenshot in $out/console.png"
