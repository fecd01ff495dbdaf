# Sourced by the program's process tests with two configured players against
# the service double, each on its own null sink of a PulseAudio server of the
# test's own (the shared one's sinks are recorded by tests running beside it):
#   . process_test_rig.sh <name> <yosk_music> <yosk_seed_host>
# Gives exe, seed, root (a private folder, removed at exit), pid (the running
# program, killed at exit), recorders (background recorders, ended at exit),
# log (the app's log), fail, post, control, faults, state, wait_for,
# streams_open, both_playing, seed_two_players, start_playing_both, loudness
# and stop_program.
# A test that needs more at exit defines rig_cleanup.
set -uo pipefail
exe=$2
seed=$3
root=$(mktemp -d "/tmp/yosk-$1-XXXXXX")
pid=""
recorders=()
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  for r in "${recorders[@]}"; do kill "$r" 2>/dev/null; done
  declare -F rig_cleanup >/dev/null && rig_cleanup
  [ -n "${pulse_dir:-}" ] && "$pulse_dir/pulse_stop.sh" "$root/pulse" >/dev/null 2>&1
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$root"/*.log; do echo "--- $f" >&2; tail -40 "$f" >&2; done
  [ -f "$log" ] && { echo "--- app log" >&2; tail -60 "$log" | cut -c1-400 >&2; }
  exit 1
}

# SIGTERM to the program, which must drain and exit 0; rc holds its code.
stop_program() {
  kill -TERM "$pid"
  wait "$pid"
  rc=$?
  pid=""
  [ "$rc" -eq 0 ] || fail "SIGTERM ended the program with exit code $rc"
}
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

port=$(cat "${YOSK_SERVICE_DOUBLE_PORT_FILE:?run with the service double fixture}")
pulse_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../../testing/pulse" && pwd)
"$pulse_dir/pulse_start.sh" "$root/pulse" >"$root/pulse-start.log" 2>&1 || fail "no PulseAudio server"
export PULSE_SERVER="unix:$root/pulse/native"
export XDG_DATA_HOME=$root/data XDG_RUNTIME_DIR=$root/run QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
export YOSK_SERVICE_URL="http://127.0.0.1:$port" YOSK_EXTRA_ROOT_CERT=$YOSK_SERVICE_DOUBLE_CA_FILE
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
mkdir -m 700 "$root/run"
log=$root/data/yosk-zuv/logs/app.log

# POST <path> <json> to the double; prints the answer.
post() {
  node -e '
    const [port, path, body] = process.argv.slice(1);
    fetch(`http://127.0.0.1:${port}${path}`, { method: "POST", headers: { "content-type": "application/json" }, body })
      .then(async (r) => { const t = await r.text(); if (!r.ok) throw new Error(t); process.stdout.write(t); })
      .catch((e) => { console.error(e.message); process.exit(1); });' "$port" "$1" "${2:-{\}}"
}
control() { post "/control/$1" "${2:-{\}}"; }
faults() { post /__faults "$1"; }
# Evaluates a JavaScript expression over the double's state (s) and faults (f).
state() {
  node -e "
    const url = (p) => 'http://127.0.0.1:$port' + p;
    Promise.all([
      fetch(url('/control/state'), { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' }).then((r) => r.json()),
      fetch(url('/__faults')).then((r) => r.json())])
      .then(([s, f]) => console.log($1))
      .catch((e) => { console.error(e.message); process.exit(1); });"
}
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
streams_open='["ydt_proc_a","ydt_proc_b"].every((t) => s.streamPlayers.some((p) => p.token === t))'
# Whether both players' latest published state says playing.
both_playing='["ydt_proc_a","ydt_proc_b"].every((t) => { const r = s.requests.filter((q) => q.call === "DeviceGatewayService/PublishState" && (q.headers?.authorization ?? "").endsWith(t)); const last = r[r.length - 1]; return !!last && !!(last.request?.state?.playing); })'

# The double knows both players and a channel of one 20-second tone; the
# host on disk has them on sinks yosk_test_a and yosk_test_b.
seed_two_players() {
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
}

# Starts the program (its output in $root/<name>.log), waits for both
# gateway streams, tells both players to play and waits until both say so.
start_playing_both() {
  "$exe" >"$root/$1.log" 2>&1 &
  pid=$!
  wait_for "both players' gateway streams" "$streams_open" 40
  local p
  for p in a b; do
    control push "{\"player\": \"ydt_proc_$p\", \"commands\": [{\"type\": \"COMMAND_TYPE_PLAY\", \"commandId\": \"cmd-play-$p\"}]}" >/dev/null
  done
  wait_for "both players playing" "$both_playing" 30
}
