#!/bin/bash
# Builds libjpeg-turbo and libpng from Debian's source packages as static
# libraries for both Windows targets, into $BUILD/codecs/<arch>, as their
# makers ship them: libjpeg-turbo with its SIMD code (NASM), which picks its
# paths by the processor at run time, and libpng with its own optimisations
# where the target has them. Cached: a finished prefix is marked with a stamp
# naming its configuration, and rebuilt only when that changes.
set -euo pipefail
BUILD=${1:?build directory}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SRC=$BUILD/codecs/src
mkdir -p "$SRC"
LOGS=$BUILD/codecs
source "$ROOT/tools/stage.sh"

need_src() {
  if ! grep -qs 'deb-src' /etc/apt/sources.list.d/debian.sources && ! grep -rqs '^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null; then
    sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
    stage "codecs: enabling Debian source packages" "$LOGS/apt-update.log" time apt-get update -qq \
      || { tail -30 "$LOGS/apt-update.log"; exit 1; }
  fi
}

unpack() { # package, fallback version
  cd "$SRC" && { apt-get source --download-only "$1" || apt-get source --download-only "$1=$2"; } \
    && dpkg-source -x --no-check "$(ls -t "$1"_*.dsc | head -1)"
}

fetch() { # package, unpacked-directory glob, fallback version
  if ! ls -d "$SRC"/$2 >/dev/null 2>&1; then
    need_src
    stage_job "$1" "$LOGS/fetch-$1.log" time unpack "$1" "$3"
  fi
}

fetch libjpeg-turbo 'libjpeg-turbo-*/' 1:2.1.5-2
fetch libpng1.6 'libpng1.6-*/' 1.6.39-2+deb12u5
if [ "${#STAGE_PIDS[@]}" -gt 0 ]; then
  stage_wait "codecs: fetching the sources" || { for log in "${STAGE_FAILED[@]}"; do tail -30 "$log"; done; exit 1; }
fi
JPEGSRC=$(ls -d "$SRC"/libjpeg-turbo-*/ | head -1)
PNGSRC=$(ls -d "$SRC"/libpng1.6-*/ | head -1)

# Bump when the options below change, so that cached prefixes are rebuilt.
CONFIG="simd-1"
build_jpeg() { # arch, toolchain, prefix
  cmake -S "$JPEGSRC" -B "$BUILD/codecs/work-$1/jpeg" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$2" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$3" -DENABLE_SHARED=OFF \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DWITH_TURBOJPEG=OFF -DCMAKE_POLICY_DEFAULT_CMP0091=NEW \
    && cmake --build "$BUILD/codecs/work-$1/jpeg" --target install
}
build_png() { # arch, toolchain, prefix
  cmake -S "$PNGSRC" -B "$BUILD/codecs/work-$1/png" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$2" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$3" -DPNG_SHARED=OFF -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_ROOT=/usr/$1-w64-mingw32 -DSKIP_INSTALL_PROGRAMS=ON \
    && cmake --build "$BUILD/codecs/work-$1/png" --target install
}

# Both codecs of both targets at once: each configuration keeps only one
# core busy, for a good part of the time each build takes.
built=""
for arch in i686 x86_64; do
  PREFIX=$BUILD/codecs/$arch
  [ "$(cat "$PREFIX/.done" 2>/dev/null)" = "$CONFIG" ] && continue
  rm -rf "$PREFIX" "$BUILD/codecs/work-$arch"
  mkdir -p "$BUILD/codecs/work-$arch"
  TC=$ROOT/cmake/toolchain-$arch.cmake
  stage_job "libjpeg-turbo for $arch" "$LOGS/libjpeg-turbo-$arch.log" ninja build_jpeg "$arch" "$TC" "$PREFIX"
  stage_job "libpng for $arch" "$LOGS/libpng-$arch.log" ninja build_png "$arch" "$TC" "$PREFIX"
  built="$built $arch"
done
if [ -n "$built" ]; then
  stage_wait "codecs: building libjpeg-turbo and libpng" \
    || { for log in "${STAGE_FAILED[@]}"; do echo "--- $log"; tail -40 "$log"; done; exit 1; }
  for arch in $built; do echo "$CONFIG" >"$BUILD/codecs/$arch/.done"; done
fi
echo "codecs: ready"
