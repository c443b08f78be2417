# Shared by the tests that run the real executable under Xvfb. Source it with
# `work` (a scratch folder) and `out` (the output folder) set, then start the
# test's own X server with x_server_start (support/x_server.sh; poll and the
# window helpers are support/x_clients.sh's). Put the tool's process id in
# `app_pid` and any other started process in `helper_pids`: they are ended,
# and the X server after them, when the script exits, also on a failure or
# when ctest stops it.
source "$(dirname "${BASH_SOURCE[0]}")/../../support/x_clients.sh"
app_pid=
helper_pids=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  local pid
  for pid in $helper_pids; do kill "$pid" 2>/dev/null; done
  x_server_stop
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# fail MESSAGE...: says why, shows the tool's log (its start and its end,
# where a sanitizer's report stands) and the X server's, and keeps a picture
# of the screen as $out/${failure_picture:-failure}.png while the test's own
# X server runs.
fail() {
  echo "FAIL: $*" >&2
  if [ -f "$work/app.log" ]; then
    echo "--- the tool's output:" >&2
    local lines
    lines=$(wc -l <"$work/app.log")
    if [ "$lines" -le 80 ]; then
      cat "$work/app.log" >&2
    else
      sed -n 1,20p "$work/app.log" >&2
      echo "... ($((lines - 80)) lines left out)" >&2
      tail -n 60 "$work/app.log" >&2
    fi
  fi
  x_server_log >&2
  screen_picture "$out/${failure_picture:-failure}.png"
  exit 1
}

# A private home: no preferences of the machine's user are read or written.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORMTHEME
export QT_QPA_PLATFORM=xcb
