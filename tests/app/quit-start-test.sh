#!/usr/bin/env bash
# `vandrel --quit` followed at once by `vandrel`, as a script or an update does it, round after round: the
# quit returns only once the instance has ended, and the start after it is then the one instance that runs
# and answers. A start that finds an instance on its way out waits for it to end and then runs.
# Usage: quit-start-test.sh PATH_TO_VANDREL [ROUNDS]
set -euo pipefail
program=$1
rounds=${2:-25}
work=$(mktemp -d /tmp/vandrel-quit-start.XXXXXX)
runtime="$work/runtime"
mkdir -m 700 "$runtime"
mkdir -p "$work/config/Vandrel"
echo '{"hasCompletedOnboarding": true, "preferredLanguages": ["en"], "playSounds": false}' \
    >"$work/config/Vandrel/defaults.json"
started=()
cleanup() {
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    tail -n 5 "$work"/log.* 2>/dev/null || true
    exit 1
}

# Off the display and the network: no model download, no window on the test's X server.
run=(env -u DISPLAY -u WAYLAND_DISPLAY -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 HOME="$work"
    XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
    XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen http_proxy=http://127.0.0.1:9
    https_proxy=http://127.0.0.1:9 "$program")
vandrel() { "${run[@]}" "$@"; }
# Ended: gone, or a zombie whose parent (this script) has not collected it yet.
ended() { [ ! -e "/proc/$1" ] || [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }
running() { ! ended "$1"; }
# Starts an instance in the background; `last` is its pid.
start() {
    "${run[@]}" >"$work/log.$1" 2>&1 &
    last=$!
    started+=("$last")
}
# The instance `pid` is the one that runs: it answers a command (it listens from its first moments, but
# not before its library is loaded), holds the lock, and is the only one left.
expectOnlyRunning() {
    local pid=$1 round=$2
    for _ in $(seq 200); do vandrel --stop 2>/dev/null && break; sleep 0.05; done
    vandrel --stop 2>"$work/err" || fail "round $round: no instance answers: $(cat "$work/err")"
    running "$pid" || fail "round $round: the start ended: $(cat "$work/log.$round")"
    [ "$(cat "$runtime/com.harstow.Vandrel.lock")" = "$pid" ] || fail "round $round: the lock is not the new one's"
    for other in "${started[@]}"; do
        [ "$other" = "$pid" ] || ended "$other" || fail "round $round: instance $other still runs beside $pid"
    done
}

start 0
expectOnlyRunning "$last" 0
for round in $(seq "$rounds"); do
    previous=$last
    vandrel --quit 2>"$work/err" || fail "round $round: --quit ended with status $?: $(cat "$work/err")"
    ended "$previous" || fail "round $round: --quit returned while the instance still ran"
    start "$round"
    expectOnlyRunning "$last" "$round"
done
vandrel --quit || fail "the last --quit failed"
set +e
said=$(vandrel --quit 2>&1)
status=$?
set -e
[ "$status" -eq 1 ] && [ "$said" = "Vandrel is not running." ] || fail "--quit with nothing running: $status, '$said'"

# An instance on its way out: it holds the lock, closes the first connection unanswered (its main loop has
# ended), says "quitting" to the next, and lets go of its socket and then, a moment later, of the lock.
python3 - "$runtime" "$work/leaving" <<'PY' &
import fcntl, os, socket, sys, time
runtime, state = sys.argv[1], sys.argv[2]
lock = open(os.path.join(runtime, "com.harstow.Vandrel.lock"), "w")
fcntl.flock(lock, fcntl.LOCK_EX)
path = os.path.join(runtime, "com.harstow.Vandrel.command")
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
server.listen(4)
open(state, "w").write("listening\n")
peer, _ = server.accept()
peer.close()
peer, _ = server.accept()
peer.makefile().readline()
peer.sendall(b"quitting\n")
peer.close()
server.close()
os.unlink(path)
time.sleep(0.8)
open(state, "a").write("ended\n")
PY
leaving=$!
started+=("$leaving")
for _ in $(seq 50); do grep -q listening "$work/leaving" 2>/dev/null && break; sleep 0.1; done
start leaving
pid=$last
wait "$leaving" || fail "the instance on its way out was not asked twice"
expectOnlyRunning "$pid" leaving
grep -q "the instance that was quitting has ended" "$work/log.leaving" || fail "the start did not wait: $(cat "$work/log.leaving")"
vandrel --quit || fail "the start after the instance on its way out does not quit"
echo "$rounds rounds of --quit and a start: each quit returned with its instance ended, each start ran alone"
