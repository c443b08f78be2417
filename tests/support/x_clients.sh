# What the scripts that drive the real executable under an X server of their
# own share (the X tests, tools/jack_start_stress.sh). Source it from bash; it
# brings x_server.sh along. The sourcing script defines fail MESSAGE, which
# must not return.
source "$(dirname "${BASH_SOURCE[0]}")/x_server.sh"

# poll SECONDS COMMAND...: runs COMMAND every $poll_every s (0.2) until it
# succeeds or the deadline passes. Once the X server started here has died,
# another server may take its display number, so the script fails at once,
# also when COMMAND succeeded meanwhile.
poll() {
  local deadline=$((SECONDS + $1))
  shift
  while :; do
    x_server_died && fail "$x_server_death"
    if "$@"; then
      x_server_died && fail "$x_server_death"
      return 0
    fi
    [ $SECONDS -ge $deadline ] && return 1
    sleep "${poll_every:-0.2}"
  done
}

# Visible windows of the tool, as "id x y width height" lines: client areas
# on the screen, also inside a window manager's frame. A window that closes
# between the search and the question gives no line.
windows() {
  local id
  for id in $(xdotool search --onlyvisible --classname RVQConfig 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '
      /Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
      /Width:/ { w = $2 } /Height:/ { h = $2 }
      END { if (w != "") print id, x, y, w, h }'
  done
}

# The visible window of the given size.
window_of_size() { windows | awk -v w="$1" -v h="$2" '$4 == w && $5 == h { print; exit }'; }

# "r g b" (0-255) of pixel X,Y of a picture.
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:; }

# screen_picture FILE: a picture of the whole screen, only of this script's
# own X server while it runs (never the caller's display or a server that
# took the number of a dead one).
screen_picture() { x_server_running && import -window root "$1" 2>/dev/null; }
