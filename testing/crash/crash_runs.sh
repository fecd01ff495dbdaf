#!/usr/bin/env bash
# Kills the program at random moments while two players play, restarts it
# and checks what it left; see README.md here.
#   crash_runs.sh --build <build dir> [--runs N] [--lanes L] [--seed S] [--work DIR] [--keep]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build="" runs=50 lanes=1 seed=$(( $(date +%s) % 100000 )) work="" keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --lanes) lanes=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$build" ] || { echo "--build <build dir> is required" >&2; exit 2; }
exe=$build/host/yosk_music
seeder=$build/app/features/playback_host/lifecycle/yosk_seed_host
checker=$build/testing/crash/yosk_store_check
gen=$build/testing/service/gen
audio=$build/testing/service/audio
stall=$build/testing/crash/yosk_crash_stall.so
for f in "$exe" "$seeder" "$checker"; do [ -x "$f" ] || { echo "missing $f" >&2; exit 2; }; done
[ -f "$stall" ] || { echo "missing $stall" >&2; exit 2; }
[ -z "$work" ] && work=$(mktemp -d /tmp/yosk-crash-XXXXXX)
mkdir -p "$work"
echo "crash runs: $runs in $lanes lane(s), seed $seed, in $work"

devices=(dev-crash-a dev-crash-b)
# Warnings and errors of the stores, and uncaught errors, in the log.
troubled='"line":"[^"]* [WE] (core\.storage|player\.(cache|vault|resume|volume)|app\.crash|schedule\.store|station\.store)[ .][^"]*'
# The start-up lines of a ready host: its manifest is authoritative and the
# earlier version's leftovers are settled (or left, harmlessly).
settled="is authoritative|earlier-version credential|credential left by the earlier version|journalled upgrade is still open"
# The preferences' recovery from a kill between moving the file to its backup
# and promoting the new one: the new values are kept, nothing is lost.
recovered='recovered an interrupted write \(promoted: true\)'
# The stores a kill inside a durable replace aims at (the file's path suffix)
# and how many stalls to choose from (before and after each rename): the
# preferences' first write of a run only promotes, the next rotates the file
# to its backup first; the secure storage's write is followed by its backup's.
stores=("shared_preferences.json" "reporting/play_log.json" "audio_cache/index.json" "secure_storage.dat")
store_names=("preferences" "play queue" "cache index" "secure storage")
store_steps=(6 2 2 4)

# One lane: its own PulseAudio server, double and data folder; runs $2 runs
# with the random moments of seed $3.
lane() {
  dir=$1 pid="" watcher=""
  local n=$2
  RANDOM=$3
  local port log failures=0
  mkdir -p "$dir"
  local report=$dir/report.txt
  : >"$report"
  fail() { echo "run $run: $*" >>"$report"; failures=$((failures + 1)); }
  finish() {
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
    [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
    "$src/testing/service/fixture.sh" stop "$dir/double" >/dev/null 2>&1
    "$src/testing/pulse/pulse_stop.sh" "$dir/pulse" >/dev/null 2>&1
  }
  trap finish EXIT
  "$src/testing/pulse/pulse_start.sh" "$dir/pulse" >/dev/null || { echo "run 0: no PulseAudio server" >>"$report"; return 1; }
  "$src/testing/service/fixture.sh" start "$dir/double" "$gen" "$audio" >/dev/null ||
    { echo "run 0: no service double" >>"$report"; return 1; }
  port=$(cat "$dir/double/double.port")
  export PULSE_SERVER=unix:$dir/pulse/native
  export XDG_DATA_HOME=$dir/data XDG_RUNTIME_DIR=$dir/run QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
  export YOSK_SERVICE_URL="http://127.0.0.1:$port" YOSK_EXTRA_ROOT_CERT=$dir/double/ca.pem
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  rm -rf "$dir/data" "$dir/run"
  mkdir -p -m 700 "$dir/run"
  local app=$dir/data/yosk-zuv
  log=$app/logs/app.log

  control() {
    node -e '
      const [port, op, body] = process.argv.slice(1);
      fetch(`http://127.0.0.1:${port}/control/${op}`, { method: "POST", headers: { "content-type": "application/json" }, body })
        .then(async (r) => { const t = await r.text(); if (!r.ok) throw new Error(t); process.stdout.write(t); })
        .catch((e) => { console.error(e.message); process.exit(1); });' "$port" "$1" "${2:-{\}}"
  }
  # A channel of many short tracks, so that downloads and plays keep happening.
  local tracks
  tracks=$(node -e '
    const files = [["tone_440hz_4s.mp3", 4], ["tone_660hz_4s.mp3", 4], ["tone_880hz_6s.mp3", 6]];
    const tracks = [], audio = {};
    for (let i = 0; i < 240; i++) {
      const [file, secs] = files[i % files.length];
      const id = `t-crash-${String(i).padStart(3, "0")}`;
      tracks.push({ id, title: `Tone ${i}`, artist: "Yosk Test Tones", album: "Tones", durationMs: secs * 1000 });
      audio[id] = { file };
    }
    console.log(JSON.stringify({ tracks, audio }));')
  control seed "$(node -e '
    const { tracks, audio } = JSON.parse(process.argv[1]);
    const devices = process.argv.slice(2);
    console.log(JSON.stringify({
      devices: devices.map((id) => ({ id, zoneId: `zone-${id}`, name: `Player ${id}`, platform: "windows", status: "DEVICE_STATUS_ACTIVE" })),
      deviceTokens: Object.fromEntries(devices.map((id) => [`ydt_${id}`, id])),
      tracks,
      channels: [{ id: "ch-crash", name: "Crash tones", featured: true, saved: true, trackCount: tracks.length }],
      channelTracks: { "ch-crash": tracks },
      audio,
    }));' "$tracks" "${devices[@]}")" >/dev/null || { echo "run 0: could not seed the double" >>"$report"; return 1; }
  "$seeder" "Crash desk" "${devices[0]}:ydt_${devices[0]}:yosk_test_a" "${devices[1]}:ydt_${devices[1]}:yosk_test_b" \
    >"$dir/seed.log" 2>&1 || { echo "run 0: could not seed the host" >>"$report"; return 1; }
  node "$here/plays.mjs" watch "$app" "$dir/recorded.txt" "${devices[@]}" &
  watcher=$!

  play() {
    for d in "${devices[@]}"; do
      control push "{\"player\": \"ydt_$d\", \"commands\": [{\"type\": \"COMMAND_TYPE_PLAY\", \"commandId\": \"cmd-$1-$d\"}]}" >/dev/null
    done
  }
  ms() { echo $(( $(date +%s%N) / 1000000 )); }
  sleep_ms() { sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"; }
  # Waits (up to 25 s) for the next call $1, then $2 ms more.
  after_next() {
    node "$here/wait_for_call.mjs" "$port" "$1" 25000
    sleep_ms "$2"
  }
  # What the log says of the run that began at byte $1 of the log, lasted $2
  # ms and ended as $3.
  scan_log() {
    local from=$1 lasted=$2 what=$3
    [ -f "$log" ] || return 0
    # The start-up decision of this run, if it got that far: the manifest is
    # authoritative every time, since every store it reads was written durably.
    # A run of ten seconds has long logged its decision (the log is written
    # within a second).
    # The log rotates at 1 MiB: then this run began in app.1.log.
    local decided lines
    lines=$(if [ "$(stat -c %s "$log")" -lt "$from" ]; then tail -c +$((from + 1)) "$app/logs/app.1.log"; cat "$log"
      else tail -c +$((from + 1)) "$log"; fi)
    decided=$(grep -a "playback_host.startup" <<<"$lines")
    # A store that recovered by itself (a backup restored, a value that did
    # not read) or an uncaught error; the preferences' prescribed recovery
    # from an interrupted write is counted, not failed.
    grep -aoE "$troubled" <<<"$lines" |
      while IFS= read -r line; do
        if grep -qE "$recovered" <<<"$line"; then echo "run $run: ${line:0:300}" >>"$dir/recovered.txt"
        else echo "run $run: $what after $lasted ms: ${line:0:300}" >>"$report"; fi
      done
    grep -avE "$settled" <<<"$decided" | grep -a . |
      while IFS= read -r line; do echo "run $run: start-up: ${line:0:300}" >>"$report"; done
    [ "$lasted" -lt 10000 ] || grep -aq "is authoritative" <<<"$decided" ||
      fail "$what after $lasted ms: no start-up decision in the log"
  }
  # The stores as the next start would find them, checked on a copy.
  check_stores() {
    local what=$1 faults
    rm -rf "$dir/check"
    cp -a "$dir/data" "$dir/check"
    faults=$(XDG_DATA_HOME=$dir/check "$checker" "${devices[@]}" 2>&1) || {
      while IFS= read -r line; do fail "$what: $line"; done <<<"$faults"
      mv "$dir/check" "$dir/torn-$run"
    }
    rm -rf "$dir/check"
  }

  local run
  for run in $(seq 1 "$n"); do
    local from=0
    [ -f "$log" ] && from=$(stat -c %s "$log")
    local began mode=$((RANDOM % 100)) what store=-1 step=0
    # The mix: 35 % anywhere, 15 % mid-report, 15 % mid-download, 15 % inside
    # a durable replace, 20 % mid-shutdown.
    if [ "$mode" -ge 65 ] && [ "$mode" -lt 80 ]; then
      store=$((RANDOM % ${#stores[@]}))
      step=$((1 + RANDOM % store_steps[store]))
    fi
    began=$(ms)
    if [ "$store" -ge 0 ]; then
      : >"$dir/stall.log"
      LD_PRELOAD=$stall YOSK_CRASH_STALL=${stores[store]} YOSK_CRASH_STALL_LOG=$dir/stall.log \
        ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "$exe" >"$dir/run.out" 2>&1 &
    else
      "$exe" >"$dir/run.out" 2>&1 &
    fi
    pid=$!
    play "$run"
    if [ "$mode" -lt 35 ]; then
      what="kill"; sleep_ms $((300 + (RANDOM * 32768 + RANDOM) % 20000))
    elif [ "$mode" -lt 50 ]; then
      # The answer to the next batch of plays is held 200 ms: the kill lands
      # before it, while it is on its way, or while its acknowledgement is
      # written.
      what="kill mid-report"
      control script '{"call": "ReportingService/BatchReportPlays", "delayMs": 200}' >/dev/null
      after_next ReportingService/BatchReportPlays $((RANDOM % 260))
    elif [ "$mode" -lt 65 ]; then
      # The next download stalls 400 ms after 16 KiB: the kill lands in the
      # download, or in its promotion into the cache just after.
      what="kill mid-download"
      control audioScript '{"stallAfterBytes": 16384, "stallMs": 400}' >/dev/null
      after_next audio $((RANDOM % 700))
    elif [ "$mode" -lt 80 ]; then
      # Each rename of the store's replace stalls 1.5 s before and after
      # itself: the kill lands in the chosen stall (before the first rename:
      # the new file written, the old in place; between the preferences'
      # rotation and promotion; after the last, before the folder's sync).
      local waited=0 at
      while [ "$(grep -c "" "$dir/stall.log")" -lt "$step" ] && [ "$waited" -lt 25000 ]; do
        sleep 0.05; waited=$((waited + 50))
      done
      at=$(sed -n "${step}p" "$dir/stall.log")
      sleep_ms $((RANDOM % 1000))
      if [ -n "$at" ]; then what="kill mid-write (${store_names[store]}, stall $step, ${at%% *})"
      else what="kill mid-write (${store_names[store]}, not reached)"; fi
    else
      what="kill mid-shutdown"
      sleep_ms $((1000 + (RANDOM * 32768 + RANDOM) % 15000))
      kill -TERM "$pid" 2>/dev/null
      sleep_ms $((RANDOM % 1500))
    fi
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
    local lasted=$(( $(ms) - began ))
    echo "$run $what after $lasted ms" >>"$dir/moments.txt"
    node "$here/plays.mjs" killed "$port" "$app" "$dir/recorded.txt" "$dir/allowed.txt" "${devices[@]}" ||
      fail "the plays could not be counted"
    scan_log "$from" "$lasted" "$what"
    check_stores "$what"
  done

  # Drain: one last run that plays, reports and shuts down cleanly; its log
  # and what it left are checked like every other run's.
  run=final
  local from=0 began
  [ -f "$log" ] && from=$(stat -c %s "$log")
  began=$(ms)
  "$exe" >"$dir/run.out" 2>&1 &
  pid=$!
  play final
  sleep 12
  kill -TERM "$pid"
  wait "$pid"
  local rc=$?
  pid=""
  [ "$rc" -eq 0 ] || fail "the last shutdown exited $rc"
  scan_log "$from" $(( $(ms) - began )) "the last run"
  check_stores "the last run"
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
  watcher=""
  node "$here/plays.mjs" final "$port" "$app" "$dir/recorded.txt" "$dir/allowed.txt" "${devices[@]}" >"$dir/plays.txt"
  [ $? -eq 0 ] || while IFS= read -r line; do case $line in plays:*) ;; *) fail "$line" ;; esac; done <"$dir/plays.txt"
  grep -c "" "$report" >/dev/null
  return 0
}

per=$(( (runs + lanes - 1) / lanes ))
lane_pids=()
for i in $(seq 1 "$lanes"); do
  left=$(( runs - (i - 1) * per ))
  [ "$left" -gt "$per" ] && left=$per
  [ "$left" -le 0 ] && break
  ( lane "$work/lane$i" "$left" $((seed * 31 + i)) ) &
  lane_pids+=($!)
done
for p in "${lane_pids[@]}"; do wait "$p"; done

failures=0
for i in $(seq 1 "${#lane_pids[@]}"); do
  d=$work/lane$i
  [ -f "$d/plays.txt" ] && sed -n 's/^plays:/lane '"$i"' plays:/p' "$d/plays.txt"
  [ -f "$d/recovered.txt" ] && sed "s/^/lane $i recovered: /" "$d/recovered.txt"
  if [ -s "$d/report.txt" ]; then
    failures=$((failures + $(wc -l <"$d/report.txt")))
    sed "s/^/lane $i /" "$d/report.txt"
  fi
done
# How the runs ended, by kind of kill.
cat "$work"/lane*/moments.txt 2>/dev/null | sed -E 's/^[0-9]+ //; s/, stall [0-9]+, (before|after)//; s/ after [0-9]+ ms$//' |
  sort | uniq -c | sed 's/^ */kills: /'
echo "crash runs: $runs, seed $seed, recovered $(cat "$work"/lane*/recovered.txt 2>/dev/null | grep -c ""), failures $failures"
if [ "$failures" -eq 0 ] && [ "$keep" -eq 0 ]; then rm -rf "$work"; fi
[ "$failures" -eq 0 ]
