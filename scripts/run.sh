#!/usr/bin/env bash
# Runs the tool under wine against the simulated instrument (or a real one).
#   scripts/run.sh                     simulated instrument mapped as COM1
#   scripts/run.sh --port /dev/ttyUSB0 a real instrument behind a USB serial adapter
#   scripts/run.sh --english           the English build
#   scripts/run.sh --headless          never use $DISPLAY: private Xvfb, report and screenshot
#   scripts/run.sh --cli               the simulated instrument for mmsctl, also behind ser2net as a
#                                      device server on 127.0.0.1: prints commands to try
# With a display the window opens there and the script ends when it is closed.
# Without one it connects as a user would, prints what the window shows and
# saves a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

device=""
english=0
headless=0
cli=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --port) [[ $# -ge 2 ]] || { echo "run: --port needs a device, e.g. /dev/ttyUSB0" >&2; exit 2; }
            device=$2; shift 2 ;;
    --english) english=1; shift ;;
    --headless) headless=1; shift ;;
    --cli) cli=1; shift ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) echo "run: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
done

if [[ -n $device ]]; then
  [[ -e $device ]] || { echo "run: $device does not exist: is the adapter plugged in?" >&2; exit 1; }
  [[ -c $device ]] || { echo "run: $device is not a serial device" >&2; exit 1; }
  [[ -r $device && -w $device ]] || { echo "run: no read/write access to $device (join group dialout)" >&2; exit 1; }
fi

if ((cli)); then
  [[ -z $device ]] || { echo "run: --cli runs the simulated instrument; use mmsctl --port $device directly" >&2; exit 2; }
  echo "run: building"
  if [[ ! -f build/native/build.ninja ]]; then cmake --preset native >/dev/null; fi
  cmake --build --preset native --target mmsctl instrument-sim >/dev/null \
    || { echo "run: building failed" >&2; cmake --build --preset native --target mmsctl instrument-sim; exit 1; }
  state=${TMPDIR:-/tmp}/mms-cli-$(id -u)
  mkdir -p "$state"
  port=$state/ttyMMS
  # A ser2net left by a run that could not clean up (its pid file names it).
  if [[ -f $state/ser2net.pid ]]; then
    old=$(cat "$state/ser2net.pid" 2>/dev/null || true)
    if [[ $old =~ ^[0-9]+$ ]] && tr '\0' ' ' <"/proc/$old/cmdline" 2>/dev/null | grep -qF "$state/ser2net.yaml"; then
      kill "$old" 2>/dev/null || true
    fi
    rm -f "$state/ser2net.pid"
  fi
  "$root/build/native/instrument-sim" --link "$port" >"$state/instrument.log" 2>&1 &
  sim_pid=$!
  ser2net_pid=""
  trap 'kill "$sim_pid" 2>/dev/null || true; [[ -z $ser2net_pid ]] || kill "$ser2net_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 1 100); do grep -q '^instrument-sim:' "$state/instrument.log" 2>/dev/null && break; sleep 0.05; done
  grep -q '^instrument-sim:' "$state/instrument.log" \
    || { echo "run: the simulated instrument did not start:" >&2; cat "$state/instrument.log" >&2; exit 1; }
  ctl=$root/build/native/mmsctl

  # ser2net in front of the pseudo-terminal, as a device server stands in
  # front of a cable: one RFC 2217 and one raw TCP port, on 127.0.0.1 only.
  listening() {  # PORT: something listens there on 127.0.0.1 (asked of the kernel: a connection would take the line)
    awk -v want="$(printf ':%04X' "$1")" 'NR > 1 && $4 == "0A" && substr($2, length($2) - 4) == want { found = 1 }
      END { exit !found }' /proc/net/tcp
  }
  network=""
  if ! command -v ser2net >/dev/null; then
    network="ser2net is not installed (scripts/setup.sh installs it): no device server to try"
  elif ! read -r rfc2217_port socket_port < <(python3 -c 'import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))'); then
    network="no free TCP ports were found for ser2net"
  else
    cat >"$state/ser2net.yaml" <<EOF
connection: &rfc2217
  accepter: telnet(rfc2217),tcp,127.0.0.1,$rfc2217_port
  connector: serialdev,$port,9600n81,local
  options:
    kickolduser: false
connection: &raw
  accepter: tcp,127.0.0.1,$socket_port
  connector: serialdev,$port,9600n81,local
  options:
    kickolduser: false
EOF
    ser2net -n -d -c "$state/ser2net.yaml" -P "$state/ser2net.pid" >"$state/ser2net.log" 2>&1 &
    ser2net_pid=$!
    for _ in $(seq 1 200); do
      { listening "$rfc2217_port" && listening "$socket_port"; } && break
      kill -0 "$ser2net_pid" 2>/dev/null || break
      sleep 0.05
    done
    if ! { listening "$rfc2217_port" && listening "$socket_port"; }; then
      network="ser2net did not start; its log: $state/ser2net.log"
      kill "$ser2net_pid" 2>/dev/null || true
      ser2net_pid=""
    fi
  fi

  cat <<EOF
run: $(head -n 1 "$state/instrument.log")
run: the simulated instrument answers on $port in its setup state, as a unit
     whose setup terminal is shorted. Try, in another terminal:

  $ctl show --port $port
  $ctl show --port $port --json
  $ctl set --port $port COM4.baud=19200 timeout=1500
  $ctl save --port $port /tmp/unit.json
  $ctl apply --port $port /tmp/unit.json --dry-run
  $ctl apply --port $port /tmp/unit.json
  $ctl show --port $port --trace --lang zh
EOF
  if [[ -n $ser2net_pid ]]; then
    cat <<EOF

The same instrument behind ser2net, a device server on this computer
(configuration $state/ser2net.yaml, log $state/ser2net.log):

  $ctl show --port rfc2217://127.0.0.1:$rfc2217_port
  $ctl apply --port rfc2217://127.0.0.1:$rfc2217_port /tmp/unit.json --dry-run
  $ctl show --port socket://127.0.0.1:$socket_port --trace

The instrument has one line: one command at a time, whichever way it goes.
EOF
  else
    printf '\nrun: %s\n' "$network"
  fi
  cat <<EOF

What it received is logged in $state/instrument.log. Ctrl+C here stops it.
EOF
  wait "$sim_pid" || true
  exit 0
fi

preset=windows
title="多主一从设置软件"
if ((english)); then preset=windows-english; title="Multi-master/single-slave configuration software"; fi

build() {  # preset
  if [[ ! -f build/$1/build.ninja ]]; then cmake --preset "$1" >/dev/null; fi
  cmake --build --preset "$1" >/dev/null || { echo "run: building $1 failed" >&2; cmake --build --preset "$1"; exit 1; }
}
echo "run: building"
build "$preset"
[[ $preset == windows ]] || build windows   # the UI driver lives there
build native

exe=$root/build/$preset/MultiMasterSetup.exe
state=${TMPDIR:-/tmp}/mms-run-$(id -u)
mkdir -p "$state"
sim_pid=""
cleanup() {
  [[ -z $sim_pid ]] || kill "$sim_pid" 2>/dev/null || true
  bash "$root/tests/e2e/rig/stop.sh" "$state" >/dev/null 2>&1 || true
}
trap cleanup EXIT

if [[ -n $device ]]; then
  link=$device
  echo "run: mapping $device as COM1"
else
  link=$state/ttyCOM1
  "$root/build/native/instrument-sim" --link "$link" >"$state/instrument.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 1 100); do grep -q '^instrument-sim:' "$state/instrument.log" 2>/dev/null && break; sleep 0.05; done
  grep -q '^instrument-sim:' "$state/instrument.log" \
    || { echo "run: the simulated instrument did not start:" >&2; cat "$state/instrument.log" >&2; exit 1; }
  echo "run: $(head -n 1 "$state/instrument.log") (log: $state/instrument.log)"
fi

display_args=()
use_display=0
if ((!headless)) && [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then
  use_display=1
  display_args=(--display "$DISPLAY")
else
  ((headless)) || echo "run: no usable display; running under a private Xvfb"
  # A common desktop size: on 1366x768 the window opens below its design size,
  # where no font fits some of its labels.
  display_args=(--screen 1920x1080)
fi

bash "$root/tests/e2e/rig/start.sh" "$state" "${display_args[@]}" --port "COM1=$link" \
  --prefix-cache "$root/build/native/e2e-prefix" --driver "$root/build/windows/mms-driver.exe"

if ((use_display)); then
  set -a; source "$state/rig.env"; set +a
  echo "run: opening the window on $DISPLAY; close it to end"
  wine "$exe" || true
else
  shot=$state/window.png
  MMS_E2E_ENV=$state/rig.env "$root/build/native/mms-show" --exe "$exe" --title "$title" \
    --screenshot "$shot" --connect
fi
if [[ -n $sim_pid ]]; then
  echo "run: the simulated instrument received:"
  grep -E ' (rx|open|close)' "$state/instrument.log" | sed 's/^/  /' | tail -n 20 || echo "  nothing"
fi
