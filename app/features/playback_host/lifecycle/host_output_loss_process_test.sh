#!/usr/bin/env bash
# The program with two players on the private PulseAudio server: A plays a
# 440 Hz tone on yosk_test_a, B a 1 kHz tone on yosk_test_b, a third sink is
# the server's default, and a sink described "Odd speaker " (with the
# trailing blank PulseAudio keeps) is there from the start; another odd one
# ("JBL Flip 5 ") comes while they play. Then A's sink is unplugged while A
# plays, once with the third sink as the default and once with B's: the
# server must not carry A's stream to the default sink. Every sink is
# recorded: A's tone is never heard on another sink in any 10 ms window, B
# plays on, and A sounds again on its own sink once that sink is back.
#   host_output_loss_process_test.sh <yosk_music> <yosk_seed_host>
. "$(dirname "$0")/process_test_rig.sh" output_loss "$@"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Loads a null sink; prints its module's index.
load_sink() { pactl load-module module-null-sink sink_name="$1" "sink_properties=device.description=\"$2\""; }
module_of() {
  pactl list short modules | awk -F'\t' -v want="sink_name=$1" \
    '$2 == "module-null-sink" { split($3, a, " "); if (a[1] == want) print $1 }'
}
# Records a sink's monitor (8 kHz mono s16) into $root/<file>.raw from now on.
record() {
  parec --raw --format=s16le --rate=8000 --channels=1 --latency-msec=10 -d "$1.monitor" >"$root/$2.raw" 2>/dev/null &
  recorders+=($!)
}
# Measures recordings (analysis.mjs below): prints its JSON answer.
measure() { node "$root/analysis.mjs" "$@"; }
cat >"$root/analysis.mjs" <<'EOF'
// node analysis.mjs <what> <file> [args]: levels of the tones in every 10 ms
// window (hop 5 ms, Hann-weighted) of an 8 kHz s16 recording.
import { readFileSync } from "node:fs";
const [what, file, ...args] = process.argv.slice(2);
const b = readFileSync(file);
const rate = 8000, size = 80, hop = 40;
const hann = Array.from({ length: size }, (_, i) => 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (size - 1)));
const weight = hann.reduce((a, w) => a + w, 0);
// The amplitude of one frequency in every window, in s16 units.
const levels = (hz) => {
  const out = [];
  for (let at = 0; at + size * 2 <= b.length; at += hop * 2) {
    let re = 0, im = 0;
    for (let i = 0; i < size; i++) {
      const v = b.readInt16LE(at + i * 2) * hann[i];
      re += v * Math.cos((2 * Math.PI * hz * i) / rate);
      im -= v * Math.sin((2 * Math.PI * hz * i) / rate);
    }
    out.push((2 * Math.hypot(re, im)) / weight);
  }
  return out;
};
const ms = (i) => (i * hop * 1000) / rate;
const median = (xs) => { const s = [...xs].sort((x, y) => x - y); return s.length ? s[Math.floor(s.length / 2)] : 0; };
if (what === "level") {
  // The tone's median level from a time on.
  const from = Number(args[1] ?? 0);
  let sum = 0;
  for (let i = 0; i + 1 < b.length; i += 2) sum += b.readInt16LE(i) ** 2;
  console.log(JSON.stringify({ level: median(levels(Number(args[0])).filter((_, i) => ms(i) >= from)),
    rms: Math.round(Math.sqrt(sum / Math.max(1, b.length / 2))), ms: (b.length / 2 / rate) * 1000 }));
} else if (what === "foreign") {
  // Windows in which a tone that is not this sink's own stands above `floor`
  // and 12 dB above the levels 250 Hz to each side of it: a click (a track
  // starting or ending) is loud at every frequency, a tone only at its own.
  const [hz, floor] = args.map(Number);
  const l = levels(hz), below = levels(hz - 250), above = levels(hz + 250);
  const loud = l.map((v, i) => [v, ms(i)])
    .filter(([v], i) => v > floor && v > 4 * below[i] && v > 4 * above[i]);
  console.log(JSON.stringify({ windows: l.length, loud: loud.length, peak: Math.round(Math.max(0, ...l)),
    at: loud.slice(0, 5).map(([, t]) => t) }));
} else if (what === "presence") {
  // The share of windows from a time on that hold the tone above `floor`.
  const [hz, floor, from] = args.map(Number);
  const l = levels(hz).filter((_, i) => ms(i) >= from);
  let run = 0, gap = 0;
  for (const v of l) { run = v > floor ? 0 : run + 1; gap = Math.max(gap, run); }
  console.log(JSON.stringify({ share: l.length ? l.filter((v) => v > floor).length / l.length : 0, windows: l.length,
    longestGapMs: ms(gap) }));
}
EOF

# A third sink as the default, and an odd description from the start.
load_sink yosk_test_default "Default\ speakers" >/dev/null || fail "could not load the default sink"
pactl set-default-sink yosk_test_default
# The server's default source follows the default sink (its monitor) unless
# one is set, and moves the recorders of that monitor along with it.
load_sink yosk_test_source "Recorders\ rest" >/dev/null || fail "could not load the source sink"
pactl set-default-source yosk_test_source.monitor
load_sink yosk_test_odd_start "Odd\ speaker\ " >/dev/null || fail "could not load the odd sink"
pactl list sinks | grep -q 'Description: Odd speaker $' || fail "the odd sink's description lost its trailing blank"

seed_two_players
control seed '{
  "tracks": [{"id": "t-proc-440", "title": "440 Hz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000},
             {"id": "t-proc-1000", "title": "1 kHz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000}],
  "channels": [{"id": "ch-proc-tones", "name": "Process tones", "featured": true, "saved": true, "trackCount": 1},
               {"id": "ch-proc-high", "name": "High tones", "featured": true, "saved": true, "trackCount": 1}],
  "channelTracks": {
    "ch-proc-tones": [{"id": "t-proc-440", "title": "440 Hz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000}],
    "ch-proc-high": [{"id": "t-proc-1000", "title": "1 kHz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000}]},
  "audio": {"t-proc-440": {"file": "tone_440hz_20s.flac"}, "t-proc-1000": {"file": "tone_1000hz_20s.flac"}}
}' >/dev/null || fail "could not seed the second tone"
start_playing_both program
control push '{"player": "ydt_proc_b", "commands": [{"type": "COMMAND_TYPE_SET_CHANNEL", "channelId": "ch-proc-high", "commandId": "cmd-high-b"}]}' >/dev/null
b_high='(() => { const r = s.requests.filter((q) => q.call === "DeviceGatewayService/PublishState" && (q.headers?.authorization ?? "").endsWith("ydt_proc_b")); const last = r[r.length - 1]; return !!last && last.request?.state?.trackId === "t-proc-1000" && !!last.request?.state?.playing; })()'
wait_for "B playing the 1 kHz tone" "$b_high" 30

# Another odd description while they play.
load_sink yosk_test_odd_later "JBL\ Flip\ 5\ " >/dev/null || fail "could not load the second odd sink"

began=$(now_ms)
record yosk_test_a a1
record yosk_test_b b
record yosk_test_default default
# An idle null sink renders ahead: its monitor delivers after about 2 s.
sleep 5
a_heard=$(measure level "$root/a1.raw" 440 1000)
b_heard=$(measure level "$root/b.raw" 1000 1000)
a_level=$(node -p "Math.round(JSON.parse('$a_heard').level)")
b_level=$(node -p "Math.round(JSON.parse('$b_heard').level)")
[ "${a_level:-0}" -gt 300 ] || fail "A's tone is not on its sink: $a_heard"
[ "${b_level:-0}" -gt 300 ] || fail "B's tone is not on its sink: $b_heard"
# A's tone 40 dB under its own level is no longer A's music.
floor=$(( a_level / 100 ))
echo "A's level $a_level, B's level $b_level, foreign tone floor $floor"

# Unplugs A's sink, checks that the program saw it, and plugs it back with
# the same name and description; A's tone is recorded on it as <file>.
unplug_and_return() {
  local file=$1 module seen
  module=$(module_of yosk_test_a)
  [ -n "$module" ] || fail "no module for yosk_test_a"
  seen=$(grep -c "stopped listing the output pulse/yosk_test_a" "$log")
  pactl unload-module "$module" || fail "could not unload A's sink"
  local at=$(now_ms)
  for _ in $(seq 1 $((40 * scale))); do
    [ "$(grep -c "stopped listing the output pulse/yosk_test_a" "$log")" -gt "$seen" ] && break
    sleep 0.25
  done
  [ "$(grep -c "stopped listing the output pulse/yosk_test_a" "$log")" -gt "$seen" ] ||
    fail "the program did not see A's sink go"
  echo "  the program logged the loss of A's sink within $(( $(now_ms) - at )) ms"
  sleep 3
  load_sink yosk_test_a "Test\ output\ A" >/dev/null || fail "could not load A's sink again"
  record yosk_test_a "$file"
  local share=0
  for _ in $(seq 1 $((60 * scale))); do
    sleep 0.5
    share=$(measure presence "$root/$file.raw" 440 "$floor" 0 | node -p 'JSON.parse(require("fs").readFileSync(0)).share')
    node -e "process.exit($share > 0.05 ? 0 : 1)" && break
  done
  node -e "process.exit($share > 0.05 ? 0 : 1)" || fail "A did not sound again on its sink once it was back"
  echo "  A sounds on its sink again $(( $(now_ms) - at )) ms after the unplug"
}

echo "phase 1: A's sink unplugged while a third sink is the default"
sleep 1
unplug_and_return a2
sleep 3
echo "phase 2: A's sink unplugged while B's sink is the default"
pactl set-default-sink yosk_test_b
sleep 1
unplug_and_return a3
sleep 3
ended=$(( $(now_ms) - began ))
for r in "${recorders[@]}"; do kill "$r" 2>/dev/null; done
recorders=()

# A's tone on the other sinks, over the whole recording.
heard=""
for sink in b default; do
  r=$(measure foreign "$root/$sink.raw" 440 "$floor")
  echo "A's tone on $sink: $r"
  [ "$(node -p "JSON.parse('$r').loud")" -eq 0 ] || heard="$heard $sink"
done
[ -z "$heard" ] || fail "A's tone was heard on:$heard"
# B played on throughout, apart from the reload at the end of its track.
r=$(measure presence "$root/b.raw" 1000 $(( b_level / 4 )) 2000)
echo "B's tone on its sink: $r"
node -e "process.exit(JSON.parse('$r').longestGapMs <= 1500 ? 0 : 1)" || fail "B did not play on: $r"
# Nothing of B's on the default sink either.
r=$(measure foreign "$root/default.raw" 1000 "$floor")
[ "$(node -p "JSON.parse('$r').loud")" -eq 0 ] || fail "B's tone was heard on the default sink: $r"
grep -q "list of audio outputs was refused" "$log" && fail "a list of outputs was refused"
echo "recorded ${ended} ms"

stop_program
