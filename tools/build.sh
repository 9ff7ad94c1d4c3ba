#!/bin/bash
# Sets the machine up and builds both targets. Each stage prints one line;
# compiler output appears only when a stage fails.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QUIMBREL_BUILD_DIR:-$ROOT/build}
mkdir -p "$BUILD"

bash "$ROOT/tools/packages.sh"
bash "$ROOT/tools/codecs.sh" "$BUILD"

for arch in i686 x86_64; do
  dir=$BUILD/$arch
  log=$BUILD/build-$arch.log
  if [ ! -f "$dir/build.ninja" ]; then
    echo "build: configuring $arch"
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DQUIMBREL_CODECS="$BUILD/codecs/$arch" \
      -DQUIMBREL_I686_BUILD="$BUILD/i686" -DQUIMBREL_WINEPREFIX="$BUILD/wineprefix" >"$log" 2>&1 \
      || { cat "$log"; exit 1; }
  fi
  echo "build: compiling $arch"
  cmake --build "$dir" >"$log" 2>&1 || { grep -E 'error|FAILED' "$log" | head -40; echo "(whole log: $log)"; exit 1; }
  if grep -q 'warning:' "$log"; then
    echo "build: warnings in $arch:"; grep -A3 'warning:' "$log" | head -40
  fi
done

if [ ! -f "$BUILD/wineprefix/system.reg" ]; then
  echo "build: creating the Wine prefix"
  WINEPREFIX=$BUILD/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" \
    /usr/lib/wine/wine64 wineboot -i >"$BUILD/wineprefix.log" 2>&1 || { cat "$BUILD/wineprefix.log"; exit 1; }
  WINEPREFIX=$BUILD/wineprefix /usr/lib/wine/wineserver64 -w
fi
echo "build: done ($BUILD)"
