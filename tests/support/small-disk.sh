#!/bin/bash
# A file system of 1 MiB for the tests of a disk that fills: "mount DIR"
# mounts one at DIR (a tmpfs, which needs root), "unmount DIR" takes it
# away. Where the mount is refused, DIR holds refused.txt with the reason
# and the tests that need it skip; that is no failure of this script.
set -uo pipefail
dir=${2:-}
case "${1:-}" in
mount)
  mkdir -p "$dir" || exit 1
  while mountpoint -q "$dir"; do umount "$dir" || exit 1; done
  rm -f "$dir/refused.txt"
  if ! reason=$(mount -t tmpfs -o size=1m,mode=0755 tmpfs "$dir" 2>&1); then
    printf 'mount -t tmpfs -o size=1m: %s (user %s)\n' "${reason:-refused}" "$(id -un)" >"$dir/refused.txt"
  fi
  exit 0
  ;;
unmount)
  while mountpoint -q "$dir"; do umount "$dir" || exit 1; done
  exit 0
  ;;
*)
  echo "usage: $0 mount DIR | unmount DIR" >&2
  exit 2
  ;;
esac
