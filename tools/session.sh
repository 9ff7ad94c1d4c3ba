# Sourced: starts an X display and a persistent wineserver for one run and
# stops both on exit.
# Xvfb picks a free display itself and names it on a descriptor once it
# listens, so two runs on one machine never share an X server.
# QUIMBREL_DISPLAY_NUM asks for a fixed display instead. The prefix is the
# build's, $BUILD (or QUIMBREL_BUILD_DIR, or build/ of the clone).
: "${BUILD:=${QUIMBREL_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}}"
QUIMBREL_XVFB_FILE=$(mktemp)
QUIMBREL_XVFB_WANT=${QUIMBREL_DISPLAY_NUM:-}
if [ -n "$QUIMBREL_XVFB_WANT" ]; then
  Xvfb ":$QUIMBREL_XVFB_WANT" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$QUIMBREL_XVFB_FILE" >/dev/null 2>&1 &
else
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$QUIMBREL_XVFB_FILE" >/dev/null 2>&1 &
fi
QUIMBREL_XVFB_PID=$!
for _ in $(seq 100); do
  [ -s "$QUIMBREL_XVFB_FILE" ] && break
  kill -0 "$QUIMBREL_XVFB_PID" 2>/dev/null || break
  sleep 0.1
done
QUIMBREL_DISPLAY_NUM=$(tr -dc '0-9' <"$QUIMBREL_XVFB_FILE")
rm -f "$QUIMBREL_XVFB_FILE"
if [ -z "$QUIMBREL_DISPLAY_NUM" ] || ! kill -0 "$QUIMBREL_XVFB_PID" 2>/dev/null; then
  echo "session: Xvfb did not start${QUIMBREL_XVFB_WANT:+ on display :$QUIMBREL_XVFB_WANT}" >&2
  kill "$QUIMBREL_XVFB_PID" 2>/dev/null || true
  exit 1
fi
export DISPLAY=":$QUIMBREL_DISPLAY_NUM"
export WINEPREFIX=$BUILD/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# Its output goes nowhere: a server holding our caller's pipes would keep
# the caller waiting until it ends.
/usr/lib/wine/wineserver64 -p </dev/null >/dev/null 2>&1
# Start Wine's own services now, detached from our output: started by the
# first test they would hold its pipes open and stall CTest.
/usr/lib/wine/wine64 wineboot >/dev/null 2>&1 </dev/null || true
quimbrel_session_end() {
  /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  kill "$QUIMBREL_XVFB_PID" 2>/dev/null || true
}
trap quimbrel_session_end EXIT
