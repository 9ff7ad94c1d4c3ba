# Sourced by the set-up scripts: runs one stage with its output in a log of
# its own and shows how far it has come.
#
#   stage LABEL LOG METER COMMAND...
#
# METER reads the progress from the log: "ninja" its "[n/N]" lines, "apt"
# apt's status lines (APT::Status-Fd=1), "time" nothing but the time. On a
# terminal one line is updated in place; otherwise a line is printed at each
# tenth of the way (or every 30 seconds for "time") and once at the end.
# The command's status is the stage's.

stage_clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# The progress in the log as "PERMILLE TEXT", or nothing yet.
stage_meter_ninja() {
  tail -c 4096 "$1" 2>/dev/null | tr '\r' '\n' | grep -aoE '^\[[0-9]+/[0-9]+\]' | tail -n 1 \
    | tr -d '[]' | awk -F/ '$1 > 0 && $2 > 0 { printf "%d %d%% (%d/%d)\n", $1 * 1000 / $2, $1 * 100 / $2, $1, $2 }'
}
stage_meter_apt() {
  tail -c 4096 "$1" 2>/dev/null | grep -aE '^(dl|pm)status:' | tail -n 1 \
    | awk -F: '{ printf "%d %s %d%%\n", $3 * 10, ($1 == "dlstatus" ? "downloading" : "installing"), $3 }'
}
stage_meter_time() { :; }

stage() {
  local label=$1 log=$2 meter=$3
  shift 3
  local start=$SECONDS tty="" shown=-1 phase="" said=$SECONDS rc=0 permille text now
  [ -t 1 ] && tty=1
  echo "$label (log: $log)"
  : >"$log"
  "$@" >>"$log" 2>&1 </dev/null &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.5
    now=$((SECONDS - start))
    read -r permille text < <(stage_meter_"$meter" "$log") || true
    if [ -n "$tty" ]; then
      printf '\r\033[K  %s%s' "${text:+$text, }" "$(stage_clock $now)"
    elif [ -n "${permille:-}" ]; then
      # A new phase (apt downloads, then installs) counts its tenths anew.
      [ "${text%% *}" = "$phase" ] || { phase=${text%% *}; shown=-1; }
      if [ $((permille / 100)) -gt "$shown" ]; then
        shown=$((permille / 100))
        echo "  $text, $(stage_clock $now)"
      fi
    elif [ $((SECONDS - said)) -ge 30 ]; then
      said=$SECONDS
      echo "  $(stage_clock $now)"
    fi
  done
  wait "$pid" || rc=$?
  [ -n "$tty" ] && printf '\r\033[K'
  if [ "$rc" -eq 0 ]; then
    echo "  done in $(stage_clock $((SECONDS - start)))"
  else
    echo "  failed after $(stage_clock $((SECONDS - start))) (whole log: $log)"
  fi
  return "$rc"
}
