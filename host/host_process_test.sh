#!/usr/bin/env bash
# The program as a process: a second start hands activation to the first and
# exits 0; the end of the session closes the first through the hand-shake with
# exit 0; fatal start-up conditions print their message and exit 1.
set -uo pipefail
exe=$1
root=$(mktemp -d /tmp/yosk-process-XXXXXX)
first=""
cleanup() {
  [ -n "$first" ] && kill -9 "$first" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$root"/*.log; do echo "--- $f" >&2; cat "$f" >&2; done
  exit 1
}

export XDG_DATA_HOME=$root/data XDG_RUNTIME_DIR=$root/run QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
unset DISPLAY WAYLAND_DISPLAY
mkdir -m 700 "$root/run"

"$exe" --some-argument >"$root/first.log" 2>&1 &
first=$!
for _ in $(seq 1 100); do
  compgen -G "$root/run/yosk-zuv/YOSK-ZUV.SingleInstance.*" >/dev/null && break
  sleep 0.1
done
compgen -G "$root/run/yosk-zuv/YOSK-ZUV.SingleInstance.*" >/dev/null || fail "the first instance never listened"

"$exe" >"$root/second.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "second start exited $rc"
grep -q "YOSK ZUV:" "$root/second.log" && fail "second start showed a message"
kill -0 "$first" 2>/dev/null || fail "the first instance ended"

kill -TERM "$first"
wait "$first"
rc=$?
first=""
[ "$rc" -eq 0 ] || fail "the first instance exited $rc after the end of the session"

# The app data cannot be claimed: message C with the error code, exit 1.
touch "$root/not-a-folder"
XDG_DATA_HOME=$root/not-a-folder "$exe" >"$root/guard.log" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "a failed guard exited $rc"
grep -q "YOSK ZUV could not establish exclusive access to its app data. Close another instance or contact support." "$root/guard.log" ||
  fail "no message for a failed guard"
grep -q "Windows error code: [0-9]" "$root/guard.log" || fail "no error code"

# No display at all: message D, exit 1.
env -u QT_QPA_PLATFORM "$exe" >"$root/display.log" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "a start without display exited $rc"
grep -q "YOSK ZUV could not initialize Windows components." "$root/display.log" || fail "no message without display"
# No app library in the data folder: the window cannot be created, exit 1.
mkdir -p "$root/bare"
cp "$exe" "$root/bare/yosk_music"
XDG_DATA_HOME=$root/data2 "$root/bare/yosk_music" >"$root/window.log" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "a start without the app library exited $rc"
grep -q "YOSK ZUV could not create its application window." "$root/window.log" || fail "no message for the window"
echo "host process test: passed"
