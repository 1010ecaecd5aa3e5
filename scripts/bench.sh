#!/usr/bin/env bash
# Builds and runs every benchmark, then prints one table of their key figures
# (each benchmark's FIGURE lines) with the goal and the command that reproduces
# each. Figures only: a figure that misses its goal never fails it, a broken
# build does.
#   scripts/bench.sh [runs (9)] [cycles (300)] [rounds (100)] [--only NAME[,NAME...]]
# runs: start-up runs; cycles: the window's soak; rounds: mmsctl's soak.
# NAME: mmsctl, station, network, history, telnet, mmsctl-soak, startup, handshake, cycles, fuzz, release (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

only=
positional=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --only) [[ $# -ge 2 ]] || { echo "bench.sh: --only needs a list" >&2; exit 2; }; only=,$2,; shift 2 ;;
    --only=*) only=,${1#--only=},; shift ;;
    -h|--help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) positional+=("$1"); shift ;;
  esac
done
runs=${positional[0]:-9}
cycles=${positional[1]:-300}
rounds=${positional[2]:-100}
fuzz_seconds=10
wanted() { [[ -z $only || $only == *,$1,* ]]; }

for preset in windows native; do
  [[ -f build/$preset/build.ninja ]] || cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done

table=$(mktemp)
log=$(mktemp)
state=$root/build/native/bench-rig  # per build dir, so that worktrees do not share a rig
rig_up=0
cleanup() {
  ((rig_up)) && bash "$root/tests/e2e/rig/stop.sh" "$state" >/dev/null 2>&1
  rm -f "$table" "$log"
}
trap cleanup EXIT

row() {  # figure value verdict goal command
  printf '%s\t%s\t%s\t%s\t%s\n' "$@" >>"$table"
}

# FIGURE name=value [verdict=met|missed] goal=text: one row each; false when there are none.
figures() {  # command
  local line name value verdict goal found=1
  while IFS= read -r line; do
    line=${line#FIGURE }
    name=${line%%=*}
    line=${line#*=}
    value=${line%% *}
    line=${line#"$value"}
    verdict=-
    [[ $line =~ ^\ verdict=([a-z]+) ]] && verdict=${BASH_REMATCH[1]}
    goal=-
    [[ $line == *" goal="* ]] && goal=${line#* goal=}
    row "$name" "$value" "$verdict" "$goal" "$1"
    found=0
  done < <(grep '^FIGURE ' "$log" || true)
  return $found
}

# Runs a benchmark, its output shown as it comes and kept in $log for its figures.
status=0
run() {  # title command...
  local title=$1 start=$SECONDS
  shift
  echo "== $title"
  status=0
  "$@" 2>&1 | tee "$log" || status=${PIPESTATUS[0]}
  echo "   ($((SECONDS - start)) s, exit $status)"
}
none() {  # figure command
  row "$1" "n/a (exit $status, no figures)" - - "$2"
}

load() { cut -d' ' -f1-3 /proc/loadavg; }
load_start=$(load)
started=$SECONDS

if wanted mmsctl; then
  # Native, against simulated instruments on pseudo-terminals: no rig needed.
  command="build/native/bench/bench_mmsctl 5 50"
  run "mmsctl: show, apply to eight and to thirty-two, start-up" env MMSCTL="$root/build/native/mmsctl" $command
  figures "$command" || none mmsctl "$command"
fi
if wanted station; then
  command="build/native/bench/bench_station 10 5"
  run "mmsctl station: cue to result against apply, eight ports through five units each" \
    env MMSCTL="$root/build/native/mmsctl" $command
  figures "$command" || none station "$command"
fi
if wanted network; then
  # Through ser2net on loopback in front of simulated instruments.
  command="build/native/bench/bench_network 9"
  run "mmsctl through a device server: show by rfc2217:// and socket:// against a local port, apply to thirty-two" \
    env MMSCTL="$root/build/native/mmsctl" $command
  figures "$command" || none network "$command"
fi
if wanted history; then
  command="build/native/bench/bench_history 10000"
  run "history of writes: appending 10000 records" $command
  figures "$command" || none history "$command"
  command="build/native/bench/bench_history_list 200 10"
  run "history of writes: mmsctl history --last 20 of a 200 MB history" env MMSCTL="$root/build/native/mmsctl" $command
  figures "$command" || none history-list "$command"
fi
if wanted telnet; then
  command="build/native/bench/bench_telnet 1024"
  run "rfc2217's Telnet layer: plain data, doubled 0xFF, a negotiation flood (1024 MB each)" $command
  figures "$command" || none telnet "$command"
fi
if wanted mmsctl-soak; then
  command="build/native/bench/bench_mmsctl_soak $rounds"
  run "mmsctl soak: apply to eight, $rounds rounds" env MMSCTL="$root/build/native/mmsctl" $command
  figures "$command" || none mmsctl-soak "$command"
fi

rig_benches=(startup handshake cycles)
need_rig=0
for b in "${rig_benches[@]}"; do wanted "$b" && need_rig=1; done
if ((need_rig)); then
  bash tests/e2e/rig/stop.sh "$state" >/dev/null 2>&1 || true  # one left by an interrupted run
  if bash tests/e2e/rig/start.sh "$state" --prefix-cache "$root/build/native/e2e-prefix" \
    --driver "$root/build/windows/mms-driver.exe" >"$log" 2>&1; then
    rig_up=1
  else
    cat "$log" >&2
    for b in "${rig_benches[@]}"; do
      wanted "$b" && row "$b" "n/a (the rig did not start)" - - "scripts/bench.sh --only $b"
    done
  fi
fi
on_rig() {  # bench command...
  env MMS_E2E_ENV="$state/rig.env" MMS_APP_EXE="$root/build/windows/MultiMasterSetup.exe" "$@"
}

if ((rig_up)) && wanted startup; then
  command="scripts/bench.sh --only startup $runs"
  run "start-up" on_rig build/native/bench/bench_startup "$runs"
  figures "$command" || none start-up "$command"
fi
if ((rig_up)) && wanted handshake; then
  command="scripts/bench.sh --only handshake"
  run "connect, reply latency, idle" on_rig build/native/bench/bench_handshake 5
  figures "$command" || none handshake "$command"
fi
if ((rig_up)) && wanted cycles; then
  command="scripts/bench.sh --only cycles $runs $cycles"
  run "window soak: connect, read, write, disconnect, $cycles cycles" on_rig build/native/bench/bench_cycles "$cycles"
  figures "$command" || none window-soak "$command"
fi
if ((rig_up)); then
  bash tests/e2e/rig/stop.sh "$state" >/dev/null 2>&1 || true
  rig_up=0
fi

if wanted fuzz; then
  command="scripts/fuzz.sh $fuzz_seconds"
  run "fuzzing, $fuzz_seconds s" bash scripts/fuzz.sh "$fuzz_seconds"
  figures "$command" || none fuzzing "$command"
fi

if wanted release; then
  command="scripts/release.sh --check"
  run "release, twice from two clones, compared" scripts/release.sh --check
  figures "$command" || none release "$command"
fi

echo
echo "== benchmark table ($((SECONDS - started)) s; load average $load_start at start, $(load) at end," \
  "$(nproc) cores: figures are noisy when the machine is shared)"
awk -F'\t' '
  { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
  END {
    split("figure value verdict goal command", head, " ")
    for (i = 1; i <= 5; i++) if (length(head[i]) > w[i]) w[i] = length(head[i])
    for (i = 1; i <= 5; i++) printf (i < 5 ? "%-" w[i] "s  " : "%s\n"), head[i]
    for (i = 1; i <= 5; i++) { s = ""; for (j = 0; j < w[i]; j++) s = s "-"; printf "%s%s", s, i < 5 ? "  " : "\n" }
    for (r = 1; r <= NR; r++)
      for (i = 1; i <= 5; i++) printf (i < 5 ? "%-" w[i] "s  " : "%s\n"), cell[r, i]
  }' "$table"
