#!/usr/bin/env bash
# Starts or stops the service double for a test run.
#   fixture.sh start <run dir> <generated code dir> [<audio dir>]
#   fixture.sh stop <run dir>
#   fixture.sh faults <run dir> [<json>]
# start writes <run dir>/double.port (the Connect and control port) and, for
# the audio network over HTTPS, <run dir>/audio.port and <run dir>/ca.pem (the
# test root that issued its certificate, made afresh by make_certs.sh).
# The double runs detached with its output in <run dir>/double.log, so the
# test runner does not wait on it. YOSK_DOUBLE_KEEPALIVE_SECONDS, when set,
# has it send gateway keepalives that often. YOSK_DOUBLE_STATE_FILE, when set,
# names the file the double starts from and keeps its state in (server.mjs).
# faults sets the network faults the double injects (faults.mjs; {} lifts
# them all) and prints them with the attempts it recorded; without <json>
# it only prints them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cmd=${1:?start or stop}
run_dir=${2:?run dir}
mkdir -p "$run_dir"
pid_file="$run_dir/double.pid"
port_file="$run_dir/double.port"
audio_port_file="$run_dir/audio.port"
log_file="$run_dir/double.log"

# Running and not a zombie waiting for its reaper (which may be slow).
alive() {
  kill -0 "$1" 2>/dev/null && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]
}

stop() {
  if [ -f "$pid_file" ]; then
    pid=$(cat "$pid_file")
    if alive "$pid"; then
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 100); do alive "$pid" || break; sleep 0.05; done
      kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$pid_file"
  fi
  rm -f "$port_file" "$audio_port_file" "$run_dir/ca.pem" "$run_dir/server.pem" "$run_dir/server.key" \
    "$run_dir/untrusted.pem" "$run_dir/untrusted.key"
}

case "$cmd" in
  start)
    gen_dir=${3:?generated code dir}
    audio_dir=${4:-}
    stop
    "$here/make_certs.sh" "$run_dir"
    : >"$log_file"
    setsid node "$here/server.mjs" --gen "$gen_dir" --port 0 \
      --tls-cert "$run_dir/server.pem" --tls-key "$run_dir/server.key" --audio-port 0 \
      --tls-untrusted-cert "$run_dir/untrusted.pem" --tls-untrusted-key "$run_dir/untrusted.key" \
      --keepalive-seconds "${YOSK_DOUBLE_KEEPALIVE_SECONDS:-0}" \
      ${YOSK_DOUBLE_STATE_FILE:+--state-file "$YOSK_DOUBLE_STATE_FILE"} \
      ${audio_dir:+--audio-dir "$audio_dir"} </dev/null >>"$log_file" 2>&1 &
    echo $! >"$pid_file"
    for _ in $(seq 150); do
      # The double prints audio_port= before port=.
      port=$(sed -n 's/^port=\([0-9]*\)$/\1/p' "$log_file" | head -n1)
      if [ -n "$port" ]; then
        audio_port=$(sed -n 's/^audio_port=\([0-9]*\)$/\1/p' "$log_file" | head -n1)
        echo "$audio_port" >"$audio_port_file.tmp" && mv "$audio_port_file.tmp" "$audio_port_file"
        echo "$port" >"$port_file.tmp" && mv "$port_file.tmp" "$port_file"
        echo "service double on 127.0.0.1:$port, audio on https://127.0.0.1:$audio_port"
        exit 0
      fi
      if ! alive "$(cat "$pid_file")"; then break; fi
      sleep 0.1
    done
    echo "service double did not start:" >&2
    cat "$log_file" >&2
    stop
    exit 1
    ;;
  stop)
    stop
    ;;
  faults)
    [ -f "$port_file" ] || { echo "no service double in $run_dir" >&2; exit 1; }
    node -e '
      const [port, body] = process.argv.slice(1);
      const init = body === undefined ? {} : { method: "POST", headers: { "content-type": "application/json" }, body };
      fetch(`http://127.0.0.1:${port}/__faults`, init)
        .then(async (r) => { const t = await r.text(); if (!r.ok) throw new Error(t); console.log(t); })
        .catch((e) => { console.error(e.message); process.exit(1); });' "$(cat "$port_file")" ${3+"$3"}
    ;;
  *)
    echo "usage: $0 start|stop|faults <run dir> [generated code dir [audio dir] | faults json]" >&2
    exit 2
    ;;
esac
