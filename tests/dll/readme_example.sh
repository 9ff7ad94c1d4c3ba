#!/bin/bash
# The README's client example as a user meets it: its first cpp block saved
# as example.cpp and its first sh block (the compile, link and run lines of
# both targets) run as they stand, from a directory laid out like a clone
# after ./tools/demo. A compiler warning fails the test too.
# usage: readme_example.sh README SOURCE-DIR I686-BUILD X86_64-BUILD WORK-DIR
set -euo pipefail
README=$1 SRC=$2 I686=$3 X64=$4 WORK=$5

rm -rf "$WORK"
mkdir -p "$WORK/build"
ln -s "$SRC/dll" "$WORK/dll"
ln -s "$SRC/samples" "$WORK/samples"
ln -s "$I686" "$WORK/build/i686"
ln -s "$X64" "$WORK/build/x86_64"

block() { awk -v open='```'"$1" '$0 == open {on = 1; next} on && $0 == "```" {exit} on' "$README"; }
block cpp >"$WORK/example.cpp"
block sh >"$WORK/client.sh"
for f in example.cpp client.sh; do
  [ -s "$WORK/$f" ] || { echo "README has no block for $f"; exit 1; }
done

cd "$WORK"
bash -ex client.sh 2>&1 | tee client.log
if grep -q 'warning:' client.log; then
  echo "the README's lines compile with warnings"
  exit 1
fi
