#!/bin/bash
# usage: jack_registry_namespaces.sh REGISTRY_PROGRAM
# REGISTRY_PROGRAM (rvq_jack_registry) frees the registry places of dead test
# servers only. A live server of another name whose process lies in another
# PID namespace looks dead from here (kill gives ESRCH), yet its place must be
# kept; so must the place of a live test server, named as the JACK fixture
# names its own after the shell that started it and has since ended. All of
# it runs in a private mount, IPC and PID namespace with a tmpfs on /dev/shm,
# where JACK keeps its registry, sockets and shared memory: the machine's own
# JACK state and servers are never seen or touched, the registry holds the
# pids of this namespace (the helper runs here too), and every server of the
# test ends with the namespace when the test ends. Skips (77) without root,
# namespaces or jackd; a missing jackd fails where a server is required
# (CI=true, RVQ_REQUIRE_JACK=1).
set -u
test_name=midi_jack_registry_namespaces
registry_program=${1:?usage: $0 REGISTRY_PROGRAM}

skip() {
  echo "$test_name: $1"
  [ -z "${RVQ_SKIP_LOG:-}" ] || echo "$test_name: $1" >>"$RVQ_SKIP_LOG"
  exit 77
}
fail() {
  echo "FAILED: $1"
  exit 1
}
# no_jack WHY: no JACK server here; a failure only where one is required.
no_jack() {
  if [ "${CI:-}" = "true" ] || [ "${RVQ_REQUIRE_JACK:-}" = "1" ]; then fail "$1"; fi
  skip "$1"
}

if [ "${2:-}" != inside ]; then
  if ! command -v jackd >/dev/null 2>&1 || ! command -v jack_lsp >/dev/null 2>&1; then
    no_jack "jackd is not installed (package jackd2)"
  fi
  [ "$(id -u)" = 0 ] || skip "needs root for its namespaces"
  command -v setpriv >/dev/null 2>&1 || skip "setpriv is not installed (package util-linux)"
  unshare -m -i -p -f --mount-proc --propagation private \
    sh -c 'mount -t tmpfs tmpfs /dev/shm && echo 100 >/proc/sys/kernel/ns_last_pid' >/dev/null 2>&1 ||
    skip "the namespaces cannot be made here (unshare, a tmpfs on /dev/shm, ns_last_pid)"
  exec unshare -m -i -p -f --kill-child --mount-proc --propagation private bash "$0" "$registry_program" inside
fi

# From here on: the private mount, IPC and PID namespaces, this script their
# first process.
mount -t tmpfs tmpfs /dev/shm || fail "no tmpfs on /dev/shm"
export JACK_NO_START_SERVER=1
logs=/dev/shm/rvq-test-logs
mkdir "$logs"
registry=/dev/shm/jack-shm-registry
other=other-server-$$
dead=rvq-test-$$
other_ns=
dead_pid=

# Each server dies with this script, even when it is killed: the namespace
# ends with its first process (the live test server counts on that), and the
# others are also stopped here.
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  [ -n "$dead_pid" ] && kill -KILL "$dead_pid" 2>/dev/null
  if [ -n "$other_ns" ]; then
    # The namespace's first process; with it the namespace's jackd ends.
    first=$(pgrep -P "$other_ns")
    [ -z "$first" ] || kill -KILL "$first" 2>/dev/null
    wait "$other_ns" 2>/dev/null
  fi
}
trap cleanup EXIT

# JACK 1.9's layout: a 24-byte header, then 8 server places of 264 bytes each,
# a place being the int32 pid and the NUL-ended name JACK gives the server
# ("jack-<uid>:<name>:").
places() {
  for i in 0 1 2 3 4 5 6 7; do
    at=$((24 + i * 264))
    pid=$(od -An -t d4 -j "$at" -N 4 "$registry" | tr -d ' ')
    [ "${pid:-0}" != 0 ] || continue
    echo "$pid $(dd if="$registry" bs=1 skip=$((at + 4)) count=257 2>/dev/null | tr '\0' '\n' | head -n 1)"
  done
}
# pid_in NAME: the pid of NAME's place in the list of places read.
pid_in() { sed -n "s/^\([0-9]*\) jack-$(id -u):$1:\$/\1/p"; }
pid_of() { places | pid_in "$1"; }
answers() { JACK_DEFAULT_SERVER=$1 timeout 5 jack_lsp >/dev/null 2>&1; }

# wait_for NAME: until the server NAME answers, for 10 s at most.
wait_for() {
  deadline=$(($(date +%s) + 10))
  until answers "$1"; do
    [ "$(date +%s)" -lt "$deadline" ] || no_jack "jackd $1 did not answer within 10 s: $(tail -n 3 "$logs/$1.log" | tr '\n' ' ')"
    sleep 0.1
  done
}

# The live server of another name, in a PID namespace of its own, with a pid
# there (one below pid_max) that no process has out here.
ns_pid=$(($(cat /proc/sys/kernel/pid_max) - 1))
while [ -e "/proc/$ns_pid" ]; do ns_pid=$((ns_pid - 1)); done
setpriv --pdeathsig KILL unshare -p -f --kill-child --mount-proc sh -c \
  "echo $((ns_pid - 1)) >/proc/sys/kernel/ns_last_pid || exit 1; jackd -n $other -d dummy -r 48000 -p 512 & wait" \
  </dev/null >"$logs/$other.log" 2>&1 &
other_ns=$!
wait_for "$other"
other_pid=$(pid_of "$other")
[ "$other_pid" = "$ns_pid" ] || fail "$other is registered with pid '$other_pid', not $ns_pid: $(places)"
kill -0 "$other_pid" 2>/dev/null && fail "pid $other_pid exists out here too; the test shows nothing"

# A live test server as the JACK fixture leaves one: detached, named after the
# pid of the shell that started it, which has ended (the server is then a
# child of this script, the namespace's first process).
starter=$(sh -c 'jackd -n rvq-test-$$ -d dummy -r 48000 -p 512 </dev/null >'"$logs"'/live.log 2>&1 & echo $$')
live=rvq-test-$starter
wait_for "$live"
live_pid=$(pid_of "$live")
kill -0 "$live_pid" 2>/dev/null || fail "the live $live is registered with pid '$live_pid', which is not there: $(places)"
kill -0 "$starter" 2>/dev/null && fail "the shell $starter that named $live still runs; the test shows nothing"

# A test server killed without unregistering: its place stays taken.
setpriv --pdeathsig KILL jackd -n "$dead" -d dummy -r 48000 -p 512 </dev/null >"$logs/$dead.log" 2>&1 &
dead_pid=$!
wait_for "$dead"
kill -KILL "$dead_pid"
wait "$dead_pid" 2>/dev/null
killed_pid=$dead_pid
dead_pid=
[ "$(pid_of "$dead")" = "$killed_pid" ] || fail "the killed $dead has no place left to free: $(places)"

output=$("$registry_program")
echo "$registry_program said:"
echo "$output"
echo "registry places after it (pid name):"
after=$(places)
echo "$after"

status=0
expected="JACK registry: freed the place of the server jack-$(id -u):$dead: (pid $killed_pid), whose process is gone"
grep -qxF "$expected" <<<"$output" || { echo "FAILED: no line '$expected'"; status=1; }
[ -z "$(pid_in "$dead" <<<"$after")" ] || { echo "FAILED: the dead $dead keeps its place"; status=1; }
for server in "$other $other_pid" "$live $live_pid"; do
  read -r name pid <<<"$server"
  [ "$(pid_in "$name" <<<"$after")" = "$pid" ] || { echo "FAILED: the live $name lost its place"; status=1; }
  answers "$name" || { echo "FAILED: the live $name no longer answers"; status=1; }
done
[ $status = 0 ] && echo "passed: the dead test server's place was freed, the live $other and $live kept theirs"
exit $status
