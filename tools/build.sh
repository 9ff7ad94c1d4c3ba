#!/bin/bash
# Sets the machine up and builds both targets: everything (the tests too),
# or with the argument "demo" only what the demo runs and a user takes away:
# the DLLs, their import libraries and interface identifiers, the installer
# (i686) and the demo (x86_64). Each stage names its logs and shows how far
# it has come; compiler output appears only when a stage fails. The two
# targets are configured and built at the same time, and the Wine prefix is
# made while they build.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QUIMBREL_BUILD_DIR:-$ROOT/build}
WHAT=${1:-all}
source "$ROOT/tools/stage.sh"
mkdir -p "$BUILD"

LIBRARY="quimbrel_uuid QUIMBREL QUIMBRELD QUIMBREL_implib QUIMBRELD_implib"
case $WHAT in
  all) declare -A TARGETS=([i686]=all [x86_64]=all) WHICH="everything" ;;
  demo) declare -A TARGETS=([i686]="$LIBRARY setup" [x86_64]="$LIBRARY demo")
    WHICH="the DLLs and their import libraries, the installer (i686) and the demo (x86_64)" ;;
  *) echo "usage: build.sh [all|demo]" >&2; exit 2 ;;
esac

# The logs of the failed commands of the last stage, cut to what matters.
show_failures() {
  local log lines
  for log in "${STAGE_FAILED[@]}"; do
    echo "--- $log"
    lines=$(grep -E 'error|FAILED' "$log" | head -40 || true)
    if [ -n "$lines" ]; then echo "$lines"; else tail -40 "$log"; fi
  done
  exit 1
}

bash "$ROOT/tools/packages.sh"
bash "$ROOT/tools/codecs.sh" "$BUILD"

for arch in i686 x86_64; do
  [ -f "$BUILD/$arch/build.ninja" ] && continue
  stage_job "$arch" "$BUILD/configure-$arch.log" time \
    cmake -S "$ROOT" -B "$BUILD/$arch" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUIMBREL_CODECS="$BUILD/codecs/$arch" \
    -DQUIMBREL_I686_BUILD="$BUILD/i686" -DQUIMBREL_WINEPREFIX="$BUILD/wineprefix"
done
if [ "${#STAGE_PIDS[@]}" -gt 0 ]; then
  stage_wait "build: configuring" || show_failures
fi

make_prefix() {
  WINEPREFIX=$BUILD/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" \
    /usr/lib/wine/wine64 wineboot -i && WINEPREFIX=$BUILD/wineprefix /usr/lib/wine/wineserver64 -w
}
for arch in i686 x86_64; do
  # shellcheck disable=SC2086
  stage_job "$arch" "$BUILD/build-$arch.log" ninja cmake --build "$BUILD/$arch" --target ${TARGETS[$arch]}
done
if [ ! -f "$BUILD/wineprefix/system.reg" ]; then
  stage_job "the Wine prefix" "$BUILD/wineprefix.log" time make_prefix
fi
stage_wait "build: compiling $WHICH" || show_failures
for arch in i686 x86_64; do
  if grep -q 'warning:' "$BUILD/build-$arch.log"; then
    echo "build: warnings in $arch:"; grep -A3 'warning:' "$BUILD/build-$arch.log" | head -40
  fi
done
echo "build: done ($BUILD)"
