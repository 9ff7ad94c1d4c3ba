# Sourced: starts an X display and a persistent wineserver for one run and
# stops both on exit.
QUIMBREL_DISPLAY_NUM=${QUIMBREL_DISPLAY_NUM:-$((90 + RANDOM % 400))}
Xvfb ":$QUIMBREL_DISPLAY_NUM" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
QUIMBREL_XVFB_PID=$!
export DISPLAY=":$QUIMBREL_DISPLAY_NUM"
export WINEPREFIX=$BUILD/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
/usr/lib/wine/wineserver64 -p
# Start Wine's own services now, detached from our output: started by the
# first test they would hold its pipes open and stall CTest.
/usr/lib/wine/wine64 wineboot >/dev/null 2>&1 </dev/null || true
quimbrel_session_end() {
  /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  kill "$QUIMBREL_XVFB_PID" 2>/dev/null || true
}
trap quimbrel_session_end EXIT
