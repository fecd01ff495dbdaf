#!/usr/bin/env bash
# The program with two players whose track is in the shared cache, after 64
# bytes in the middle of its container were overwritten while the program was
# closed: the header and the first chunk still check out, so the track plays
# from the cache until libmpv reads the damaged chunk. Each player then drops
# the cache entry and plays the track again from the audio network: both
# sinks stay loud apart from that reload, the damaged container is gone, and
# the double served the track again.
#   host_damaged_cache_process_test.sh <yosk_music> <yosk_seed_host>
. "$(dirname "$0")/process_test_rig.sh" damaged "$@"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
container=$root/data/yosk-zuv/audio_cache/$(printf %s t-proc-440 | base64 | tr '+/' '-_').enc

control reset >/dev/null || fail "could not reset the double"
seed_two_players
start_playing_both first
wait_for "the track fetched" '(s.audioRequests ?? []).length > 0' 10
for _ in $(seq 1 $((40 * scale))); do [ -s "$container" ] && break; sleep 0.5; done
[ -s "$container" ] || fail "the track did not reach the cache at $container"
kill -TERM "$pid"
wait "$pid"
pid=""

size=$(stat -c %s "$container")
head -c 64 /dev/urandom | dd of="$container" bs=1 seek=$((size / 2)) conv=notrunc status=none
damaged=$(md5sum <"$container")
fetched_before=$(state 's.audioRequests.filter((r) => r.trackId === "t-proc-440").length')

for sink in yosk_test_a yosk_test_b; do
  parec --raw --format=s16le --rate=8000 --channels=1 --latency-msec=50 -d "$sink.monitor" >"$root/$sink.raw" 2>/dev/null &
  recorders+=($!)
done
recording_began=$(now_ms)
seen=$(state 's.requests.length')
"$exe" >"$root/second.log" 2>&1 &
pid=$!
wait_for "both players' gateway streams" "$streams_open" 40
for p in a b; do
  control push "{\"player\": \"ydt_proc_$p\", \"commands\": [{\"type\": \"COMMAND_TYPE_PLAY\", \"commandId\": \"cmd-replay-$p\"}]}" >/dev/null
done
wait_for "both players playing again" '["ydt_proc_a","ydt_proc_b"].every((t) => s.requests.slice('$seen').some((q) => q.call === "DeviceGatewayService/PublishState" && (q.headers?.authorization ?? "").endsWith(t) && q.request?.state?.playing))' 30
playing_at=$(now_ms)
# Through the damaged chunk and the reload, and past the track's first end.
sleep 30
ended_at=$(now_ms)
for r in "${recorders[@]}"; do kill "$r" 2>/dev/null; done
recorders=()
stop_program

fetched_after=$(state 's.audioRequests.filter((r) => r.trackId === "t-proc-440").length')
[ "$fetched_after" -gt "$fetched_before" ] || fail "the track was not fetched again after its cache file failed"
if [ -f "$container" ]; then
  [ "$(md5sum <"$container")" != "$damaged" ] || fail "the damaged container is still in the cache"
fi
grep -q '"tag":"player.recovery"' "$log" || grep -q "player.recovery" "$log" || fail "no recovery of the failed source was logged"
echo "recovery: $(grep -o 'player.recovery[^}]*' "$log" | head -2 | cut -c1-300)"
# The longest silence on each sink once both played again: 50 ms windows
# under an RMS of 200 are silent; the reload from the network is one.
for sink in yosk_test_a yosk_test_b; do
  longest=$(node -e '
    const [file, from, to] = process.argv.slice(1).map((v, i) => (i ? Number(v) : v));
    const b = require("fs").readFileSync(file);
    const at = (ms) => Math.min(b.length, Math.floor(ms / 1000 * 16000 / 800) * 800);
    if (b.length < at(to) - 32000) { console.log(-1); process.exit(0); }
    const quiet = (w) => { let sum = 0; for (let i = w; i < w + 800; i += 2) { const v = b.readInt16LE(i); sum += v * v; } return Math.sqrt(sum / 400) < 200; };
    // From the first sound after the play.
    let first = at(from);
    while (first + 800 <= at(to) && quiet(first)) first += 800;
    if (first > at(from + 10000)) { console.log(-2); process.exit(0); }
    let run = 0, most = 0;
    for (let w = first; w + 800 <= at(to); w += 800) {
      run = quiet(w) ? run + 50 : 0;
      most = Math.max(most, run);
    }
    console.log(most);' "$root/$sink.raw" $(( playing_at - recording_began - 2000 )) $(( ended_at - recording_began )))
  [ "$longest" -ne -2 ] || fail "nothing was heard on $sink within 10 s of the play"
  [ "$longest" -ge 0 ] || fail "too little was recorded on $sink"
  [ "$longest" -le 3000 ] || fail "$sink was silent for $longest ms after the damaged chunk"
  echo "$sink: longest silence $longest ms"
done
echo "ok"
