#!/usr/bin/env bash
# An instance of a build from before the rename, which holds its lock and listens at its socket under the
# former name: a start is not a second instance beside it, and commands reach it.
# Usage: former-instance-test.sh PATH_TO_VANDREL
set -euo pipefail
program=$1
work=$(mktemp -d /tmp/vandrel-former.XXXXXX)
runtime="$work/runtime"
mkdir -m 700 "$runtime"
fail() { echo "FAIL: $*"; cat "$work/heard" 2>/dev/null; exit 1; }

# The former instance: the lock taken, one "ok" for every line, and each word written down.
python3 - "$runtime" "$work/heard" <<'PY' &
import fcntl, os, socket, sys
runtime, heard = sys.argv[1], sys.argv[2]
lock = open(os.path.join(runtime, "app.vandrel.Vandrel.lock"), "w")
fcntl.flock(lock, fcntl.LOCK_EX)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(os.path.join(runtime, "app.vandrel.Vandrel.command"))
server.listen(4)
open(heard, "w").close()
while True:
    peer, _ = server.accept()
    word = peer.makefile().readline().strip()
    peer.sendall(b"ok\n")
    peer.close()
    with open(heard, "a") as out:
        out.write(word + "\n")
PY
former=$!
trap 'kill $former 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -S "$runtime/app.vandrel.Vandrel.command" ] && break; sleep 0.1; done

run() {
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
        XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen \
        timeout 20 "$program" "$@" >"$work/out" 2>&1
}

run --toggle || fail "--toggle ended with status $?: $(cat "$work/out")"
grep -qx toggle "$work/heard" || fail "the former instance was not told --toggle"

run || fail "a plain start ended with status $? beside the former instance: $(cat "$work/out")"
grep -qx activate "$work/heard" || fail "the former instance was not told of the second start"
[ ! -e "$runtime/com.harstow.Vandrel.command" ] || fail "the start listened for commands beside the former instance"
echo "the former instance is the running one for starts and commands"
