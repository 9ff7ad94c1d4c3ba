#!/bin/bash
# Runs a program that imports QUIMBREL.DLL through wine-run with and without
# the DLL beside it: the missing DLL must be named on standard error, while
# the program's own output and exit status pass unchanged, a status of 53
# from the program itself included.
# usage: wine-run.sh WINE-RUN PROGRAM DLL WORK-DIR
set -uo pipefail
WINE_RUN=$1 PROGRAM=$2 DLL=$3 WORK=$4
NAME=$(basename "$PROGRAM")
rm -rf "$WORK"
mkdir -p "$WORK/alone" "$WORK/with-dll"
cp "$PROGRAM" "$WORK/alone/"
cp "$PROGRAM" "$DLL" "$WORK/with-dll/"
WINPATH="Z:$(printf '%s' "$WORK/alone/$NAME" | tr / '\\')"

failures=0
# directory, WINEDEBUG, argument, status, standard output, standard error
# (or, after "~", a text it contains)
check() {
  local out err status same
  out=$(cd "$WORK/$1" && WINEDEBUG=$2 "$WINE_RUN" "./$NAME" $3 2>"$WORK/stderr")
  status=$?
  err=$(tr -d '\r' <"$WORK/stderr")
  out=$(printf '%s' "$out" | tr -d '\r')
  if [[ $6 == "~"* ]]; then [[ $err == *"${6#\~}"* ]]; else [ "$err" = "$6" ]; fi && same=1 || same=""
  if [ "$status" != "$4" ] || [ "$out" != "$5" ] || [ -z "$same" ]; then
    echo "FAILED: in $1 with WINEDEBUG='$2' and argument '$3'"
    echo "  status $status, expected $4"
    echo "  standard output: [$out], expected [$5]"
    echo "  standard error: [$err], expected [$6]"
    failures=$((failures + 1))
  else
    echo "ok: in $1 with WINEDEBUG='$2' and argument '$3': status $status"
  fi
}

MISSING="wine-run: $WINPATH needs QUIMBREL.DLL, which was not found beside it, in the system directory or on PATH"
OWN="a line on standard error"
check alone -all "" 53 "" "$MISSING"
check alone "" "" 53 "" "$MISSING"
check with-dll -all "" 0 "version 100" "$OWN"
check with-dll -all 53 53 "version 100" "$OWN"
check with-dll -all 7 7 "version 100" "$OWN"
# A WINEDEBUG of the caller's own reaches Wine as it is, unfiltered.
check alone "err+module" "" 53 "" "~err:module:import_dll Library QUIMBREL.DLL (which is needed by"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
