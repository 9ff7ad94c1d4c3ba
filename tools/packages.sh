#!/bin/bash
# Installs the Debian packages the build and the tests need, only when missing.
set -euo pipefail
PKGS="cmake ninja-build make g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine64 xvfb googletest
dpkg-dev nasm python3 python3-pil imagemagick libpixman-1-dev g++ pkg-config xauth x11-utils fonts-ipafont-gothic"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# libwine-dev carries the IDL files; it is installed without its recommends
dpkg-query -W -f='${Status}' libwine-dev 2>/dev/null | grep -q "install ok installed" || missing_wd=1
if [ -n "$missing" ] || [ -n "${missing_wd:-}" ]; then
  source "$(dirname "$0")/stage.sh"
  echo "packages: missing$missing${missing_wd:+ libwine-dev}"
  export DEBIAN_FRONTEND=noninteractive
  LOG=/tmp/quimbrel-apt
  stage "packages: updating the package lists" "$LOG-update.log" time apt-get update -qq \
    || { cat "$LOG-update.log"; exit 1; }
  # Status lines on the log's descriptor give the stage its progress.
  APT="apt-get install -y -qq -o APT::Status-Fd=1"
  if [ -n "$missing" ]; then
    # shellcheck disable=SC2086
    stage "packages: installing them" "$LOG.log" apt $APT $missing || { tail -40 "$LOG.log"; exit 1; }
  fi
  if [ -n "${missing_wd:-}" ]; then
    stage "packages: installing libwine-dev" "$LOG-wine.log" apt $APT --no-install-recommends libwine-dev \
      || { tail -40 "$LOG-wine.log"; exit 1; }
  fi
else
  echo "packages: all present"
fi
