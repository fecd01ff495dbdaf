#!/usr/bin/env bash
# The program with two configured players, each on its own null sink of the
# private PulseAudio server, against the service double: both play, SIGTERM
# drains and flushes them and the process exits 0 within the host's 5-second
# watchdog; the plays of both reached the double or their queues on disk;
# the next start brings both players back.
#   host_shutdown_process_test.sh <yosk_music> <yosk_seed_host>
. "$(dirname "$0")/process_test_rig.sh" shutdown "$@"

# The plays a player's queue on disk holds.
queued_plays() {
  local f=$root/data/yosk-zuv/devices/$(printf %s "$1" | base64 | tr '+/' '-_' | tr -d '=')/reporting/play_log.json
  [ -f "$f" ] || { echo 0; return; }
  node -e 'console.log((JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).plays ?? []).length)' "$f"
}

seed_two_players
start_playing_both first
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
