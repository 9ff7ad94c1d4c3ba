#!/bin/bash
# A throw-away copy of the build's Wine prefix for tests that change the
# registry: "create TEMPLATE DIR" copies it, "remove DIR" stops its
# wineserver and deletes it.
set -euo pipefail
case "${1:-}" in
create)
  rm -rf "$3"
  cp -a "$2" "$3"
  ;;
remove)
  if [ -d "$2" ]; then
    WINEPREFIX=$2 /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    WINEPREFIX=$2 /usr/lib/wine/wineserver64 -w 2>/dev/null || true
    rm -rf "$2"
  fi
  ;;
*)
  echo "usage: $0 create TEMPLATE DIR | remove DIR" >&2
  exit 2
  ;;
esac
