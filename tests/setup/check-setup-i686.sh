#!/bin/bash
# Static checks of the 32-bit installer, the product: PE32 for i386, a GUI
# program, imports from Windows alone, window texts, message boxes and the
# font through the wide calls, and its resources: the icon groups
# "MAINICON" then 101 (the shortcuts' icon indexes 0 and 1) and a manifest.
set -uo pipefail
EXE=${1:?setup.exe of the i686 build}
OBJDUMP=i686-w64-mingw32-objdump
SYSTEM_DLLS="kernel32.dll user32.dll gdi32.dll advapi32.dll ole32.dll oleaut32.dll shell32.dll msvcrt.dll comctl32.dll"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

[ -f "$EXE" ] || { echo "FAIL: $EXE missing"; exit 1; }
dump=$($OBJDUMP -p "$EXE")
if grep -q 'file format pei-i386' <<<"$dump" && grep -q 'architecture: i386' <<<"$($OBJDUMP -f "$EXE")"; then
  pass "PE32 for i386"
else
  fail "not PE32 for i386"
fi
if grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$dump"; then pass "GUI subsystem"; else fail "not a GUI program"; fi
bad=""
for dll in $(awk '/DLL Name:/ {print tolower($3)}' <<<"$dump"); do
  case " $SYSTEM_DLLS " in *" $dll "*) ;; *) bad="$bad $dll" ;; esac
done
if [ -z "$bad" ]; then pass "imports only Windows DLLs"; else fail "imports$bad"; fi
# Under any code page but 932 the ANSI forms would garble the Japanese texts.
imports=$(awk '/DLL Name:/ {in_dll = 1; next} in_dll && NF >= 3 && $2 ~ /^[0-9]+$/ {print $3}' <<<"$dump")
ansi=""
for fn in CreateWindowExA SetWindowTextA MessageBoxA CreateFontIndirectA CreateFontA DefWindowProcA; do
  grep -qx "$fn" <<<"$imports" && ansi="$ansi $fn"
done
wide=""
for fn in CreateWindowExW SetWindowTextW MessageBoxW CreateFontIndirectW; do
  grep -qx "$fn" <<<"$imports" || wide="$wide $fn"
done
if [ -z "$ansi$wide" ]; then
  pass "texts and font through the wide calls"
else
  fail "ANSI text calls:${ansi:- none}; wide ones missing:${wide:- none}"
fi

resources=$(python3 - "$EXE" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
pe = struct.unpack_from('<I', data, 0x3C)[0]
sections, optsize = struct.unpack_from('<H', data, pe + 6)[0], struct.unpack_from('<H', data, pe + 20)[0]
opt = pe + 24
rsrc_rva = struct.unpack_from('<I', data, opt + 96 + 2 * 8)[0]  # data directory 2: resources
base = None
for i in range(sections):
    s = opt + optsize + 40 * i
    size, rva, raw_size, raw = struct.unpack_from('<IIII', data, s + 8)
    if rva <= rsrc_rva < rva + max(size, raw_size):
        base = raw + rsrc_rva - rva
if base is None:
    sys.exit(0)

def entries(offset):
    named, ids = struct.unpack_from('<HH', data, base + offset + 12)
    for i in range(named + ids):
        name, target = struct.unpack_from('<II', data, base + offset + 16 + 8 * i)
        if name & 0x80000000:
            n = base + (name & 0x7FFFFFFF)
            length = struct.unpack_from('<H', data, n)[0]
            label = data[n + 2:n + 2 + 2 * length].decode('utf-16-le')
        else:
            label = '#%d' % name
        yield label, target & 0x7FFFFFFF

for kind, sub in entries(0):
    print(kind + ':' + ','.join(label for label, _ in entries(sub)))
PY
)
groups=$(awk -F: '$1 == "#14" {print $2}' <<<"$resources")
if [ "$groups" = "MAINICON,#101" ]; then pass "icon groups MAINICON, 101"; else fail "icon groups are '$groups', expected MAINICON,#101"; fi
if grep -q '^#24:#1$' <<<"$resources"; then pass "manifest"; else fail "no manifest resource 1"; fi

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all setup.exe checks passed"
