#!/usr/bin/env bash
# Loads the disk as a large link beside the soak does: writes of 1 GiB that
# bypass the page cache, then writes flushed at their end, over and over,
# until stopped or for S seconds.
#   disk_load.sh DIR [SECONDS]
set -u
dir=${1:?usage: $0 DIR [SECONDS]}
seconds=${2:-0}
mkdir -p "$dir"
file=$dir/disk_load.bin
trap 'rm -f "$file"; exit 0' TERM INT EXIT
began=$(date +%s)
while :; do
  dd if=/dev/zero of="$file" bs=1M count=1024 oflag=direct status=none
  dd if=/dev/zero of="$file" bs=1M count=1024 conv=fsync status=none
  rm -f "$file"
  [ "$seconds" -gt 0 ] && [ $(( $(date +%s) - began )) -ge "$seconds" ] && break
done
