#!/usr/bin/env bash
# The program with two players playing, its descriptors limited to 1,024
# (`ulimit -Sn 1024`, as many desktops set it), while another local process
# floods every loopback audio proxy of the program with connections that send
# a byte every 20 s and come back when closed: both sinks stay loud apart
# from track changes, the program never runs out of descriptors (no store
# write, PulseAudio call or connection fails with "Too many open files"),
# it does not spin (its CPU time during the flood stays under 60 % of a
# core, stretched by the sanitizer factor), and both players still say
# playing at the end.
#   host_proxy_flood_process_test.sh <yosk_music> <yosk_seed_host>
. "$(dirname "$0")/process_test_rig.sh" flood "$@"
flooder=""
rig_cleanup() { [ -n "$flooder" ] && kill "$flooder" 2>/dev/null; }

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
open_files() { ls "/proc/$pid/fd" 2>/dev/null | wc -l; }
# The program's CPU time in clock ticks (user and system).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }

control reset >/dev/null || fail "could not reset the double"
seed_two_players
( ulimit -Sn 1024 && exec "$exe" ) >"$root/program.log" 2>&1 &
pid=$!
wait_for "both players' gateway streams" "$streams_open" 40
for p in a b; do
  control push "{\"player\": \"ydt_proc_$p\", \"commands\": [{\"type\": \"COMMAND_TYPE_PLAY\", \"commandId\": \"cmd-play-$p\"}]}" >/dev/null
done
wait_for "both players playing" "$both_playing" 30
[ "$(awk '/Max open files/ { print $4 }' "/proc/$pid/limits")" = 1024 ] || fail "the program's descriptor limit is not 1024"
for sink in yosk_test_a yosk_test_b; do
  parec --raw --format=s16le --rate=8000 --channels=1 --latency-msec=50 -d "$sink.monitor" >"$root/$sink.raw" 2>/dev/null &
  recorders+=($!)
done
recording_began=$(now_ms)
sleep 3

# The program's loopback audio proxies: its listening loopback ports that
# answer an unknown source with the proxy's own 404.
ports=()
for p in $(ss -ltnpH 2>/dev/null | grep "pid=$pid," | awk '{ print $4 }' | grep '^127\.0\.0\.1:' | cut -d: -f2); do
  answer=$(node -e '
    const s = require("net").connect(Number(process.argv[1]), "127.0.0.1");
    let got = "";
    s.setTimeout(2000, () => s.destroy());
    s.on("data", (d) => (got += d));
    s.on("close", () => console.log(JSON.stringify(got.split("\r\n")[0] + "|" + /connection: close/.test(got))));
    s.on("error", () => {});
    s.write("GET /id/probe HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n");' "$p")
  [ "$answer" = '"HTTP/1.1 404 Not Found|true"' ] && ports+=("$p")
done
[ "${#ports[@]}" -ge 2 ] || fail "found ${#ports[@]} audio proxies of the program, not one per playing player: ${ports[*]}"
echo "flooding the proxies on ports ${ports[*]}"

# 700 connections per proxy, each sending a byte every 20 s; a closed one
# comes back a second later. Counts go to flood.json.
node -e '
  const net = require("net");
  const [out, seconds, ...ports] = process.argv.slice(1);
  const counts = { opened: 0, closed: 0, refused: 0, open: 0, mostOpen: 0 };
  const one = (port) => {
    const s = net.connect(Number(port), "127.0.0.1");
    let up = false;
    s.on("connect", () => { up = true; counts.opened++; counts.open++; counts.mostOpen = Math.max(counts.mostOpen, counts.open);
      s.write("G"); s.timer = setInterval(() => s.write("E"), 20000); });
    s.on("error", () => {});
    s.on("close", () => { clearInterval(s.timer); if (up) { counts.open--; counts.closed++; } else counts.refused++;
      if (!stopping) setTimeout(() => one(port), 1000); });
  };
  let stopping = false;
  for (const port of ports) for (let i = 0; i < 700; i++) one(port);
  const write = () => require("fs").writeFileSync(out, JSON.stringify(counts));
  setInterval(write, 1000);
  setTimeout(() => { stopping = true; write(); process.exit(0); }, Number(seconds) * 1000);' \
  "$root/flood.json" 40 "${ports[@]}" &
flooder=$!
flood_began=$(now_ms)
ticks_before=$(cpu_ticks)
most_files=0
while kill -0 "$flooder" 2>/dev/null; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended during the flood"
  n=$(open_files)
  [ "$n" -gt "$most_files" ] && most_files=$n
  sleep 0.5
done
flooder=""
flood_ended=$(now_ms)
ticks=$(( $(cpu_ticks) - ticks_before ))
cpu_percent=$(( ticks * 100 * 1000 / $(getconf CLK_TCK) / (flood_ended - flood_began) ))
echo "flood: $(cat "$root/flood.json"); the program held at most $most_files descriptors and used $cpu_percent % of a core"
# Playback after the flood, through at least one more track change.
sleep 10
wait_for "both players still playing" "$both_playing" 10
ended_at=$(now_ms)
for r in "${recorders[@]}"; do kill "$r" 2>/dev/null; done
recorders=()

[ "$most_files" -lt 1000 ] || fail "the program reached $most_files open descriptors"
[ "$cpu_percent" -lt $((60 * scale)) ] || fail "the program used $cpu_percent % of a core during the flood"
for f in "$log" "$root/program.log"; do
  bad=$(grep -c -i -E "too many open files|EMFILE" "$f")
  [ "$bad" -eq 0 ] || fail "$bad records of $f ran out of descriptors: $(grep -i -m3 -E "too many open files|EMFILE" "$f" | cut -c1-300)"
done
grep -q "Unable to enumerate" "$log" && fail "output recovery could not list the outputs"
# The longest silence on each sink from the flood's start to the end: 50 ms
# windows under an RMS of 200 are silent; a track change reloads the track.
for sink in yosk_test_a yosk_test_b; do
  longest=$(node -e '
    const [file, from, to] = process.argv.slice(1).map((v, i) => (i ? Number(v) : v));
    const b = require("fs").readFileSync(file);
    const at = (ms) => Math.min(b.length, Math.floor(ms / 1000 * 16000 / 800) * 800);
    if (b.length < at(to) - 16000) { console.log(-1); process.exit(0); }
    let run = 0, most = 0;
    for (let w = at(from); w + 800 <= at(to); w += 800) {
      let sum = 0;
      for (let i = w; i < w + 800; i += 2) { const v = b.readInt16LE(i); sum += v * v; }
      run = Math.sqrt(sum / 400) < 200 ? run + 50 : 0;
      most = Math.max(most, run);
    }
    console.log(most);' "$root/$sink.raw" $(( flood_began - recording_began )) $(( ended_at - recording_began )))
  [ "$longest" -ge 0 ] || fail "too little was recorded on $sink"
  [ "$longest" -le 1500 ] || fail "$sink was silent for $longest ms during and after the flood"
  echo "$sink: longest silence $longest ms"
done
stop_program
grep -q "local state not flushed" "$log" && fail "the preferences were not flushed"
echo "ok"
