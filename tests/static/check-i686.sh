#!/bin/bash
# Static checks of the 32-bit product: PE32 for i386, the exports by name
# and ordinal, no import outside Windows itself, the shared section, the
# resources, and import libraries that stdcall clients can link against.
# No pipefail: "grep -q" may close a pipe before echo is done writing.
set -u
BIN=${1:?i686 bin directory}
OBJDUMP=i686-w64-mingw32-objdump
NM=i686-w64-mingw32-nm
HERE=$(cd "$(dirname "$0")" && pwd)
DEF=$HERE/../../dll/quimbrel.def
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
  local f=$1 bad="" dll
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

# The load counter's section: present, shared between processes, writable.
check_shared_section() {
  local f=$1 flags size
  flags=$($OBJDUMP -h "$f" | awk '$2 == ".shpalix" {size = $3; getline; print size ":" $0}')
  size=${flags%%:*}
  if [ -z "$flags" ]; then fail "$(basename "$f") has no .shpalix section"; return; fi
  case "$flags" in *SHARED*) ;; *) fail "$(basename "$f"): .shpalix is not shared ($flags)" ;; esac
  case "$flags" in *READONLY*) fail "$(basename "$f"): .shpalix is read-only" ;; esac
  case "$flags" in *DATA*) ;; *) fail "$(basename "$f"): .shpalix holds no data ($flags)" ;; esac
  if [ "$((16#$size))" -lt 4 ]; then fail "$(basename "$f"): .shpalix is $size bytes"; fi
  pass "$(basename "$f") has the shared section .shpalix"
}

# Every resource in Japanese (1041): the type library (Win32), the code
# texts, the version block with the debug flag in the debug build alone.
check_resources() {
  local f=$1 debug=$2 res ids version
  res=$(python3 "$HERE/peresources.py" "$f") || { fail "$(basename "$f"): resources unreadable"; return; }
  if echo "$res" | awk '$4 != 1041' | grep -q .; then
    fail "$(basename "$f") has resources outside language 1041: $(echo "$res" | awk '$4 != 1041 {print $2, $3, $4}')"
  fi
  echo "$res" | grep -qx 'resource TYPELIB 1 1041 syskind=1' || fail "$(basename "$f") lacks the Win32 type library TYPELIB 1"
  ids=$(echo "$res" | awk '$2 == "STRING" {sub("ids=", "", $5); print $5}' | tr ',' '\n' | sort -n | tr '\n' ' ')
  if [ "$ids" != "100 101 102 103 104 105 106 107 108 109 110 111 112 1000 1001 " ]; then
    fail "$(basename "$f") string table holds ids: $ids"
  fi
  version=$(echo "$res" | awk '$2 == "VERSION" && $3 == 1')
  for fact in "fileversion=1.0.0.0" "productversion=1.0.0.0" "fileflags=0x$debug" "fileos=0x4" "filetype=0x2" \
      'StringFileInfo/041104B0/FileDescription="QUIMBREL"' 'StringFileInfo/041104B0/InternalName="QUIMBREL"' \
      'StringFileInfo/041104B0/OriginalFilename="QUIMBREL.DLL"' "Translation=1104b004"; do
    case " $version " in *" $fact "*) ;; *) fail "$(basename "$f") version block lacks $fact" ;; esac
  done
  pass "$(basename "$f") resources checked"
}

# The clients' import library: decorated stdcall symbols for every public
# export of the definitions, none for the COM entry points, the right DLL.
check_import_library() {
  local dll=$1 lib=$BIN/../lib/lib${1%.DLL}.dll.a syms name names
  if [ ! -f "$lib" ]; then fail "$(basename "$lib") missing"; return; fi
  names=$(awk '/@[0-9]+ +@[0-9]+$/ {print $1}' "$DEF" 2>/dev/null)
  if [ -z "$names" ]; then fail "no stdcall exports read from $DEF"; return; fi
  syms=$($NM "$lib" 2>/dev/null)
  for name in $names; do
    echo "$syms" | grep -q " I __imp__$name\$" || fail "$(basename "$lib") lacks __imp__$name"
  done
  if echo "$syms" | grep -q 'Dll[A-Z][A-Za-z]*Server\|DllGetClassObject\|DllCanUnloadNow'; then
    fail "$(basename "$lib") offers the COM entry points"
  fi
  grep -qa "$dll" "$lib" || fail "$(basename "$lib") does not name $dll"
  pass "$(basename "$lib") checked"
}

for dll in QUIMBREL.DLL QUIMBRELD.DLL; do
  f=$BIN/$dll
  if [ ! -f "$f" ]; then fail "$dll missing in $BIN"; continue; fi
  check_pe32 "$f"
  check_imports "$f"
  check_exports "$f"
  check_shared_section "$f"
  if [ "$dll" = QUIMBRELD.DLL ]; then check_resources "$f" 1; else check_resources "$f" 0; fi
  check_import_library "$dll"
done

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all i686 checks passed"
