#!/usr/bin/env bash
# Eight players of the real program for a long run, and eight bare mpv beside
# them: see README.md here.
#   soak.sh [--minutes M] [--mpv-minutes K] [--players N] [--track-seconds A-B] [--out DIR] [--build DIR]
set -uo pipefail
# All in one function, read whole before it runs: editing this file while a
# soak runs does not change the running one.
main() {
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"
minutes=60
mpv_minutes=10
players=8
build="$src/build"
out=""
track_seconds=""
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --mpv-minutes) mpv_minutes=$2; shift 2 ;;
    --players) players=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --track-seconds) track_seconds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: $0 [--minutes M] [--mpv-minutes K] [--players N] [--track-seconds A-B] [--out DIR] [--build DIR]" >&2; exit 64 ;;
  esac
done
[ "$mpv_minutes" -le "$minutes" ] || mpv_minutes=$minutes
build="$(cd "$build" && pwd)"
out=${out:-$build/soak/$(date -u +%Y%m%dT%H%M%SZ)}
mkdir -p "$out"
out="$(cd "$out" && pwd)"
exe=$build/host/yosk_music
seed=$build/app/features/playback_host/lifecycle/yosk_seed_host
monitor=$build/bench/soak_monitor
audio=$build/testing/service/audio
for f in "$exe" "$seed" "$monitor"; do [ -x "$f" ] || { echo "soak: build $f first (README.md)" >&2; exit 1; }; done
[ -f "$audio/catalog_01_110hz.mp3" ] || { echo "soak: build service_double_audio first" >&2; exit 1; }
tones_file=$src/testing/service/catalog_tones.txt
if [ -n "$track_seconds" ]; then
  # Song-length tracks: the same files and pitches, A to B seconds long, made
  # once per range and kept in the build folder.
  [[ "$track_seconds" =~ ^([0-9]+)-([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -ge 1 ] &&
    [ "${BASH_REMATCH[2]}" -ge "${BASH_REMATCH[1]}" ] || { echo "soak: --track-seconds A-B, 1 <= A <= B" >&2; exit 64; }
  low=${BASH_REMATCH[1]} high=${BASH_REMATCH[2]}
  audio=$build/soak/tones-$low-$high
  mkdir -p "$audio"
  tones_file=$audio/catalog_tones.txt
  if [ ! -f "$tones_file" ]; then
    n=0
    grep -v '^#' "$src/testing/service/catalog_tones.txt" | while IFS='|' read -r file hz _; do
      [ -n "$file" ] || continue
      secs=$((low + (n * 37) % (high - low + 1)))
      n=$((n + 1))
      sox -n -r 44100 -c 2 -C 128 "$audio/$file.part.mp3" synth "$secs" sine "$hz" vol 0.5 &&
        mv "$audio/$file.part.mp3" "$audio/$file" || exit 1
      echo "$file|$hz|$secs"
    done >"$tones_file.part" && mv "$tones_file.part" "$tones_file" || { echo "soak: sox failed" >&2; exit 1; }
  fi
  export YOSK_DOUBLE_CATALOG_TONES=$tones_file
fi

root=$out/run
rm -rf "$root"
mkdir -p "$root/pids" "$root/data"
mkdir -m 700 "$root/run"
pids=$root/pids
log() { echo "soak $(date -u +%H:%M:%S): $*" | tee -a "$out/soak.log"; }

stop_all() {
  for f in "$pids"/*; do
    [ -f "$f" ] || continue
    kill -TERM "$(cat "$f")" 2>/dev/null
  done
  [ -n "${sampler:-}" ] && kill -TERM "$sampler" 2>/dev/null
  [ -n "${listener:-}" ] && kill -TERM "$listener" 2>/dev/null
  wait 2>/dev/null
  "$src/testing/service/fixture.sh" stop "$root/double" >/dev/null 2>&1
  "$src/testing/pulse/pulse_stop.sh" "$root/pulse" >/dev/null 2>&1
}
trap stop_all EXIT

# The audio server: a sink per player and per mpv.
"$src/testing/pulse/pulse_start.sh" "$root/pulse" >/dev/null || exit 1
export PULSE_SERVER="unix:$root/pulse/native"
echo "$(cat "$root/pulse/pid")" >"$pids/pulseaudio"
for i in $(seq 1 $players); do
  for kind in player mpv; do
    pactl load-module module-null-sink sink_name=soak_${kind}_$i \
      sink_properties=device.description=soak_${kind}_$i >/dev/null || exit 1
  done
done

# The double, with one channel per player: the six tracks of one catalogue
# artist, so that every player has six tones of its own.
"$src/testing/service/fixture.sh" start "$root/double" "$build/testing/service/gen" "$audio" >/dev/null || exit 1
port=$(cat "$root/double/double.port")
echo "$(cat "$root/double/double.pid")" >"$pids/double"
control() {
  node -e '
    const [port, op, body] = process.argv.slice(1);
    fetch(`http://127.0.0.1:${port}/control/${op}`, { method: "POST", headers: { "content-type": "application/json" }, body })
      .then(async (r) => { const t = await r.text(); if (!r.ok) throw new Error(t); process.stdout.write(t); })
      .catch((e) => { console.error(e.message); process.exit(1); });' "$port" "$1" "${2:-{\}}"
}
seeding=$(node --input-type=module -e '
  import { catalogueState } from "'"$src"'/testing/service/catalogue.mjs";
  const c = catalogueState();
  const n = Number(process.argv[1]);
  const devices = [], deviceTokens = {}, channels = [], channelTracks = {}, tones = [];
  c.artists.slice(0, n).forEach((artist, i) => {
    const id = `dev-soak-${i + 1}`;
    devices.push({ id, zoneId: `zone-${id}`, name: `Player ${i + 1}`, platform: "windows", status: "DEVICE_STATUS_ACTIVE" });
    deviceTokens[`ydt_soak_${i + 1}`] = id;
    const tracks = c.artistTracks[artist.id];
    channels.push({ id: `ch-soak-${i + 1}`, name: `${artist.name} all day`, featured: true, saved: true, trackCount: tracks.length });
    channelTracks[`ch-soak-${i + 1}`] = tracks;
    tones.push(tracks.map((t) => /_(\d+)hz/.exec(c.audio[t.id].file)[1]).join(","));
  });
  console.log(JSON.stringify({ devices, deviceTokens, channels, channelTracks }));
  console.error(tones.join(" "));' $players 2>"$root/tones") || exit 1
control seed "$seeding" >/dev/null || exit 1
# As the service does, so that the streams stay open for the hour.
control keepalive '{"seconds": 15}' >/dev/null || exit 1
read -r -a tones <"$root/tones"

# The host: eight configured players, crossfade on, each on its own sink.
export XDG_DATA_HOME=$root/data XDG_RUNTIME_DIR=$root/run QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
export YOSK_SERVICE_URL="http://127.0.0.1:$port" YOSK_EXTRA_ROOT_CERT=$root/double/ca.pem PIPEWIRE_DEBUG=0
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
seeds=()
for i in $(seq 1 $players); do seeds+=("dev-soak-$i:ydt_soak_$i:soak_player_$i"); done
"$seed" --crossfade "Soak venue" "${seeds[@]}" >"$root/seed.log" 2>&1 || { cat "$root/seed.log" >&2; exit 1; }

# The listener first: a fresh sink's monitor delivers only a while after.
seconds=$((minutes * 60 + 60))
listen=()
for i in $(seq 1 $players); do
  listen+=("soak_player_$i=${tones[$((i - 1))]}" "soak_mpv_$i=${tones[$((i - 1))]}")
done
"$monitor" "$out" "$seconds" "$tones_file" "${listen[@]}" >"$root/monitor.log" 2>&1 &
listener=$!
"$here/sample_usage.py" "$pids" "$out/usage.csv" 5 &
sampler=$!
sleep 3

log "yosk_music with $players players for $minutes min; mpv for the first $mpv_minutes min; tracks ${track_seconds:-8-12} s; figures in $out"
# SOAK_LAUNCHER (say "heaptrack -o DIR/heap") runs the program under a tool.
${SOAK_LAUNCHER:-} "$exe" >"$root/yosk_music.log" 2>&1 &
echo $! >"$pids/yosk_music"
state() { control state | node -e "const s = JSON.parse(require('fs').readFileSync(0, 'utf8')); console.log($1)"; }
streams_open='Array.from({length: '$players'}, (_, i) => `ydt_soak_${i + 1}`).every((t) => s.streamPlayers.some((p) => p.token === t))'
for _ in $(seq 1 240); do
  [ "$(state "$streams_open")" = true ] && break
  kill -0 "$(cat "$pids/yosk_music")" 2>/dev/null || { log "yosk_music ended at start"; tail -20 "$root/yosk_music.log"; exit 1; }
  sleep 0.25
done
[ "$(state "$streams_open")" = true ] || { log "the players' gateway streams did not open"; exit 1; }
for i in $(seq 1 $players); do
  control push "{\"player\": \"ydt_soak_$i\", \"commands\": [
    {\"type\": \"COMMAND_TYPE_SET_CHANNEL\", \"channelId\": \"ch-soak-$i\", \"commandId\": \"soak-channel-$i\"},
    {\"type\": \"COMMAND_TYPE_PLAY\", \"commandId\": \"soak-play-$i\"}]}" >/dev/null || exit 1
done
log "players told to play"

# Eight bare mpv on the same files, each its player's tones in a loop.
for i in $(seq 1 $players); do
  [ "$mpv_minutes" -gt 0 ] || break
  files=()
  for hz in ${tones[$((i - 1))]//,/ }; do files+=("$(ls "$audio"/catalog_*_${hz}hz.mp3)"); done
  mpv --no-config --no-video --really-quiet --ao=pulse --audio-device=pulse/soak_mpv_$i --loop-playlist=inf \
    "${files[@]}" >"$root/mpv_$i.log" 2>&1 &
  echo $! >"$pids/mpv_$i"
done
[ "$mpv_minutes" -gt 0 ] && log "mpv started"

began=$(date +%s)
while :; do
  elapsed=$(( $(date +%s) - began ))
  if [ -f "$pids/mpv_1" ] && [ "$elapsed" -ge $((mpv_minutes * 60)) ]; then
    for i in $(seq 1 $players); do kill -TERM "$(cat "$pids/mpv_$i")" 2>/dev/null; rm -f "$pids/mpv_$i"; done
    log "mpv stopped after $elapsed s"
  fi
  [ "$elapsed" -ge $((minutes * 60)) ] && break
  kill -0 "$(cat "$pids/yosk_music")" 2>/dev/null || { log "yosk_music ended after $elapsed s"; break; }
  sleep 5
done

# The program drains on SIGTERM; its log and the listener's report stay.
kill -TERM "$(cat "$pids/yosk_music")" 2>/dev/null
wait "$(cat "$pids/yosk_music")" 2>/dev/null
log "yosk_music exited $?"
rm -f "$pids/yosk_music"
sleep 1
kill -TERM "$sampler" "$listener" 2>/dev/null
wait "$sampler" "$listener" 2>/dev/null
sampler="" listener=""
# The log rotates: its last three files stay.
cp "$root"/data/yosk-zuv/logs/app*.log "$out/" 2>/dev/null
"$here/summarise.py" "$out" "$players" | tee "$out/summary.txt"
}
main "$@"; exit
