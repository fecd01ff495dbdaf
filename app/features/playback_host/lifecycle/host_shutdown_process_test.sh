#!/usr/bin/env bash
# The program with two configured players, each on its own null sink of the
# private PulseAudio server, against the service double: both play, SIGTERM
# drains and flushes them and the process exits 0 within the host's 5-second
# watchdog; the plays of both reached the double or their queues on disk;
# the next start brings both players back.
#   host_shutdown_process_test.sh <yosk_music> <yosk_seed_host>
set -uo pipefail
exe=$1
seed=$2
root=$(mktemp -d /tmp/yosk-shutdown-XXXXXX)
pid=""
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$root"/*.log; do echo "--- $f" >&2; tail -40 "$f" >&2; done
  [ -f "$log" ] && { echo "--- app log" >&2; tail -40 "$log" | cut -c1-400 >&2; }
  exit 1
}

port=$(cat "${YOSK_SERVICE_DOUBLE_PORT_FILE:?run with the service double fixture}")
[ -n "${PULSE_SERVER:-}" ] || fail "run with the pulse fixture"
export XDG_DATA_HOME=$root/data XDG_RUNTIME_DIR=$root/run QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
export YOSK_SERVICE_URL="http://127.0.0.1:$port" YOSK_EXTRA_ROOT_CERT=$YOSK_SERVICE_DOUBLE_CA_FILE
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
mkdir -m 700 "$root/run"
log=$root/data/yosk-zuv/logs/app.log

# POST /control/<op> <json>; prints the answer.
control() {
  node -e '
    const [port, op, body] = process.argv.slice(1);
    fetch(`http://127.0.0.1:${port}/control/${op}`, { method: "POST", headers: { "content-type": "application/json" }, body })
      .then(async (r) => { const t = await r.text(); if (!r.ok) throw new Error(t); process.stdout.write(t); })
      .catch((e) => { console.error(e.message); process.exit(1); });' "$port" "$1" "${2:-{\}}"
}
# Evaluates a JavaScript expression over the double's state (s) and prints it.
state() { control state | node -e "const s = JSON.parse(require('fs').readFileSync(0, 'utf8')); console.log($1)"; }
# Waits stretch by the factor a sanitizer build gives (cmake/yosk.cmake).
scale=${YOSK_TEST_TIME_SCALE:-1}
wait_for() {
  local what=$1 expr=$2 limit=${3:-30}
  for _ in $(seq 1 $((limit * 4 * scale))); do
    [ "$(state "$expr")" = true ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting: $what"
    sleep 0.25
  done
  fail "timed out: $what"
}
# Whether both players' latest published state says playing.
both_playing='["dev-proc-a","dev-proc-b"].every((d) => { const r = s.requests.filter((q) => q.call === "DeviceGatewayService/PublishState" && (q.headers?.authorization ?? "").endsWith(d === "dev-proc-a" ? "ydt_proc_a" : "ydt_proc_b")); const last = r[r.length - 1]; return !!last && !!(last.request?.state?.playing); })'
streams_open='["ydt_proc_a","ydt_proc_b"].every((t) => s.streamPlayers.some((p) => p.token === t))'
# The loudest 100 ms of one second recorded on a sink's monitor (RMS of s16).
loudness() {
  timeout 3 parec --raw --format=s16le --rate=8000 --channels=1 -d "$1.monitor" 2>/dev/null | head -c 16000 |
    node -e '
      const b = require("fs").readFileSync(0);
      let peak = 0;
      for (let w = 0; w + 1600 <= b.length; w += 1600) {
        let sum = 0;
        for (let i = w; i < w + 1600; i += 2) { const v = b.readInt16LE(i); sum += v * v; }
        peak = Math.max(peak, Math.sqrt(sum / 800));
      }
      console.log(Math.round(peak));'
}
# The plays a player's queue on disk holds.
queued_plays() {
  local f=$root/data/yosk-zuv/devices/$(printf %s "$1" | base64 | tr '+/' '-_' | tr -d '=')/reporting/play_log.json
  [ -f "$f" ] || { echo 0; return; }
  node -e 'console.log((JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).plays ?? []).length)' "$f"
}

control seed '{
  "devices": [
    {"id": "dev-proc-a", "zoneId": "zone-dev-proc-a", "name": "Player dev-proc-a", "platform": "windows", "status": "DEVICE_STATUS_ACTIVE"},
    {"id": "dev-proc-b", "zoneId": "zone-dev-proc-b", "name": "Player dev-proc-b", "platform": "windows", "status": "DEVICE_STATUS_ACTIVE"}],
  "deviceTokens": {"ydt_proc_a": "dev-proc-a", "ydt_proc_b": "dev-proc-b"},
  "tracks": [{"id": "t-proc-440", "title": "440 Hz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000}],
  "channels": [{"id": "ch-proc-tones", "name": "Process tones", "featured": true, "saved": true, "trackCount": 1}],
  "channelTracks": {"ch-proc-tones": [{"id": "t-proc-440", "title": "440 Hz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000}]},
  "audio": {"t-proc-440": {"file": "tone_440hz_20s.flac"}}
}' >/dev/null || fail "could not seed the double"
"$seed" "Front desk" dev-proc-a:ydt_proc_a:yosk_test_a dev-proc-b:ydt_proc_b:yosk_test_b >"$root/seed.log" 2>&1 ||
  fail "could not seed the host"

"$exe" >"$root/first.log" 2>&1 &
pid=$!
wait_for "both players' gateway streams" "$streams_open" 40
for p in a b; do
  control push "{\"player\": \"ydt_proc_$p\", \"commands\": [{\"type\": \"COMMAND_TYPE_PLAY\", \"commandId\": \"cmd-play-$p\"}]}" >/dev/null
done
wait_for "both players playing" "$both_playing" 30
# Each sink hears its own player.
for sink in yosk_test_a yosk_test_b; do
  level=$(loudness "$sink")
  [ "${level:-0}" -gt 300 ] || fail "nothing reached $sink (peak RMS ${level:-none})"
done
# A play counts at 15 s of playhead.
sleep 16

began=$(date +%s%N)
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
took=$(( ($(date +%s%N) - began) / 1000000 ))
[ "$rc" -eq 0 ] || fail "SIGTERM ended the program with exit code $rc after ${took} ms"
[ "$took" -lt 5000 ] || fail "the drain took ${took} ms, past the host's watchdog"
grep -q "did not drain cleanly" "$log" && fail "the drain was not clean"
grep -q "local state not flushed" "$log" && fail "the preferences were not flushed"

# Each player's plays: acknowledged by the double, or waiting in its queue.
for d in dev-proc-a dev-proc-b; do
  acked=$(state "(s.state.reports?.plays?.[\"$d\"] ?? []).length")
  queued=$(queued_plays "$d")
  [ "$acked" -gt 0 ] || [ "$queued" -gt 0 ] || fail "$d has no plays at the double nor on disk"
  echo "$d: $acked plays at the double, $queued queued"
done

# The next start brings both players back on their streams, each with the
# channel and track it played.
seen=$(state 's.requests.length')
"$exe" >"$root/second.log" 2>&1 &
pid=$!
wait_for "both players back on their streams" "$streams_open" 40
back='["ydt_proc_a","ydt_proc_b"].every((t) => s.requests.slice('$seen').some((q) => q.call === "DeviceGatewayService/PublishState" && (q.headers?.authorization ?? "").endsWith(t) && q.request?.state?.trackId === "t-proc-440" && q.request?.state?.channelId === "ch-proc-tones"))'
wait_for "both players back on their track" "$back" 30
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
[ "$rc" -eq 0 ] || fail "the second run exited $rc"
echo "drained in ${took} ms"
