#!/usr/bin/env bash
# Builds and runs the benchmarks under a private rig; prints figures, never fails a test run.
#   scripts/bench.sh [runs] [cycles]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-9}
cycles=${2:-100}
for preset in windows native; do
  [[ -f build/$preset/build.ninja ]] || cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done
echo "== mmsctl"
# Native, against simulated instruments on pseudo-terminals: no rig needed, so before it starts.
MMSCTL=$root/build/native/mmsctl build/native/bench/bench_mmsctl 5 50 || echo "bench_mmsctl: exit $?"
state=${TMPDIR:-/tmp}/mms-bench-$(id -u)
trap 'bash "$root/tests/e2e/rig/stop.sh" "$state" >/dev/null 2>&1 || true' EXIT
bash tests/e2e/rig/start.sh "$state" --prefix-cache "$root/build/native/e2e-prefix" \
  --driver "$root/build/windows/mms-driver.exe" >/dev/null
echo "== startup"
MMS_E2E_ENV=$state/rig.env MMS_APP_EXE=$root/build/windows/MultiMasterSetup.exe \
  MMS_PLAIN_EXE=$root/build/windows/bench/startup-plain.exe MMS_BARE_EXE=$root/build/windows/bench/startup-bare.exe \
  build/native/bench/bench_startup "$runs"
echo "== handshake"
MMS_E2E_ENV=$state/rig.env MMS_APP_EXE=$root/build/windows/MultiMasterSetup.exe \
  build/native/bench/bench_handshake 5
echo "== cycles (connect, read, write, disconnect)"
MMS_E2E_ENV=$state/rig.env MMS_APP_EXE=$root/build/windows/MultiMasterSetup.exe \
  build/native/bench/bench_cycles "$cycles"
