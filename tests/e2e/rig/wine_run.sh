#!/usr/bin/env bash
# Runs one Windows console program under the rig's wine (its prefix, running
# server and locale) and exits with the program's status. Fails, saying why,
# when wine, the rig or the program is missing: a check that cannot run must
# not pass.
#
# usage: wine_run.sh STATE_DIR EXE [ARG]...
set -euo pipefail

die() { echo "e2e rig: $*" >&2; exit 1; }

[[ $# -ge 2 ]] || { echo "usage: wine_run.sh STATE_DIR EXE [ARG]..." >&2; exit 1; }
ENV_FILE=$1/rig.env
EXE=$2
shift 2

command -v wine >/dev/null 2>&1 || die "wine not found; run scripts/setup.sh"
[[ -f $EXE ]] || die "$EXE is missing: build the windows preset first (cmake --build --preset windows)"
[[ -f $ENV_FILE ]] || die "the rig is not running (no $ENV_FILE): run this test through ctest, which starts it"

while IFS= read -r line; do
  [[ $line == [A-Za-z_]*=* ]] && export "$line"
done <"$ENV_FILE"
# Otherwise a server started here would write into this test's output and hold it open.
[[ -n ${WINESERVER_PID:-} && -d /proc/$WINESERVER_PID ]] \
  || die "the rig's wineserver (pid ${WINESERVER_PID:-none}) is gone; rerun through ctest"

exec wine "$EXE" "$@" </dev/null
