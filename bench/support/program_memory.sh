# Sourced by the memory scripts of bench/: start one of the built programs in a private home,
# follow its peak memory, stop it. Bash; nothing here reaches beyond loopback.
#
#   pm_make_home                      -> PM_HOME (private HOME, XDG folders, runtime folder)
#   pm_make_program_folder BIN EDIT   -> PM_BIN: a copy of the program folder BIN whose
#                                        config/config.json was rewritten by the python code EDIT
#                                        (it gets the document as `c`)
#   pm_start NAME ARGS...             -> PM_PID: PM_BIN/NAME started offscreen in PM_HOME
#   pm_watch_start [CEILING_MIB]      samples the peak (VmHWM) of PM_PID every 20 ms; a program
#                                     that passes CEILING_MIB is stopped (the machine is shared)
#   pm_peak_mib                       the highest peak seen so far, in MiB
#   pm_alive                          whether PM_PID still runs
#   pm_stop                           SIGTERM, then SIGKILL after 10 s, of PM_PID only; stops the watch

pm_make_home() {
  PM_HOME=$(mktemp -d /tmp/pm-home.XXXXXX)
  mkdir -p "$PM_HOME/data" "$PM_HOME/config" "$PM_HOME/cache" "$PM_HOME/runtime" "$PM_HOME/Documents"
  chmod 700 "$PM_HOME/runtime"
}

pm_make_program_folder() {
  local bin=$1 edit=$2
  PM_BIN="$PM_HOME/bin"
  cp -a "$bin/." "$PM_BIN/"
  python3 - "$PM_BIN/config/config.json" "$edit" <<'EOF'
import json, sys
path, edit = sys.argv[1], sys.argv[2]
c = json.load(open(path))
exec(edit)
json.dump(c, open(path, "w"), indent=2)
EOF
}

pm_start() {
  local name=$1
  shift
  HOME="$PM_HOME" XDG_DATA_HOME="$PM_HOME/data" XDG_CONFIG_HOME="$PM_HOME/config" \
    XDG_CACHE_HOME="$PM_HOME/cache" XDG_RUNTIME_DIR="$PM_HOME/runtime" XDG_DOCUMENTS_DIR="$PM_HOME/Documents" \
    QT_QPA_PLATFORM=offscreen "$PM_BIN/$name" "$@" >"$PM_HOME/$name.out" 2>&1 &
  PM_PID=$!
}

pm_alive() {
  kill -0 "$PM_PID" 2>/dev/null
}

# The peak of a process restarted by its crash handler is that of the new image: the watch keeps
# the highest value it saw.
pm_watch_start() {
  local ceiling_kib=$(( ${1:-4096} * 1024 ))
  PM_PEAK_FILE="$PM_HOME/peak.kib"
  echo 0 >"$PM_PEAK_FILE"
  (
    peak=0
    while kill -0 "$PM_PID" 2>/dev/null; do
      hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$PM_PID/status" 2>/dev/null)
      if [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ]; then
        peak=$hwm
        echo "$peak" >"$PM_PEAK_FILE.tmp" && mv "$PM_PEAK_FILE.tmp" "$PM_PEAK_FILE"
      fi
      if [ "$peak" -gt "$ceiling_kib" ]; then
        echo "stopped: past $((ceiling_kib / 1024)) MiB" >>"$PM_HOME/ceiling"
        kill -KILL "$PM_PID" 2>/dev/null
        break
      fi
      sleep 0.02
    done
  ) &
  PM_WATCH_PID=$!
}

pm_peak_mib() {
  local hwm
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$PM_PID/status" 2>/dev/null)
  local seen
  seen=$(cat "$PM_PEAK_FILE" 2>/dev/null || echo 0)
  [ -n "$hwm" ] && [ "$hwm" -gt "$seen" ] && seen=$hwm
  echo $(( (seen + 512) / 1024 ))
}

pm_stop() {
  if pm_alive; then
    kill -TERM "$PM_PID" 2>/dev/null
    for _ in $(seq 100); do pm_alive || break; sleep 0.1; done
    pm_alive && kill -KILL "$PM_PID" 2>/dev/null
  fi
  wait "$PM_PID" 2>/dev/null || true
  if [ -n "${PM_WATCH_PID:-}" ]; then
    kill "$PM_WATCH_PID" 2>/dev/null || true
    wait "$PM_WATCH_PID" 2>/dev/null || true
    PM_WATCH_PID=""
  fi
}
