#!/usr/bin/env bash
# The gallery program refuses a language it has no texts for: a message
# naming the supported ones and exit 2, before any window.
set -uo pipefail
exe=$1
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$exe" --locale fr --screenshot /dev/null 2>&1)
rc=$?
[ "$rc" -eq 2 ] || { echo "FAIL: an unknown language exited $rc: $out" >&2; exit 1; }
grep -q 'unknown language "fr"; supported: vi, en' <<<"$out" || { echo "FAIL: no clear message: $out" >&2; exit 1; }
echo "gallery arguments test: passed"
