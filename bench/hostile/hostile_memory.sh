#!/usr/bin/env bash
# Peak memory (VmHWM) of the release programs under hostile loopback peers, and whether they still
# work afterwards:
#   - VrkMonitor's production server: 8 connections at once, twice, each posting a body just under
#     2 MiB of {"orderid":"x","a":[[],[],...]}; then a signed /produce must still be answered;
#   - the same server: 16 senders of a 2.1 MB request head; then the signed /produce again;
#   - the QR-login poll of `VrkMonitor cloudprint` and of qvrdriver_qt: a 16 MiB and a 32 MiB valid
#     JSON reply {"code":201,...,"data":[[],...]}; then a normal confirmed login must be taken.
# Each row starts its program afresh in a private home. A program past the ceiling (default
# 4096 MiB, the machine is shared) is stopped and shown as such.
#
#   bench/hostile/hostile_memory.sh [BIN_FOLDER]     (default build/release/bin; scripts/run builds it)
#
# Environment: HOSTILE_PORT_BASE (default 21000: ports BASE..BASE+99 are used), HOSTILE_SUBNET
# (default 127.0.31.16/28, the discovery range), HOSTILE_LIMIT_MIB (300), HOSTILE_CEILING_MIB (4096),
# HOSTILE_KEEP (set: keep the private homes, with the programs' output and logs).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$(cd "${1:-$root/build/release/bin}" && pwd) || exit 2
. "$root/bench/support/program_memory.sh"

base=${HOSTILE_PORT_BASE:-21000}
subnet=${HOSTILE_SUBNET:-127.0.31.16/28}
limit=${HOSTILE_LIMIT_MIB:-300}
ceiling=${HOSTILE_CEILING_MIB:-4096}
service_port=$((base + 80))
produce_port=$((base + 78))
key="bench-produce-key"
peers="$here/hostile_peers.py"

for program in VrkMonitor qvrdriver_qt; do
  [ -x "$bin/$program" ] || { echo "no $bin/$program: build the release tree first (scripts/run)" >&2; exit 2; }
done

# Every address the programs use points at this machine: the fake service, and ports of this
# range where nothing listens.
config_edit="
url = 'http://127.0.0.1:$service_port'
c.update({'https_server': url, 'log_server': url, 'ws_url': 'ws://127.0.0.1:$((base + 82))/wss',
          'upload_service_url': 'http://127.0.0.1:$((base + 90))', 'oss_endpoint': 'http://127.0.0.1:$((base + 83))',
          'discovery_subnet': '$subnet', 'box_http_port': $((base + 81)), 'raw_port': $((base + 91)),
          'raw_port_alt': $((base + 92)), 'discovery_port': $((base + 93)), 'produce_listen': '127.0.0.1',
          'produce_port': $produce_port, 'produce_sign_key': '$key', 'device_list': []})
"

service_pid=""
homes=()
cleanup() {
  [ -n "${PM_PID:-}" ] && pm_stop
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null
    wait "$service_pid" 2>/dev/null
  fi
  [ -n "${HOSTILE_KEEP:-}" ] || for h in "${homes[@]}"; do rm -rf "$h"; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

python3 "$peers" serve --port "$service_port" >"/tmp/hostile-service.$$.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do grep -q ready "/tmp/hostile-service.$$.log" 2>/dev/null && break; sleep 0.1; done
rm -f "/tmp/hostile-service.$$.log"

events() { curl -s --max-time 5 "http://127.0.0.1:$service_port/bench/events"; }
event() { events | python3 -c "import json,sys; print(json.load(sys.stdin).get('$1', 0))" 2>/dev/null || echo 0; }
phase() { curl -s --max-time 5 "http://127.0.0.1:$service_port/bench/phase?set=$1" >/dev/null; }
# wait_for SECONDS COMMAND...: true once the command succeeds.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    pm_alive || return 1
    sleep 0.1
  done
  return 1
}
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
at_least() { [ "$(event "$1")" -ge "$2" ]; }

rows=()
row() { rows+=("$(printf '%-28s %-44s %9s %8s  %s' "$1" "$2" "$3" "$4" "$5")"); }
verdict() { [ "$1" -le "$limit" ] 2>/dev/null && echo yes || echo NO; }
peak_text() {
  if [ -s "$PM_HOME/ceiling" ]; then echo ">$ceiling"; else pm_peak_mib; fi
}

start() {
  pm_make_home
  homes+=("$PM_HOME")
  # The production server runs when the settings turn production printing on.
  local settings="$PM_HOME/data/VrkTech/VrkMonitor/config"
  mkdir -p -m 700 "$PM_HOME/data/VrkTech" "$PM_HOME/data/VrkTech/VrkMonitor" "$settings"
  echo '{"produce_print":1}' >"$settings/setting_data.json"
  chmod 600 "$settings/setting_data.json"
  pm_make_program_folder "$bin" "$config_edit"
  pm_start "$@"
  pm_watch_start "$ceiling"
}

signed_produce_works() {
  pm_alive && wait_for 30 port_open "$produce_port" &&
    python3 "$peers" produce-signed --port "$produce_port" --key "$key" >/dev/null
}

produce_attack() {
  local what=$1
  shift
  start VrkMonitor
  if ! wait_for 60 port_open "$produce_port"; then
    row "VrkMonitor" "$what" "-" "-" "did not start: $(tail -c 200 "$PM_HOME/VrkMonitor.out" | tr '\n' ' ')"
    pm_stop
    return
  fi
  local before
  before=$(pm_peak_mib)
  echo "VrkMonitor, $what (peak before: $before MiB)"
  python3 "$peers" "$@" --port "$produce_port"
  sleep 2
  local peak works=no
  peak=$(peak_text)
  signed_produce_works && works=yes
  row "VrkMonitor" "$what" "$peak" "$(verdict "$peak")" "signed /produce answered: $works"
  pm_stop
}

# The poll answered with one hostile reply per size; the peak is read once the next poll shows
# that the program is done with the reply. Then a confirmed login must end the polls.
login_attack() {
  local label=$1
  shift
  phase pending
  local scans polls
  scans=$(event scan)
  start "$@"
  if ! wait_for 60 at_least scan $((scans + 1)) || ! wait_for 30 at_least polls $(( $(event polls) + 1 )); then
    row "$label" "QR-login poll" "-" "-" "did not start polling: $(tail -c 200 "$PM_HOME/$1.out" | tr '\n' ' ')"
    pm_stop
    return
  fi
  echo "$label, QR-login poll (peak before: $(pm_peak_mib) MiB)"
  local size peak
  for size in 16 32; do
    polls=$(event polls)
    phase "$size"
    # Under load a build of the document can take minutes before the fix.
    wait_for 600 at_least polls $((polls + 2))
    peak=$(peak_text)
    row "$label" "one ${size} MiB valid JSON reply to the poll" "$peak" "$(verdict "$peak")" \
      "still polling: $(pm_alive && echo yes || echo no)"
  done
  local confirmed works=no
  confirmed=$(event confirmed)
  phase confirm
  if wait_for 30 at_least confirmed $((confirmed + 1)); then
    phase pending
    polls=$(event polls)
    sleep 4
    # A taken login ends the polls.
    pm_alive && [ "$(event polls)" -le "$polls" ] && works=yes
  fi
  phase pending
  row "$label" "then a normal confirmed login" "$(peak_text)" "" "login taken: $works"
  pm_stop
}

echo "Peak memory (VmHWM, MiB) under hostile loopback peers; limit $limit MiB; programs from $bin"
produce_attack "/produce ~2 MiB bodies, 8 connections x2" produce-flood --size $((2 * 1024 * 1024 - 4096)) --connections 8 --rounds 2
produce_attack "2.1 MB request heads, 16 senders" head-flood --size 2100000 --connections 16 --rounds 1
login_attack "VrkMonitor cloudprint" VrkMonitor cloudprint
login_attack "qvrdriver_qt" qvrdriver_qt

echo
printf '%-28s %-44s %9s %8s  %s\n' "program" "attack" "peak MiB" "<=$limit" "works afterwards"
for r in "${rows[@]}"; do echo "$r"; done
