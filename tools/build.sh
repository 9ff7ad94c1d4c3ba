#!/bin/bash
# Sets the machine up and builds both targets: everything (the tests too),
# or with the argument "demo" only what the demo runs and a user takes away:
# the DLLs, their import libraries and interface identifiers, the installer
# (i686) and the demo (x86_64). Each stage names its log and shows how far it
# has come; compiler output appears only when a stage fails.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QUIMBREL_BUILD_DIR:-$ROOT/build}
WHAT=${1:-all}
source "$ROOT/tools/stage.sh"
mkdir -p "$BUILD"

LIBRARY="quimbrel_uuid QUIMBREL QUIMBRELD QUIMBREL_implib QUIMBRELD_implib"
case $WHAT in
  all) declare -A TARGETS=([i686]=all [x86_64]=all) WHICH=([i686]="everything" [x86_64]="everything") ;;
  demo) declare -A TARGETS=([i686]="$LIBRARY setup" [x86_64]="$LIBRARY demo") \
      WHICH=([i686]="the DLLs and the installer" [x86_64]="the DLLs and the demo") ;;
  *) echo "usage: build.sh [all|demo]" >&2; exit 2 ;;
esac

bash "$ROOT/tools/packages.sh"
bash "$ROOT/tools/codecs.sh" "$BUILD"

for arch in i686 x86_64; do
  dir=$BUILD/$arch
  if [ ! -f "$dir/build.ninja" ]; then
    log=$BUILD/configure-$arch.log
    stage "build: configuring $arch" "$log" time \
      cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DQUIMBREL_CODECS="$BUILD/codecs/$arch" \
      -DQUIMBREL_I686_BUILD="$BUILD/i686" -DQUIMBREL_WINEPREFIX="$BUILD/wineprefix" \
      || { tail -40 "$log"; exit 1; }
  fi
  log=$BUILD/build-$arch.log
  # shellcheck disable=SC2086
  stage "build: compiling $arch, ${WHICH[$arch]}" "$log" ninja cmake --build "$dir" --target ${TARGETS[$arch]} \
    || { grep -E 'error|FAILED' "$log" | head -40; exit 1; }
  if grep -q 'warning:' "$log"; then
    echo "build: warnings in $arch:"; grep -A3 'warning:' "$log" | head -40
  fi
done

make_prefix() {
  WINEPREFIX=$BUILD/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" \
    /usr/lib/wine/wine64 wineboot -i
  WINEPREFIX=$BUILD/wineprefix /usr/lib/wine/wineserver64 -w
}
if [ ! -f "$BUILD/wineprefix/system.reg" ]; then
  stage "build: creating the Wine prefix" "$BUILD/wineprefix.log" time make_prefix \
    || { cat "$BUILD/wineprefix.log"; exit 1; }
fi
echo "build: done ($BUILD)"
