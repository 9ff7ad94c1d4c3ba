#!/bin/bash
# A throw-away copy of the build's Wine prefix for tests that change the
# registry: "create TEMPLATE DIR" copies it, "remove DIR" stops its
# wineserver and deletes it.
set -euo pipefail
case "${1:-}" in
create)
  [ -d "$2" ] || { echo "$0: no prefix at $2" >&2; exit 1; }
  rm -rf "$3"
  # Tests running meanwhile make and remove temporary files in the
  # template: a file that vanishes during the copy is no loss.
  errors=$(cp -a "$2" "$3" 2>&1) || {
    others=$(printf '%s\n' "$errors" | grep -v 'No such file or directory' || true)
    [ -z "$others" ] || { printf '%s\n' "$others" >&2; exit 1; }
  }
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
