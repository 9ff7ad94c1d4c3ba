#!/bin/bash
# Runs one of the installer's test programs in a throw-away Wine prefix (a
# copy of the build's), on an X display of its own, with the ANSI code page
# that QUIMBREL_SETUP_CODEPAGE names: 932 (Japanese, the default) or 1252
# (Western). A screenshot the program leaves as BMP is kept as PNG. Every
# step has a time limit.
#   run-in-prefix.sh <base prefix> <screenshot.png> <program.exe> [args...]
set -uo pipefail
BASE=${1:?base prefix}
SHOT=${2:?screenshot png}
shift 2
# Wine takes the code page from the Unix locale, which need not exist here.
export QUIMBREL_SETUP_CODEPAGE=${QUIMBREL_SETUP_CODEPAGE:-932}
case $QUIMBREL_SETUP_CODEPAGE in
  932) LOCALE=ja_JP.UTF-8 ;;
  1252) LOCALE=en_US.UTF-8 ;;
  *) echo "no locale for code page $QUIMBREL_SETUP_CODEPAGE"; exit 1 ;;
esac
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
WORK=$(mktemp -d /tmp/quimbrel-setup-test.XXXXXX)
XVFB_PID=

cleanup() {
  WINEPREFIX=$WORK/prefix timeout 10 "$WINESERVER" -k 2>/dev/null
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

[ -f "$BASE/system.reg" ] || { echo "no Wine prefix at $BASE"; exit 1; }
# Without the users' temporary files, which the library's tests create and
# remove in the same prefix while this copies it.
mkdir "$WORK/prefix" || exit 1
# Wine's server may replace a registry file meanwhile: a file changed or gone
# while read (status 1) still leaves a usable copy.
tar -C "$BASE" --exclude='./drive_c/users/*/Temp/*' --warning=no-file-changed --warning=no-file-removed \
  -cf - . | tar -C "$WORK/prefix" -xf -
COPIED=("${PIPESTATUS[@]}")
[ "${COPIED[0]}" -le 1 ] && [ "${COPIED[1]}" -eq 0 ] || exit 1
# A desktop of Wine's own draws the window frames, so the screenshot shows
# the caption. The caption font and the form's ("ＭＳ Ｐゴシック", in the
# registry file's UTF-16 escapes) are the Japanese font under every code
# page: left to itself, Wine gives the form's face a font without Latin
# letters under 1252.
cat >>"$WORK/prefix/user.reg" <<'REG'

[Software\\Wine\\Explorer] 1700000000
"Desktop"="Default"

[Software\\Wine\\Explorer\\Desktops] 1700000000
"Default"="1024x768"

[Software\\Wine\\Fonts\\Replacements] 1700000000
"MS UI Gothic"="IPAPGothic"
"\xff2d\xff33 \xff30\x30b4\x30b7\x30c3\x30af"="IPAPGothic"
REG

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 300); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "Xvfb did not start"; exit 1; }

export DISPLAY=":$(cat "$WORK/display")"
export WINEPREFIX=$WORK/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$WINESERVER" -p
BMP=$WORK/screenshot.bmp
export QUIMBREL_SETUP_SCREENSHOT="Z:${BMP//\//\\}"
# Set for Wine only.
env LC_ALL=$LOCALE timeout -k 5 280 "$WINE" "$@" </dev/null
status=$?
[ "$status" -eq 124 ] && echo "timed out: $*"
if [ -f "$BMP" ]; then
  convert "$BMP" "$SHOT" && echo "screenshot: $SHOT"
fi
exit "$status"
