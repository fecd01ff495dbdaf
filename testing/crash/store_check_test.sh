#!/usr/bin/env bash
# yosk_store_check over a seeded host, whole and then torn one way at a time:
# whole it says nothing; torn it names the store.
#   store_check_test.sh <yosk_store_check> <yosk_seed_host> <track_cache_crash_promoter>
set -uo pipefail
checker=$1
seeder=$2
promoter=$3
root=$(mktemp -d /tmp/yosk-store-check-XXXXXX)
trap 'rm -rf "$root"' EXIT
export XDG_DATA_HOME=$root/data
app=$XDG_DATA_HOME/yosk-zuv
queues=$app/devices/$(printf dev-check-a | base64 | tr '+/' '-_' | tr -d '=')/reporting

"$seeder" "Check desk" dev-check-a:ydt_check_a:yosk_test_a dev-check-b:ydt_check_b:yosk_test_b >/dev/null ||
  { echo "FAIL: could not seed the host"; exit 1; }
mkdir -p "$queues"
printf '{"lastSeq":2,"plays":[{"seq":2,"payload":{"trackId":"t-1"}}]}' >"$queues/play_log.json"
printf '{"yosk.volume.dev-check-a":0.5}' >"$app/shared_preferences.json"
cp "$app/shared_preferences.json" "$app/shared_preferences.json.bak"
# A few cached tracks with their keys in the host's own secure storage: the
# promoter fills a cache until it is killed (its layout: app/, keys/).
cached=$root/cached
mkdir -p "$cached/app"
cp -a "$app/secure_storage.dat" "$cached/app/"
cp -a "$XDG_DATA_HOME/yosk-zuv-keys" "$cached/keys"
"$promoter" "$cached" >/dev/null &
promoting=$!
# Until a container of more than one chunk (64 KiB) is in the cache.
for _ in $(seq 1 200); do
  find "$cached/app/audio_cache" -name '*.enc' -size +70k 2>/dev/null | grep -q . && break
  sleep 0.05
done
kill -KILL "$promoting"
wait "$promoting" 2>/dev/null
find "$cached/app/audio_cache" -name '*.enc' -size +70k | grep -q . || { echo "FAIL: no cached track of two chunks"; exit 1; }
cp -a "$cached/app/audio_cache" "$app/"
cp "$cached/app/secure_storage.dat" "$app/secure_storage.dat"
cp -a "$XDG_DATA_HOME" "$root/whole"
routing=$(ls "$app"/playback_host/routing/output-routing-bindings.*.json | head -n1)
descriptor=$(ls "$app"/playback_host/devices/dev-check-a/descriptor.*.json | head -n1)

# Flips a bit of the file's last byte: the tag of its last chunk.
flip_last_byte() {
  local size byte
  size=$(stat -c %s "$1")
  byte=$(tail -c 1 "$1" | od -An -tu1 | tr -d ' ')
  printf "\\$(printf '%03o' $((byte ^ 1)))" | dd of="$1" bs=1 seek=$((size - 1)) conv=notrunc status=none
}
largest=$(cd "$app" && ls -S audio_cache/*.enc | head -n1)

# name | damage (run in the app folder) | what the check must say ("" = nothing)
cases=(
  "whole||"
  "torn manifest|truncate -s 40 playback_host/host-manifest.1.json|host manifest: needs recovery"
  "torn descriptor|truncate -s 40 $descriptor|host manifest: needs recovery"
  "torn output bindings|truncate -s 40 $routing|output bindings: do not load"
  "a queue whose reseed is not done yet|printf '{\"lastSeq\":0,\"needsReseed\":true,\"clientLogs\":[]}' >$queues/client_log.json|"
  "torn play queue|printf '{\"lastSeq\":2,\"plays\":[{\"seq\":2' >$queues/play_log.json|dev-check-a: play_log.json does not load"
  "torn preferences|printf '{\"yosk.volume' >shared_preferences.json|preferences: shared_preferences.json does not decode"
  "empty preferences backup|: >shared_preferences.json.bak|preferences: shared_preferences.json.bak is empty"
  "torn secure storage|truncate -s 20 secure_storage.dat|secure storage: "
  "lost secure storage|rm secure_storage.dat|secure storage: the file is missing"
  "torn secure storage backup|cp secure_storage.dat secure_storage.dat.bak && truncate -s 20 secure_storage.dat.bak|secure storage backup: "
  "a queue set aside|touch $queues/download_log.json.damaged-17|set aside as damaged: devices/"
  "a cache entry without its key|mkdir -p -m 700 audio_cache && head -c 100 /dev/urandom >audio_cache/dC0x.enc && printf '{\"entries\":[{\"bytes\":100,\"contentType\":\"audio/mpeg\",\"lastUsedAt\":\"2026-01-05T09:00:00.000Z\",\"pinnedBy\":[],\"quality\":\"mp3_128\",\"trackId\":\"t-1\"}],\"retention\":{},\"schemaVersion\":1,\"vaultGeneration\":0}' >audio_cache/index.json|cache: t-1: no key"
  "a container damaged past its first chunk|flip_last_byte $largest|: chunk "
  "torn cache index|printf '{\"entries\":[' >audio_cache/index.json|torn, set aside when loaded: audio_cache/index.json.unreadable-"
  "a cache index set aside|mkdir -p audio_cache && touch audio_cache/index.json.unreadable-17|set aside as damaged: audio_cache/index.json.unreadable-17"
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name damage expected <<<"$c"
  rm -rf "$XDG_DATA_HOME"
  cp -a "$root/whole" "$XDG_DATA_HOME"
  (cd "$app" && eval "$damage") || { echo "FAIL $name: the damage did not apply"; failed=1; continue; }
  said=$("$checker" dev-check-a dev-check-b 2>&1)
  rc=$?
  if [ -z "$expected" ]; then
    [ "$rc" -eq 0 ] && [ -z "$said" ] || { echo "FAIL $name: exit $rc, said: $said"; failed=1; }
  elif [ "$rc" -ne 1 ] || [[ "$said" != *"$expected"* ]]; then
    echo "FAIL $name: exit $rc, said: $said (wanted: $expected)"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "all ${#cases[@]} cases"
exit "$failed"
