#!/usr/bin/env bash
# Runs the whole test suite while other processes keep every core busy, several
# times in a row: what passes on an idle machine must pass on a loaded one.
# Prints each run's summary line and ends with one line per run; exits non-zero
# if any run failed.
#   scripts/load-test.sh [RUNS (3)] [HOGS (cores)] [-- test.sh arguments]
set -uo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
hogs=${2:-$(nproc)}
shift $(($# < 2 ? $# : 2))
[[ ${1:-} == -- ]] && shift
command -v stress-ng >/dev/null || { echo "load-test: stress-ng is missing (scripts/setup.sh installs it)" >&2; exit 1; }

# Built once before the load, so that every run under load tests rather than compiles.
bash scripts/test.sh -N >/dev/null || { echo "load-test: the build failed" >&2; exit 1; }

logs=build/load-test
mkdir -p "$logs"
stress-ng --cpu "$hogs" --timeout 0 --quiet &
hog=$!
trap 'kill "$hog" 2>/dev/null; wait "$hog" 2>/dev/null' EXIT

results=() failed=0
for ((i = 1; i <= runs; i++)); do
  start=$SECONDS
  echo "== run $i of $runs under $hogs busy processes (load $(cut -d' ' -f1-3 /proc/loadavg))"
  bash scripts/test.sh "$@" 2>&1 | tee "$logs/run$i.log" | grep -E '^(== |.*tests passed|.*\*\*\*Failed|.*\(Failed\)|.*\(Timeout\))' || true
  status=${PIPESTATUS[0]}
  ((status == 0)) || failed=1
  results+=("run $i: exit $status, $((SECONDS - start)) s, $(grep -E 'tests passed' "$logs/run$i.log" | tail -1)")
done
printf '%s\n' "${results[@]}"
echo "logs: $logs/run*.log"
exit "$failed"
