#!/usr/bin/env bash
# The program with two configured players, each on its own null sink of the
# private PulseAudio server, against the service double:
#   1. both play and the program is killed (SIGKILL, as a crash or a power
#      loss): the next start brings each player's music back on its own sink
#      within 10 s, with nobody pressing Play;
#   2. the venue pauses player a and the program is closed (SIGTERM): the next
#      start leaves a silent on its track while b plays on.
#   host_restart_process_test.sh <yosk_music> <yosk_seed_host>
. "$(dirname "$0")/process_test_rig.sh" restart "$@"

# Both sinks' loudness over the same second: "<a> <b>".
both_loudness() {
  loudness yosk_test_a >"$root/level_a" &
  local ra=$!
  loudness yosk_test_b >"$root/level_b" &
  local rb=$!
  wait "$ra" "$rb"
  echo "$(cat "$root/level_a") $(cat "$root/level_b")"
}
loud=300
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# The last published state of a player says playing (true/false).
published_playing() {
  state "(() => { const r = s.requests.filter((q) => q.call === 'DeviceGatewayService/PublishState' && (q.headers?.authorization ?? '').endsWith('$1')); const last = r[r.length - 1]; return !!last && !!(last.request?.state?.playing); })()"
}

seed_two_players
start_playing_both first
read -r a b <<<"$(both_loudness)"
[ "${a:-0}" -gt "$loud" ] && [ "${b:-0}" -gt "$loud" ] || fail "before the kill: peak RMS a=${a:-none} b=${b:-none}"

# 1. Killed while both play.
kill -KILL "$pid"
wait "$pid" 2>/dev/null
pid=""
began=$(now_ms)
"$exe" >"$root/after-kill.log" 2>&1 &
pid=$!
heard_a=0 heard_b=0
while [ $(( $(now_ms) - began )) -lt $(( 10000 * scale )) ]; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended after the restart"
  read -r a b <<<"$(both_loudness)"
  [ "${a:-0}" -gt "$loud" ] && [ "$heard_a" -eq 0 ] && heard_a=$(( $(now_ms) - began ))
  [ "${b:-0}" -gt "$loud" ] && [ "$heard_b" -eq 0 ] && heard_b=$(( $(now_ms) - began ))
  [ "$heard_a" -gt 0 ] && [ "$heard_b" -gt 0 ] && break
done
[ "$heard_a" -gt 0 ] || fail "after the kill nothing reached yosk_test_a within 10 s"
[ "$heard_b" -gt 0 ] || fail "after the kill nothing reached yosk_test_b within 10 s"
echo "after SIGKILL: a heard at ${heard_a} ms, b at ${heard_b} ms"
grep -q "playing on after the restart" "$log" || fail "the players did not say they played on"

# 2. The venue pauses a; the program is closed.
# The killed run's streams may still be open at the double: the command is
# pushed again until the new run's player a says it paused.
wait_for "both players' gateway streams" "$streams_open" 40
wait_for "both players saying they play again" "$both_playing" 30
for attempt in $(seq 1 $((10 * scale))); do
  control push "{\"player\": \"ydt_proc_a\", \"commands\": [{\"type\": \"COMMAND_TYPE_PAUSE\", \"commandId\": \"cmd-pause-a-$attempt\"}]}" >/dev/null
  for _ in $(seq 1 12); do
    [ "$(published_playing ydt_proc_a)" = false ] && break 2
    sleep 0.25
  done
done
[ "$(published_playing ydt_proc_a)" = false ] || fail "player a did not pause"
read -r a b <<<"$(both_loudness)"
[ "${a:-0}" -le "$loud" ] || fail "player a still sounds after its pause (peak RMS $a)"
[ "${b:-0}" -gt "$loud" ] || fail "player b stopped with a's pause (peak RMS ${b:-none})"
stop_program

seen=$(state 's.requests.length')
began=$(now_ms)
"$exe" >"$root/after-close.log" 2>&1 &
pid=$!
heard_b=0
while [ $(( $(now_ms) - began )) -lt $(( 10000 * scale )) ]; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended after the restart"
  read -r a b <<<"$(both_loudness)"
  [ "${a:-0}" -le "$loud" ] || fail "paused player a sounds after the restart (peak RMS $a)"
  if [ "${b:-0}" -gt "$loud" ]; then heard_b=$(( $(now_ms) - began )); break; fi
done
[ "$heard_b" -gt 0 ] || fail "after the close player b was not heard within 10 s"
# a is back on its track, paused, and stays silent.
back_a='s.requests.slice('$seen').some((q) => q.call === "DeviceGatewayService/PublishState" && (q.headers?.authorization ?? "").endsWith("ydt_proc_a") && q.request?.state?.trackId === "t-proc-440" && !q.request?.state?.playing)'
wait_for "player a back on its track, paused" "$back_a" 30
for _ in 1 2 3 4; do
  read -r a b <<<"$(both_loudness)"
  [ "${a:-0}" -le "$loud" ] || fail "paused player a sounds after the restart (peak RMS $a)"
  [ "${b:-0}" -gt "$loud" ] || fail "player b went silent after the restart (peak RMS ${b:-none})"
done
[ "$(published_playing ydt_proc_a)" = false ] || fail "player a says it plays after the restart"
echo "after SIGTERM: a silent, b heard at ${heard_b} ms"

kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
[ "$rc" -eq 0 ] || fail "the last run exited $rc"
