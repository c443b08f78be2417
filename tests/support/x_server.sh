# An X server of the caller's own (Xvfb), for the runs of the real executable.
# Source it from bash. The server picks a free display number itself and says
# which once it accepts clients (-displayfd), so no other X server on the
# machine (another test run, `xvfb-run -a`, a desktop) can take that number
# between the choice and the start; it admits only clients with this run's
# cookie, so a client of another run that mistakes the display is refused;
# and it does not reset when its last client leaves (-noreset). Once it has
# died, its number is free for any server: the callers stop at once then
# (x_server_died), so their clients never reach another server.
#
# x_server_start SCREEN FOLDER: starts the server with screen 0 as SCREEN
#   (e.g. 1280x1024x24), its cookie and log in FOLDER; returns once it
#   listens, with DISPLAY and XAUTHORITY exported. Fails, and says whether the
#   server exited first, when it does not; DISPLAY and XAUTHORITY are then
#   unset, so nothing that follows reaches the caller's display.
# x_server_died: the server has exited since it listened. Sets x_server_death
#   to a line that says so, forgets the server and unsets DISPLAY and
#   XAUTHORITY: its display number is free for any other server to take.
# x_server_stop: ends it and waits until it is gone. The server also ends
#   when the shell that started it dies, even by SIGKILL (a ctest timeout).
# x_server_log: what the server wrote (Xvfb's own log).
x_server_pid=
x_server_log_file=
x_server_death=

x_server_start() {
  local screen=$1 dir=$2 cookie display= i
  unset DISPLAY XAUTHORITY
  mkdir -p "$dir" || return 1
  x_server_log_file=$dir/xvfb.log
  cookie=$(mcookie) || return 1
  # The server takes every cookie in its -auth file, whatever display an
  # entry names; a client's entry must name the display, known only later.
  (umask 077 && : >"$dir/server-auth" && : >"$dir/xauthority") || return 1
  xauth -q -f "$dir/server-auth" add :0 . "$cookie" || return 1
  rm -f "$dir/display-fifo"
  mkfifo -m 600 "$dir/display-fifo" || return 1
  setpriv --pdeathsig TERM Xvfb -displayfd 3 -auth "$dir/server-auth" -noreset -nolisten tcp -screen 0 "$screen" \
    3>"$dir/display-fifo" </dev/null >"$x_server_log_file" 2>&1 &
  x_server_pid=$!
  # The server opens the pipe once this side does; it writes the number when
  # it listens, and the pipe ends empty when it dies first.
  read -r -t 60 display <"$dir/display-fifo"
  if [ -z "$display" ]; then
    # An empty pipe at once: the server is exiting, or has.
    for ((i = 0; i < 20; ++i)); do x_server_running && sleep 0.1; done
    if x_server_running; then
      echo "Xvfb did not start: it runs but gave no display number within 60 s" >&2
      x_server_stop
    else
      wait "$x_server_pid" 2>/dev/null
      echo "Xvfb did not start: it exited (status $?) before it listened" >&2
      x_server_pid=
    fi
    return 1
  fi
  xauth -q -f "$dir/xauthority" add ":$display" . "$cookie" || return 1
  export DISPLAY=:$display XAUTHORITY=$dir/xauthority
}

# process_running PID: the process has not exited (an exited child stays a zombie until waited for).
process_running() {
  local state
  state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) && [ "$state" != Z ]
}
x_server_running() { [ -n "$x_server_pid" ] && process_running "$x_server_pid"; }

x_server_died() {
  [ -n "$x_server_pid" ] && ! x_server_running || return 1
  wait "$x_server_pid" 2>/dev/null
  x_server_death="the test's X server ($DISPLAY, pid $x_server_pid) exited (status $?) while the test ran"
  x_server_pid=
  unset DISPLAY XAUTHORITY
}

x_server_stop() {
  [ -n "$x_server_pid" ] || return 0
  kill -TERM "$x_server_pid" 2>/dev/null
  local i=0
  while x_server_running && [ $i -lt 50 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  x_server_running && kill -KILL "$x_server_pid" 2>/dev/null
  wait "$x_server_pid" 2>/dev/null
  x_server_pid=
  unset DISPLAY XAUTHORITY
}

x_server_log() {
  [ -n "$x_server_log_file" ] && [ -f "$x_server_log_file" ] || return 0
  if [ -s "$x_server_log_file" ]; then
    echo "--- the X server's log:"
    cat "$x_server_log_file"
  else
    echo "--- the X server's log: empty"
  fi
}
