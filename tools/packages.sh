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
  echo "packages: installing$missing${missing_wd:+ libwine-dev}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  if [ -n "$missing" ]; then apt-get install -y -qq $missing >/tmp/quimbrel-apt.log 2>&1 || { cat /tmp/quimbrel-apt.log; exit 1; }; fi
  if [ -n "${missing_wd:-}" ]; then apt-get install -y -qq --no-install-recommends libwine-dev >>/tmp/quimbrel-apt.log 2>&1 || { cat /tmp/quimbrel-apt.log; exit 1; }; fi
else
  echo "packages: all present"
fi
