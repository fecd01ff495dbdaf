#!/usr/bin/env bash
# The program with two players playing from a warmed cache, each on its own
# null sink, while the double's network turns hostile (testing/service/faults.mjs):
#   1. service and audio network refuse every connection: both keep playing,
#      each raises "offline_playing_from_cache", retries its gateway stream
#      with a growing back-off, and hides the banner once the network is back;
#   2. the service answers 429 with Retry-After, then slowly: streams come
#      back without a storm;
#   3. the gateway streams stall without closing: each player drops its
#      stream after the 25-second idle limit and opens a new one;
#   4. the audio network presents a certificate from an unknown root: no
#      audio is fetched over it and playback goes on from the cache;
#   5. the audio network answers 503, then 429, and the service 503: fetches
#      and streams come back spaced, playback goes on from the cache.
# Throughout, both sinks stay loud apart from track changes, and after the
# drain at SIGTERM every play reached the double exactly once.
#   host_network_faults_process_test.sh <yosk_music> <yosk_seed_host>
. "$(dirname "$0")/process_test_rig.sh" faults "$@"
# The network is whole again after the test.
rig_cleanup() { faults '{}' >/dev/null 2>&1; }

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# How many of the program's log records of a device hold a text.
logged() { grep "\"deviceId\":\"$1\"" "$log" 2>/dev/null | grep -c -F "$2"; }
# Waits until each player logged a text more often than the counts given
# (both 0 without them).
wait_logged() {
  local what=$1 text=$2 limit=$3 base_a=${4:-0} base_b=${5:-0}
  for _ in $(seq 1 $((limit * 4 * scale))); do
    [ "$(logged dev-proc-a "$text")" -gt "$base_a" ] && [ "$(logged dev-proc-b "$text")" -gt "$base_b" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting: $what"
    sleep 0.25
  done
  fail "timed out: $what"
}
both_logged() { echo "$(logged dev-proc-a "$1") $(logged dev-proc-b "$1")"; }
# The last banner record of a player.
last_banner() { grep "\"deviceId\":\"$1\"" "$log" | grep -o 'issue banner [a-z]*: [a-z_]*' | tail -n1; }

# A player's gateway stream attempts between two times, as the double saw
# them (a transport's immediate resend on a closed pooled connection is
# part of its attempt): prints "ok <n>" when they are spaced by a back-off that grows (each
# wait at least half the one before, none under 450 ms) and few enough for
# the time, else what is wrong.
spaced() {
  state "(() => {
    const at = f.attempts.service.filter((a) => a.call === 'DeviceGatewayService/Subscribe' && a.token === '$1'
      && a.at >= $2 && a.at <= $3).map((a) => a.at)
      // A request sent on a pooled connection that the cut had closed is
      // sent again at once by the transport: one attempt of the loop.
      .filter((t, i, all) => i === 0 || t - all[i - 1] > 100);
    const gaps = at.slice(1).map((t, i) => t - at[i]);
    if (at.length < ${4:-2}) return 'only ' + at.length + ' attempts';
    for (let i = 0; i < gaps.length; i++) {
      if (gaps[i] < 450) return 'a retry after ' + gaps[i] + ' ms: ' + gaps.join(',');
      if (i > 0 && gaps[i] < gaps[i - 1] / 2 - 150) return 'the wait shrank: ' + gaps.join(',');
    }
    const most = 3 + Math.ceil(Math.log2(1 + ($3 - $2) / 500)) + Math.ceil(($3 - $2) / 15000);
    if (at.length > most) return 'a storm: ' + at.length + ' attempts in ' + ($3 - $2) + ' ms';
    return 'ok ' + at.length + ' (' + gaps.join(',') + ')';
  })()"
}
check_spaced() {
  local d
  for d in ydt_proc_a ydt_proc_b; do
    local r
    r=$(spaced "$d" "$1" "$2" "${3:-2}")
    case "$r" in ok*) echo "  $d stream attempts: $r" ;; *) fail "$4: $d: $r" ;; esac
  done
}
# All service calls of a player between two times: a loop without a pause
# would make far more than one a second.
check_calm() {
  local d n
  for d in ydt_proc_a ydt_proc_b; do
    n=$(state "f.attempts.service.filter((a) => a.token === '$d' && a.at >= $1 && a.at <= $2).length")
    [ "$n" -le $(( ($2 - $1) / 1000 + 10 )) ] || fail "$3: $d made $n calls in $(( ($2 - $1) / 1000 )) s"
  done
}

control reset >/dev/null || fail "could not reset the double"
control keepalive '{"seconds": 5}' >/dev/null
seed_two_players
start_playing_both program
# Each sink's monitor, recorded from here to the end (8 kHz mono s16).
for sink in yosk_test_a yosk_test_b; do
  parec --raw --format=s16le --rate=8000 --channels=1 --latency-msec=50 -d "$sink.monitor" >"$root/$sink.raw" 2>/dev/null &
  recorders+=($!)
done
recording_began=$(now_ms)
# The track has played through once: it is in the cache, and its replay
# comes from there.
wait_for "the track in the cache" '(s.audioRequests ?? []).length > 0' 10
sleep 22
fetched_before=$(state 's.audioRequests.length')

echo "phase 1: the network refuses every connection"
cut_at=$(now_ms)
faults '{"service": {"cut": "refuse"}, "audio": {"cut": "refuse"}}' >/dev/null || fail "could not cut the network"
wait_logged "the offline banner of both players" "issue banner shown: offline_playing_from_cache" 100
shown_after=$(( $(now_ms) - cut_at ))
[ "$shown_after" -ge 59000 ] || fail "the offline banner came after $shown_after ms, before its 60 s"
back_at=$(now_ms)
check_spaced "$cut_at" "$back_at" 4 "reconnecting while cut"
check_calm "$cut_at" "$back_at" "while cut"
established=$(both_logged "gateway subscribe stream established")
faults '{}' >/dev/null
# The last wait before the network came back may be up to 30 s.
wait_logged "both streams back" "gateway subscribe stream established" 40 $established
echo "  banner after $shown_after ms; streams back $(( $(now_ms) - back_at )) ms after the network"
for d in dev-proc-a dev-proc-b; do
  [ "$(last_banner $d)" = "issue banner hidden: offline_playing_from_cache" ] ||
    fail "$d still shows a banner online: $(last_banner $d)"
done

echo "phase 2: 429 with Retry-After, then a slow service"
limited_at=$(now_ms)
faults '{"service": {"status": 429, "retryAfterSeconds": 3}}' >/dev/null
control end '{"error": {"code": "unavailable", "message": "gateway restarting"}}' >/dev/null
sleep 15
slow_at=$(now_ms)
check_spaced "$limited_at" "$slow_at" 3 "reconnecting while rate-limited"
check_calm "$limited_at" "$slow_at" "while rate-limited"
established=$(both_logged "gateway subscribe stream established")
faults '{"service": {"latencySeconds": 3}}' >/dev/null
wait_logged "both streams back through the slow service" "gateway subscribe stream established" 40 $established
check_calm "$slow_at" "$(now_ms)" "while slow"
faults '{}' >/dev/null

echo "phase 3: the gateway streams stall without closing"
established=$(both_logged "gateway subscribe stream established")
stall_at=$(now_ms)
faults '{"gateway": {"stall": true}}' >/dev/null
reopened="['ydt_proc_a','ydt_proc_b'].every((t) => f.attempts.service.some((a) => a.call === 'DeviceGatewayService/Subscribe' && a.token === t && a.at > $stall_at))"
wait_for "each player reopening its stalled stream" "$reopened" 40
for d in ydt_proc_a ydt_proc_b; do
  after=$(state "f.attempts.service.find((a) => a.call === 'DeviceGatewayService/Subscribe' && a.token === '$d' && a.at > $stall_at).at - $stall_at")
  # The last keepalive came at most 5 s before the stall; the idle limit is
  # 25 s from it, and the first wait after a stream that had frames is at most 1 s.
  [ "$after" -ge 19500 ] && [ "$after" -le 27500 ] || fail "$d reopened its stalled stream after $after ms"
  echo "  $d reopened $after ms after the stall"
done
for d in dev-proc-a dev-proc-b; do
  [ "$(logged "$d" "no stream event within 0:00:25.000000")" -gt 0 ] || fail "$d did not log the idle limit"
done
faults '{}' >/dev/null
wait_logged "the reopened streams carrying frames" "gateway subscribe stream established" 15 $established

echo "phase 4: the audio network's certificate comes from an unknown root"
swap_at=$(now_ms)
faults '{"audio": {"untrustedCertificate": true}}' >/dev/null
# A channel whose first track is not in the cache: the players must go to
# the audio network for it, and play the cached one instead.
control seed '{
  "tracks": [{"id": "t-proc-440", "title": "440 Hz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000},
             {"id": "t-proc-1000", "title": "1 kHz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000}],
  "channels": [{"id": "ch-proc-tones", "name": "Process tones", "featured": true, "saved": true, "trackCount": 1},
               {"id": "ch-proc-more", "name": "More tones", "featured": true, "saved": true, "trackCount": 2}],
  "channelTracks": {
    "ch-proc-tones": [{"id": "t-proc-440", "title": "440 Hz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000}],
    "ch-proc-more": [{"id": "t-proc-1000", "title": "1 kHz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000},
                     {"id": "t-proc-440", "title": "440 Hz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000}]},
  "audio": {"t-proc-440": {"file": "tone_440hz_20s.flac"}, "t-proc-1000": {"file": "tone_1000hz_20s.flac"}}
}' >/dev/null
for p in a b; do
  control push "{\"player\": \"ydt_proc_$p\", \"commands\": [{\"type\": \"COMMAND_TYPE_SET_CHANNEL\", \"channelId\": \"ch-proc-more\", \"commandId\": \"cmd-more-$p\"}]}" >/dev/null
done
sleep 25
fetched=$(state "s.audioRequests.filter((r) => r.at >= $swap_at).length")
[ "$fetched" -eq 0 ] || fail "$fetched audio requests went over the untrusted certificate"
accepted=$(state "f.attempts.audio.filter((a) => a.at >= $swap_at && a.tls === 'accepted').length")
[ "$accepted" -eq 0 ] || fail "$accepted TLS handshakes with the untrusted certificate succeeded"
refused=$(state "f.attempts.audio.filter((a) => a.at >= $swap_at && a.tls === 'refused').length")
echo "  $refused handshakes refused, none accepted, at (ms after the swap): $(state "f.attempts.audio.filter((a) => a.at >= $swap_at && a.tls).map((a) => a.at - $swap_at).join(',')")"
# The players diagnosed the handshake: a root nobody trusts, served with its chain.
for d in dev-proc-a dev-proc-b; do
  [ "$(logged "$d" "AudioTlsFailure: suspectedTlsInterception")" -gt 0 ] || fail "$d did not diagnose the untrusted root"
done
faults '{}' >/dev/null

echo "phase 5: the audio network answers 503, then 429 with Retry-After; then the service answers 503"
# A channel whose first track is not in the cache (nor was ever fetched):
# each player asks the audio network for it, and plays the cached one.
control seed '{
  "tracks": [{"id": "t-proc-440", "title": "440 Hz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000},
             {"id": "t-proc-1000", "title": "1 kHz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000},
             {"id": "t-proc-660", "title": "660 Hz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 7000}],
  "channels": [{"id": "ch-proc-tones", "name": "Process tones", "featured": true, "saved": true, "trackCount": 1},
               {"id": "ch-proc-more", "name": "More tones", "featured": true, "saved": true, "trackCount": 2},
               {"id": "ch-proc-errors", "name": "Error tones", "featured": true, "saved": true, "trackCount": 2}],
  "channelTracks": {
    "ch-proc-tones": [{"id": "t-proc-440", "title": "440 Hz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000}],
    "ch-proc-more": [{"id": "t-proc-1000", "title": "1 kHz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000},
                     {"id": "t-proc-440", "title": "440 Hz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000}],
    "ch-proc-errors": [{"id": "t-proc-660", "title": "660 Hz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 7000},
                       {"id": "t-proc-440", "title": "440 Hz", "artist": "Yosk Test Tones", "album": "Tones", "durationMs": 20000}]},
  "audio": {"t-proc-440": {"file": "tone_440hz_20s.flac"}, "t-proc-1000": {"file": "tone_1000hz_20s.flac"},
            "t-proc-660": {"file": "tone_660hz_7s.flac"}}
}' >/dev/null
errors_at=$(now_ms)
faults '{"audio": {"status": 503}}' >/dev/null
for p in a b; do
  control push "{\"player\": \"ydt_proc_$p\", \"commands\": [{\"type\": \"COMMAND_TYPE_SET_CHANNEL\", \"channelId\": \"ch-proc-errors\", \"commandId\": \"cmd-errors-$p\"}]}" >/dev/null
done
sleep 10
faults '{"audio": {"status": 429, "retryAfterSeconds": 5}}' >/dev/null
sleep 12
audio_end=$(now_ms)
# The audio requests in the errors, by URL (each player fetches under its own
# authorisation): each met an error, and none came again at once.
r=$(state "(() => {
  const tried = f.attempts.audio.filter((a) => a.url !== undefined && a.url.startsWith('/audio/t-proc-660/')
    && a.at >= $errors_at && a.at <= $audio_end);
  if (!tried.length) return 'no audio request for the track';
  if (tried.some((a) => a.status !== 503 && a.status !== 429)) return 'a request passed the errors';
  const byUrl = new Map();
  for (const a of tried) byUrl.set(a.url, [...(byUrl.get(a.url) ?? []), a.at]);
  for (const at of byUrl.values()) {
    const gaps = at.slice(1).map((t, i) => t - at[i]);
    if (gaps.some((g) => g < 1000)) return 'a request again after ' + Math.min(...gaps) + ' ms';
  }
  if (tried.length > 12) return 'a storm: ' + tried.length + ' audio requests in ' + ($audio_end - $errors_at) + ' ms';
  return 'ok ' + tried.map((a) => a.status + '@' + (a.at - $errors_at)).join(',');
})()")
case "$r" in ok*) echo "  audio requests (status@ms): ${r#ok }" ;; *) fail "the audio network's errors: $r" ;; esac
# Back to the channel of the cached track alone: through the service's 503s
# the players loop it.
for p in a b; do
  control push "{\"player\": \"ydt_proc_$p\", \"commands\": [{\"type\": \"COMMAND_TYPE_SET_CHANNEL\", \"channelId\": \"ch-proc-tones\", \"commandId\": \"cmd-tones-$p\"}]}" >/dev/null
done
sleep 3
established=$(both_logged "gateway subscribe stream established")
service_at=$(now_ms)
faults '{"service": {"status": 503}}' >/dev/null
control end '{"error": {"code": "unavailable", "message": "gateway restarting"}}' >/dev/null
sleep 10
service_end=$(now_ms)
faults '{}' >/dev/null
check_spaced "$service_at" "$service_end" 3 "reconnecting while the service answers 503"
check_calm "$service_at" "$service_end" "while the service answers 503"
echo "  (the audio errors from 0 to $(( audio_end - errors_at )) ms, the service's 503s from $(( service_at - errors_at )) to $(( service_end - errors_at )) ms)"
wait_logged "both streams back after the 503s" "gateway subscribe stream established" 40 $established
ended_at=$(now_ms)

began=$(now_ms)
stop_program
echo "  drained in $(( $(now_ms) - began )) ms"
for r in "${recorders[@]}"; do kill "$r" 2>/dev/null; done
recorders=()

# The longest silence on each sink while the players were meant to play:
# before the certificate swap, after it (where a track that cannot be fetched
# is tried and skipped) and through the errors. 50 ms windows under an RMS of
# 200 are silent.
for sink in yosk_test_a yosk_test_b; do
  read -r before after errors errors_from < <(node -e '
    const [file, swap, errorsAt, span] = process.argv.slice(1).map((v, i) => (i ? Number(v) : v));
    const b = require("fs").readFileSync(file);
    const at = (ms) => Math.min(b.length, Math.floor(ms / 1000 * 16000 / 800) * 800);
    // The longest silence in [from, to) and where it began (ms into the recording).
    const longest = (from, to) => {
      let run = 0, most = 0, began = 0, mostBegan = 0;
      for (let w = from; w + 800 <= to; w += 800) {
        let sum = 0;
        for (let i = w; i < w + 800; i += 2) { const v = b.readInt16LE(i); sum += v * v; }
        if (Math.sqrt(sum / 400) < 200) {
          if (run === 0) began = w / 16;
          run += 50;
        } else run = 0;
        if (run > most) { most = run; mostBegan = began; }
      }
      return [most, Math.round(mostBegan)];
    };
    if (b.length < 16000 * 60) console.log("-1 -1 -1 0");
    else console.log(longest(0, at(swap))[0], longest(at(swap), at(errorsAt))[0], ...longest(at(errorsAt), at(span)));' \
    "$root/$sink.raw" $(( swap_at - recording_began )) $(( errors_at - recording_began )) $(( ended_at - recording_began )))
  [ "$before" -ge 0 ] || fail "too little was recorded on $sink"
  # A change to the same cached track is a reload.
  [ "$before" -le 1500 ] || fail "$sink was silent for $before ms before the certificate swap"
  [ "$after" -le 2500 ] || fail "$sink was silent for $after ms skipping the track it could not fetch"
  [ "$errors" -le 2500 ] ||
    fail "$sink was silent for $errors ms through the errors ($(( errors_from - (errors_at - recording_began) )) ms after they began)"
  echo "$sink: longest silence $before ms, $after ms across the skipped track, $errors ms through the errors"
done

# Every play reached the double once, numbered without a gap.
for d in dev-proc-a dev-proc-b; do
  r=$(state "(() => {
    const seen = s.state.deliveries?.plays?.['$d'] ?? {};
    const seqs = Object.keys(seen).map(Number).sort((x, y) => x - y);
    const twice = seqs.filter((q) => seen[q] !== 1);
    if (twice.length) return 'delivered more than once: ' + twice.join(',');
    if (seqs.length < 5) return 'only ' + seqs.length + ' plays';
    if (seqs.some((q, i) => q !== i + 1)) return 'a gap: ' + seqs.join(',');
    return 'ok ' + seqs.length;
  })()")
  case "$r" in ok*) echo "$d: plays $r" ;; *) fail "$d: $r" ;; esac
done
[ "$fetched_before" -gt 0 ] || fail "no audio was fetched before the faults"
