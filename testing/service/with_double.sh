#!/usr/bin/env bash
# Runs a test against a service double of its own, so tests that talk to the
# double run side by side:
#   with_double.sh <generated code dir> <audio dir> <command> [args...]
# The command gets the variables of README.md here (YOSK_SERVICE_DOUBLE_*)
# naming this double's files; the double stops when the command ends, or when
# this script is killed (a watcher stops it then).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
gen_dir=${1:?generated code dir}
audio_dir=${2:?audio dir}
shift 2
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/yosk-double-XXXXXX")
stop() { "$here/fixture.sh" stop "$run_dir" >/dev/null 2>&1 || true; rm -rf "$run_dir"; }
trap stop EXIT
trap 'exit 143' TERM INT
if ! "$here/fixture.sh" start "$run_dir" "$gen_dir" "$audio_dir" >/dev/null; then
  echo "with_double: the service double did not start" >&2
  exit 1
fi
# A test runner's time-out kills this script outright: the double goes too.
setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; "$2" stop "$3" >/dev/null 2>&1; rm -rf "$3"' \
  _ "$$" "$here/fixture.sh" "$run_dir" </dev/null >/dev/null 2>&1 &
export YOSK_SERVICE_DOUBLE_PORT_FILE=$run_dir/double.port
export YOSK_SERVICE_DOUBLE_AUDIO_PORT_FILE=$run_dir/audio.port
export YOSK_SERVICE_DOUBLE_CA_FILE=$run_dir/ca.pem
export YOSK_SERVICE_DOUBLE_AUDIO_DIR=$audio_dir
status=0
"$@" || status=$?
exit "$status"
