#!/bin/bash
# Static checks of the 32-bit product: PE32 for i386, the exports by name
# and ordinal, and no import outside Windows itself.
set -uo pipefail
BIN=${1:?i686 bin directory}
OBJDUMP=i686-w64-mingw32-objdump
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

SYSTEM_DLLS="kernel32.dll user32.dll gdi32.dll advapi32.dll ole32.dll oleaut32.dll shell32.dll msvcrt.dll comctl32.dll"

EXPORTS="1:QUIMBRELFactoryCreate 2:QUIMBRELGetVersion 3:QUIMBRELGetErrorText 4:QUIMBRELIsMMX 5:QUIMBRELFreeBSTR
6:DllCanUnloadNow 7:DllGetClassObject 8:DllRegisterServer 9:DllUnregisterServer
100:QUIMBRELColorARGB 101:QUIMBRELColorRGBA 102:QUIMBRELColorXRGB 103:QUIMBRELColorRGB
104:QUIMBRELColorSetAlpha 105:QUIMBRELColorSetRed 106:QUIMBRELColorSetGreen 107:QUIMBRELColorSetBlue
108:QUIMBRELColorGetAlpha 109:QUIMBRELColorGetRed 110:QUIMBRELColorGetGreen 111:QUIMBRELColorGetBlue
112:QUIMBRELColorGetRevAlpha 113:QUIMBRELAngle360To512 114:QUIMBRELAngle512To360"

check_pe32() {
  local f=$1
  if $OBJDUMP -f "$f" | grep -q 'file format pei-i386' && $OBJDUMP -f "$f" | grep -q 'architecture: i386'; then
    pass "$(basename "$f") is PE32 for i386"
  else
    fail "$(basename "$f") is not PE32 for i386"
  fi
}

check_imports() {
  local f=$1 bad=""
  for dll in $($OBJDUMP -p "$f" | awk '/DLL Name:/ {print tolower($3)}'); do
    case " $SYSTEM_DLLS " in *" $dll "*) ;; *) bad="$bad $dll" ;; esac
  done
  if [ -z "$bad" ]; then pass "$(basename "$f") imports only Windows DLLs"; else fail "$(basename "$f") imports$bad"; fi
}

check_exports() {
  local f=$1 dump table base count
  dump=$($OBJDUMP -p "$f")
  # The name table lists indices into the address table; ordinal = index + base.
  base=$(echo "$dump" | awk '/^Ordinal Base/ {print $3}')
  table=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' \
    | awk -v base="$base" '/^[ \t]*\[/ && !/Table/ {gsub(/[\[\]]/, " "); print $1 + base ":" $NF}')
  count=$(echo "$table" | grep -c ':')
  for e in $EXPORTS; do
    if ! echo "$table" | grep -qx "$e"; then
      fail "$(basename "$f") does not export ${e#*:} at ordinal ${e%%:*}"
    fi
  done
  local expected
  expected=$(echo $EXPORTS | wc -w)
  if [ "$count" -ne "$expected" ]; then fail "$(basename "$f") exports $count names, expected $expected"; fi
  if echo "$table" | grep -q '@'; then fail "$(basename "$f") exports decorated names"; fi
  pass "$(basename "$f") export table checked"
}

for dll in QUIMBREL.DLL QUIMBRELD.DLL; do
  f=$BIN/$dll
  if [ ! -f "$f" ]; then fail "$dll missing in $BIN"; continue; fi
  check_pe32 "$f"
  check_imports "$f"
  check_exports "$f"
done

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all i686 checks passed"
