#!/bin/bash
# Static check of the 32-bit MMX kernels, which the tests cannot run: every
# function that uses an MMX register executes emms after its last MMX
# instruction on the way to each of its returns (read in the order of the
# code, which the walks' simple shape keeps exact enough).
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: $0 object-file..."; exit 2; }
status=0
for OBJ in "$@"; do
  i686-w64-mingw32-objdump -d --no-show-raw-insn -C "$OBJ" | awk -v obj="$(basename "$(dirname "$OBJ")")" '
  /^[0-9a-f]+ <.*>:$/ { name = $0; mmx = 0; pending = 0; next }
  /%mm[0-7]/ { mmx = 1; pending = 1 }
  /\temms/ { pending = 0 }
  /\tret/ { if (pending) { print "FAIL: returns with the MMX state full: " name; bad = 1 } }
  END { if (!bad) print "ok: " obj ": every MMX function empties the state before it returns"; exit bad }' || status=1
done
exit $status
