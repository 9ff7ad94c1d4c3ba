#!/bin/bash
# The DLLs a user copies, of every target given: no debug sections and no
# symbol table, with the symbols kept in the .debug file the DLL links to.
# usage: check-stripped.sh ARCH BIN-DIR [ARCH BIN-DIR ...]
set -u
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

while [ $# -ge 2 ]; do
  arch=$1 bin=$2
  shift 2
  OBJDUMP=$arch-w64-mingw32-objdump
  OBJCOPY=$arch-w64-mingw32-objcopy
  for dll in QUIMBREL.DLL QUIMBRELD.DLL; do
    f=$bin/$dll
    name="$arch $dll"
    before=$failures
    if [ ! -f "$f" ]; then fail "$name missing in $bin"; continue; fi
    sections=$($OBJDUMP -h "$f" | awk '$1 ~ /^[0-9]+$/ {print $2}')
    debug=$(echo "$sections" | grep -E '^\.z?debug' | tr '\n' ' ')
    [ -z "$debug" ] || fail "$name carries debug sections: $debug"
    $OBJDUMP -f "$f" | grep -q 'HAS_SYMS' && fail "$name carries a symbol table"
    # The link section is the file name, NUL-padded, and a checksum.
    rm -f "$scratch/link"
    $OBJCOPY --dump-section .gnu_debuglink="$scratch/link" "$f" "$scratch/copy" 2>/dev/null
    link=$( { tr '\0' '\n' <"$scratch/link"; } 2>/dev/null | head -n 1)
    if [ "$link" != "$dll.debug" ]; then
      fail "$name links to '$link', not $dll.debug"
    elif ! $OBJDUMP -h "$bin/$link" | grep -q ' \.debug_info '; then
      fail "$name: $link holds no debug information"
    fi
    [ "$failures" -ne "$before" ] || echo "ok: $name"
  done
done

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all shipped DLLs stripped"
