#!/usr/bin/env bash
# Peak memory of the release qvrdriver_qt while a push server on loopback attacks it, and whether
# the program still works afterwards. Each attack runs for a while, then the server behaves:
# the program must log in again, take a push, and answer a later start.
#   pings       pings as fast as the socket takes them, never reading the pongs
#   pings-read  the same, reading the pongs
#   burst       40 MiB of pings in one write to each connection, nothing read meanwhile
#   handshake   an upgrade reply whose head never ends
# Peak = VmHWM of /proc/PID/status; the limit is 300 MiB. A run is stopped early (and fails)
# when the program passes 1 GiB, so a build without the bounds cannot take the machine down.
#
# usage: bench/push_flood_memory.sh [ATTACK_SECONDS [ATTACK...]]   (default 20, every attack)
# env:   DRIVER_BIN   folder with qvrdriver_qt and libqvrui_qt.so (default: build/release/bin,
#                     built here like scripts/run does)
#        SERVER_TREE  build tree for push-flood-server (default: build/test, as scripts/test)
#        PUSH_PORT    loopback port of the attacking server (default 23040; the next three serve
#                     the other URLs)
#        DISCOVERY_SUBNET  printer discovery subnet of the run (default 127.0.33.16/28)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-20}
attacks=${*:2}
attacks=${attacks:-pings pings-read burst handshake}
port=${PUSH_PORT:-23040}
limit_kib=$((300 * 1024))
abort_kib=$((1024 * 1024))

if [ -z "${DRIVER_BIN:-}" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRK_TESTS=OFF -DVRK_BENCH=OFF >/dev/null
  cmake --build build/release --target qvrdriver_qt >/dev/null
  DRIVER_BIN=$root/build/release/bin
fi
server_tree=${SERVER_TREE:-build/test}
if [ ! -f "$server_tree/build.ninja" ]; then
  cmake -S . -B "$server_tree" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVRK_SANITIZE=address -DVRK_BENCH=ON >/dev/null
fi
cmake --build "$server_tree" --target push-flood-server >/dev/null
flooder=$(find "$server_tree" -name push-flood-server -type f -perm -u+x | head -n 1)

work=$(mktemp -d)
server_pid=""
driver_pid=""
cleanup() {
  for pid in $driver_pid $server_pid; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A program folder of its own, so the program reads this run's config.json; nothing listens on
# the service port, so every API call fails at once on loopback.
prog=$work/prog
mkdir -p "$prog/config"
cp "$DRIVER_BIN/qvrdriver_qt" "$DRIVER_BIN/libqvrui_qt.so" "$prog/"
[ -d "$DRIVER_BIN/ui_res" ] && cp -r "$DRIVER_BIN/ui_res" "$prog/"
key=bench-push-key
cat >"$prog/config/config.json" <<JSON
{
  "https_server": "http://127.0.0.1:$((port + 1))",
  "log_server": "http://127.0.0.1:$((port + 1))",
  "ws_url": "ws://127.0.0.1:$port/wss",
  "ws_sign_key": "$key",
  "upload_service_url": "http://127.0.0.1:$((port + 2))",
  "oss_endpoint": "http://127.0.0.1:$((port + 3))",
  "discovery_subnet": "${DISCOVERY_SUBNET:-127.0.33.16/28}",
  "device_list": []
}
JSON

field_kib() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$2/status" 2>/dev/null || echo 0; }

failed=0
for attack in $attacks; do
  home=$work/home-$attack
  mkdir -p "$home"/{data,config,cache,runtime,docs}
  chmod 700 "$home/runtime"
  export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
         XDG_RUNTIME_DIR=$home/runtime XDG_DOCUMENTS_DIR=$home/docs QT_QPA_PLATFORM=offscreen
  out=$work/server-$attack.log
  "$flooder" "$port" "$key" "$attack" "$seconds" >"$out" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do grep -q '^ready' "$out" && break; sleep 0.1; done

  QVRDRIVER_LOGIN="bench-tok;77;bench" "$prog/qvrdriver_qt" token= >"$work/driver-$attack.out" 2>&1 &
  driver_pid=$!
  peak=0
  verdict=""
  # Attack, then up to 60 s for the channel to come back and take the push.
  for _ in $(seq $(( (seconds + 60) * 5 ))); do
    if ! kill -0 "$driver_pid" 2>/dev/null; then verdict="the program ended"; break; fi
    peak=$(field_kib VmHWM "$driver_pid")
    if [ "${peak:-0}" -gt "$abort_kib" ]; then verdict="stopped above 1 GiB"; break; fi
    grep -q '^pushed to 1 ' "$out" && grep -rqs 'bench-doc-1' "$home/data" && break
    sleep 0.2
  done
  if [ -z "$verdict" ]; then
    if ! grep -q '^pushed to 1 ' "$out"; then
      verdict="the channel did not come back"
    elif ! grep -rqs 'bench-doc-1' "$home/data"; then
      verdict="the push did not reach the program"
    else
      later=$("$prog/qvrdriver_qt" 2>&1 || true)
      case $later in
        *"already running for bench"*) verdict="works afterwards" ;;
        *) verdict="no answer to a later start: $later" ;;
      esac
    fi
  fi
  peak=$(field_kib VmHWM "$driver_pid")
  peak=${peak:-0}
  printf '%-10s peak %4d MiB (limit 300)  %s\n' "$attack" $((peak / 1024)) "$verdict"
  sed 's/^/           server: /' "$out" | head -n 4
  # What the program owed each time it dropped the server.
  grep -rhos 'ws server .*connection dropped' "$home" | head -n 3 | sed 's/^/           program: /' || true
  if [ "$verdict" != "works afterwards" ] || [ "$peak" -ge "$limit_kib" ]; then failed=1; fi
  for pid in $driver_pid $server_pid; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  driver_pid=""
  server_pid=""
done
exit $failed
