#!/usr/bin/env bash
# Starts a private PulseAudio server for the tests, in the folder given as $1,
# and returns once it answers. The server keeps running until pulse_stop.sh.
set -euo pipefail
dir=$1
if [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
  kill "$(cat "$dir/pid")" 2>/dev/null || true
  sleep 0.2
fi
rm -rf "$dir"
mkdir -p "$dir/runtime" "$dir/state" "$dir/home"
chmod 700 "$dir/runtime"
socket="$dir/native"

export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/home/.config"
export PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state"
unset PULSE_SERVER

setsid pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no \
  --realtime=no --high-priority=no --disable-shm=yes --log-target=stderr \
  -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \
  -L "module-null-sink sink_name=yosk_test_a sink_properties=device.description=\"Test\ output\ A\"" \
  -L "module-null-sink sink_name=yosk_test_b sink_properties=device.description=\"Test\ output\ B\"" \
  </dev/null >"$dir/pulseaudio.log" 2>&1 &
echo $! >"$dir/pid"

for _ in $(seq 1 100); do
  if pactl -s "unix:$socket" info >/dev/null 2>&1; then
    pactl -s "unix:$socket" set-default-sink yosk_test_a
    echo "pulse: server ready at unix:$socket"
    exit 0
  fi
  if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then break; fi
  sleep 0.1
done
echo "pulse: the server did not start; its log:" >&2
cat "$dir/pulseaudio.log" >&2
exit 1
