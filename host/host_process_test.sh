#!/usr/bin/env bash
# The program as a process: a second start hands activation to the first and
# exits 0; the end of the session (SIGTERM) and Ctrl-C (SIGINT) close it
# through the hand-shake with exit 0 and leave the app's log; fatal start-up
# conditions print their message and exit 1. A running instance shows itself
# to the desktop's media controls on a private session bus.
set -uo pipefail
# Job control: background jobs get SIGINT as a terminal's Ctrl-C would send it,
# instead of ignoring it.
set -m
exe=$1
root=$(mktemp -d /tmp/yosk-process-XXXXXX)
first=""
bus=""
cleanup() {
  [ -n "$first" ] && kill -9 "$first" 2>/dev/null
  [ -n "$bus" ] && kill "$bus" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$root"/*.log; do echo "--- $f" >&2; cat "$f" >&2; done
  exit 1
}

export XDG_DATA_HOME=$root/data XDG_RUNTIME_DIR=$root/run QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
mkdir -m 700 "$root/run"
log=$root/data/yosk-zuv/logs/app.log

# Waits stretch by the factor a sanitizer build gives (cmake/yosk.cmake).
scale=${YOSK_TEST_TIME_SCALE:-1}

# What an owner leaves in the runtime folder: the activation record and the socket.
leftovers() { compgen -G "$root/run/yosk-zuv/YOSK-ZUV.*"; }
wait_for_socket() {
  for _ in $(seq 1 $((100 * scale))); do
    compgen -G "$root/run/yosk-zuv/YOSK-ZUV.SingleInstance.*" >/dev/null && return 0
    sleep 0.1
  done
  return 1
}
wait_for_file() {
  for _ in $(seq 1 $((200 * scale))); do
    [ -f "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
# Every line of the log is one stored record, and the app's start is among
# them for the host; prints the number of start records.
check_log() {
  local log=$1
  [ -f "$log" ] || fail "no log file at $log"
  [ "$(stat -c %a "$log")" = 600 ] || fail "the log file is not private"
  node -e '
    const lines = require("fs").readFileSync(process.argv[1], "utf8").split("\n");
    if (lines.pop() !== "") throw new Error("the last line is not ended");
    let starts = 0;
    for (const text of lines) {
      const r = JSON.parse(text);
      if (JSON.stringify(Object.keys(r)) !== JSON.stringify(["version", "provenance", "at", "line"]))
        throw new Error("not a log record: " + text);
      if (r.line.endsWith(" I app.lifecycle app started") && r.provenance.kind === "host") starts++;
    }
    console.log(starts);' "$log" 2>"$root/check.log" || fail "the log is not JSON lines: $(cat "$root/check.log")"
}

# The first instance runs with a session bus of its own; the others without one.
dbus-daemon --session --nofork --print-address=3 3>"$root/bus.address" 2>"$root/bus.log" &
bus=$!
for _ in $(seq 1 $((100 * scale))); do
  [ -s "$root/bus.address" ] && break
  sleep 0.05
done
bus_address=$(head -n 1 "$root/bus.address")
[ -n "$bus_address" ] || fail "no private session bus"
mpris_identity() {
  DBUS_SESSION_BUS_ADDRESS=$bus_address dbus-send --session --print-reply --reply-timeout=2000 \
    --dest=org.mpris.MediaPlayer2.yosk_zuv /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
    string:org.mpris.MediaPlayer2 string:Identity 2>/dev/null
}

DBUS_SESSION_BUS_ADDRESS=$bus_address "$exe" --some-argument >"$root/first.log" 2>&1 &
first=$!
wait_for_socket || fail "the first instance never listened"
# The socket is there before the owner's loop runs; the log file once the
# window is shown, after which the owner answers at once.
wait_for_file "$log" || fail "the first instance never started logging"

"$exe" >"$root/second.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "second start exited $rc"
grep -q "YOSK ZUV:" "$root/second.log" && fail "second start showed a message"
kill -0 "$first" 2>/dev/null || fail "the first instance ended"
# The host start opens the content keys and loads the track cache: its index
# is written in a private cache folder.
wait_for_file "$root/data/yosk-zuv/audio_cache/index.json" || fail "the host start never loaded the track cache"
[ "$(stat -c %a "$root/data/yosk-zuv/audio_cache")" = 700 ] || fail "the track cache folder is not private"
# The host start set up the media session before the track cache.
mpris_identity | grep -q 'string "YOSK ZUV"' || fail "the running instance is not on the session bus as an MPRIS player"

kill -TERM "$first"
wait "$first"
rc=$?
first=""
[ "$rc" -eq 0 ] || fail "the first instance exited $rc after the end of the session"
[ "$(check_log "$log")" = 1 ] || fail "the log has no start record: $(cat "$log")"
leftovers && fail "the closed instance left its activation record or socket"

# Ctrl-C closes like the end of the session, and the records of a short run
# reach the file.
XDG_DATA_HOME=$root/data-int "$exe" >"$root/interrupted.log" 2>&1 &
first=$!
wait_for_socket || fail "the interrupted instance never listened"
wait_for_file "$root/data-int/yosk-zuv/logs/app.log" || fail "the interrupted instance never started logging"
kill -INT "$first"
wait "$first"
rc=$?
first=""
[ "$rc" -eq 0 ] || fail "an interrupted instance exited $rc"
[ "$(check_log "$root/data-int/yosk-zuv/logs/app.log")" = 1 ] ||
  fail "the interrupted run's start record is not in its log: $(cat "$root/data-int/yosk-zuv/logs/app.log")"
leftovers && fail "an interrupted instance left its activation record or socket"

# The app data cannot be claimed: message C with the error code, exit 1.
touch "$root/not-a-folder"
XDG_DATA_HOME=$root/not-a-folder "$exe" >"$root/guard.log" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "a failed guard exited $rc"
grep -q "YOSK ZUV could not establish exclusive access to its app data. Close another instance or contact support." "$root/guard.log" ||
  fail "no message for a failed guard"
grep -q "Windows error code: [0-9]" "$root/guard.log" || fail "no error code"
# The same with a display that cannot be reached: the message goes to standard error.
XDG_DATA_HOME=$root/not-a-folder DISPLAY=:999 env -u QT_QPA_PLATFORM "$exe" >"$root/guard-unreachable.log" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "a failed guard with an unreachable display exited $rc"
grep -q "YOSK ZUV could not establish exclusive access to its app data." "$root/guard-unreachable.log" ||
  fail "no message for a failed guard with an unreachable display"

# No display at all: message D, exit 1.
env -u QT_QPA_PLATFORM "$exe" >"$root/display.log" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "a start without display exited $rc"
grep -q "YOSK ZUV could not initialize Windows components." "$root/display.log" || fail "no message without display"
# A display that cannot be reached: the same message and exit 1, nothing left behind.
env -u QT_QPA_PLATFORM DISPLAY=:999 "$exe" >"$root/unreachable.log" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "a start with an unreachable display exited $rc"
grep -q "YOSK ZUV could not initialize Windows components." "$root/unreachable.log" ||
  fail "no message for an unreachable display"
leftovers && fail "a start with an unreachable display left its activation record"
# No app library in the data folder: the window cannot be created, exit 1.
mkdir -p "$root/bare"
cp "$exe" "$root/bare/yosk_music"
XDG_DATA_HOME=$root/data2 "$root/bare/yosk_music" >"$root/window.log" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "a start without the app library exited $rc"
grep -q "YOSK ZUV could not create its application window." "$root/window.log" || fail "no message for the window"
echo "host process test: passed"
