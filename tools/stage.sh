# Sourced by the set-up scripts: runs the commands of one stage, at the same
# time, each with its output in a log of its own, and shows how far they
# have come.
#
#   stage_job NAME LOG METER COMMAND...   starts one command of the stage
#   stage_wait LABEL                      shows the progress until all end
#   stage LABEL LOG METER COMMAND...      a stage of one command
#
# METER reads the progress from the log: "ninja" its "[n/N]" lines, "apt"
# apt's status lines (APT::Status-Fd=1), "time" nothing but the time. On a
# terminal one line is updated in place; otherwise a line is printed at each
# tenth of the way (every 10 seconds for "time") and once at the end. The
# stage fails when a command fails; STAGE_FAILED then lists their logs.

stage_clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# The progress in a log as "PERMILLE PHASE TEXT", or nothing yet. A new
# phase (apt downloads, then installs; ninja starts a build of another
# size) counts its tenths anew.
stage_meter_ninja() {
  tail -c 4096 "$1" 2>/dev/null | tr '\r' '\n' | grep -aoE '^\[[0-9]+/[0-9]+\]' | tail -n 1 | tr -d '[]' \
    | awk -F/ '$1 > 0 && $2 > 0 { printf "%d %d %d%% (%d/%d)\n", $1 * 1000 / $2, $2, $1 * 100 / $2, $1, $2 }'
}
stage_meter_apt() {
  tail -c 4096 "$1" 2>/dev/null | grep -aE '^(dl|pm)status:' | tail -n 1 \
    | awk -F: '{ printf "%d %s %s %d%%\n", $3 * 10, $1, ($1 == "dlstatus" ? "downloading" : "installing"), $3 }'
}
stage_meter_time() { :; }

STAGE_NAMES=() STAGE_LOGS=() STAGE_METERS=() STAGE_PIDS=()

stage_job() {
  local name=$1 log=$2 meter=$3
  shift 3
  : >"$log"
  "$@" >>"$log" 2>&1 </dev/null &
  STAGE_NAMES+=("$name") STAGE_LOGS+=("$log") STAGE_METERS+=("$meter") STAGE_PIDS+=($!)
}

stage_wait() {
  local label=$1 start=$SECONDS said=$SECONDS tty="" n=${#STAGE_PIDS[@]} i left rc now line tick
  local permille phase text who
  local -a shown phases finished
  [ -t 1 ] && tty=1
  STAGE_FAILED=()
  if [ "$n" -eq 1 ]; then
    echo "$label (log: ${STAGE_LOGS[0]})"
  else
    echo "$label"
    for ((i = 0; i < n; i++)); do echo "  ${STAGE_NAMES[i]} (log: ${STAGE_LOGS[i]})"; done
  fi
  for ((i = 0; i < n; i++)); do shown[i]=-1 phases[i]="" finished[i]=""; done
  left=$n
  while [ "$left" -gt 0 ]; do
    sleep 0.5
    now=$((SECONDS - start))
    line="" tick=""
    [ $((SECONDS - said)) -ge 10 ] && { tick=1; said=$SECONDS; }
    for ((i = 0; i < n; i++)); do
      [ -n "${finished[i]}" ] && continue
      who=${STAGE_NAMES[i]:+${STAGE_NAMES[i]}: }
      if ! kill -0 "${STAGE_PIDS[i]}" 2>/dev/null; then
        rc=0
        wait "${STAGE_PIDS[i]}" || rc=$?
        finished[i]=1
        left=$((left - 1))
        [ -n "$tty" ] && printf '\r\033[K'
        if [ "$rc" -eq 0 ]; then
          echo "  ${who}done in $(stage_clock "$now")"
        else
          echo "  ${who}failed after $(stage_clock "$now") (whole log: ${STAGE_LOGS[i]})"
          STAGE_FAILED+=("${STAGE_LOGS[i]}")
        fi
        continue
      fi
      permille="" phase="" text=""
      read -r permille phase text < <(stage_meter_"${STAGE_METERS[i]}" "${STAGE_LOGS[i]}") || true
      if [ -n "$tty" ]; then
        line+="${who}${text:-…}; "
      elif [ -n "$permille" ]; then
        [ "$phase" = "${phases[i]}" ] || { phases[i]=$phase; shown[i]=-1; }
        if [ $((permille / 100)) -gt "${shown[i]}" ]; then
          shown[i]=$((permille / 100))
          echo "  ${who}$text, $(stage_clock "$now")"
        fi
      elif [ -n "$tick" ]; then
        echo "  ${who}$(stage_clock "$now")"
      fi
    done
    if [ -n "$tty" ] && [ "$left" -gt 0 ]; then
      [ "$n" -eq 1 ] && [ "$line" = "…; " ] && line=""
      printf '\r\033[K  %s%s' "${line:+${line%; }, }" "$(stage_clock "$now")"
    fi
  done
  STAGE_NAMES=() STAGE_LOGS=() STAGE_METERS=() STAGE_PIDS=()
  [ "${#STAGE_FAILED[@]}" -eq 0 ]
}

stage() {
  local label=$1
  shift
  stage_job "" "$@"
  stage_wait "$label"
}
