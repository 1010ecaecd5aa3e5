#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, nothing recovered) and runs each for SECONDS
# seconds on a scratch copy of its seed corpus, after its kept regressions.
# Prints per target the executions and executions per second; exits non-zero on
# any finding (crash, leak, sanitizer report, broken invariant, hang), naming
# the file that holds the input.
#   scripts/fuzz.sh SECONDS [TARGET...]             build, then run every target or those named
#   scripts/fuzz.sh --build-only                    build only
#   scripts/fuzz.sh --no-build SECONDS [TARGET...]  run what was built
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: scripts/fuzz.sh [--build-only | --no-build] SECONDS [TARGET...]" >&2; exit 2; }

build=1 run=1
case "${1:-}" in
  --build-only) run=0; shift ;;
  --no-build) build=0; shift ;;
esac
if ((run)); then
  [[ "${1:-}" =~ ^[0-9]+$ ]] || usage
  seconds=$1; shift
fi
targets=("$@")
src=tests/fuzz
out=build/fuzz

if ((build)); then
  probe=$(mktemp -d)
  trap 'rm -rf "$probe"' EXIT
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
  if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>"$probe/log"; then
    cat "$probe/log" >&2
    echo "fuzz: clang++ with libFuzzer is missing or broken: scripts/setup.sh installs clang and libclang-rt-dev" >&2
    exit 1
  fi
  [ -f "$out/build.ninja" ] || cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz >"$out.log" 2>&1 || { cat "$out.log"; echo "fuzz: build failed" >&2; exit 1; }
  echo "fuzz: targets built in $out"
fi
((run)) || exit 0

if ((${#targets[@]} == 0)); then
  for f in "$src"/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    targets+=("$n")
  done
fi

# Sanitizer reports end the run; their stacks name the line.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# libFuzzer stops once more than its limit has passed, counted in whole seconds.
limit=$((seconds > 1 ? seconds - 1 : 1))

findings=0
total=0
figures=$(mktemp)
for name in "${targets[@]}"; do
  bin=$out/${name}_fuzz
  if [ ! -f "$src/${name}_fuzz.cpp" ]; then
    known=$(cd "$src" && ls -- *_fuzz.cpp | sed 's/_fuzz\.cpp$//' | paste -sd ' ')
    echo "fuzz: no target $name (one of: $known)" >&2
    findings=1
    continue
  fi
  [ -x "$bin" ] || { echo "fuzz: $bin is not built (scripts/fuzz.sh --build-only)" >&2; findings=1; continue; }
  work=$out/work/$name
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/findings"
  # The repository's seeds stay as they are: new inputs go to the scratch copy.
  if [ -d "$src/corpus/$name" ]; then cp "$src/corpus/$name"/* "$work/corpus/" 2>/dev/null || true; fi
  seeds=$(find "$work/corpus" -type f | wc -l)
  dirs=("$work/corpus")
  [ -d "$src/regressions/$name" ] && dirs+=("$src/regressions/$name")
  options=(-max_total_time="$limit" -print_final_stats=1 -timeout=20 -rss_limit_mb=2048
           -artifact_prefix="$work/findings/")
  [ -f "$src/dict/$name.dict" ] && options+=(-dict="$src/dict/$name.dict")
  # Profiles are read up to 1 MiB: inputs must be able to grow deep and large
  # enough to reach what only such files reach (a nesting that takes the stack).
  case "$name" in profile_read|profile_layout) options+=(-max_len=262144) ;; esac
  status=0
  "$bin" "${options[@]}" "${dirs[@]}" >"$work/log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -1)
  corpus=$(find "$work/corpus" -type f | wc -l)
  if ((status == 0)); then
    printf '%-17s %11s execs %9s execs/s   corpus %4s -> %s\n' "$name" "${execs:-?}" "${rate:-?}" "$seeds" "$corpus"
    total=$((total + ${execs:-0}))
    echo "FIGURE fuzz_${name}_execs_per_s=${rate:-?} goal=- (${seconds} s run)" >>"$figures"
  else
    findings=1
    input=$(sed -n "s/.*Test unit written to \(.*\)$/\1/p" "$work/log" | tail -1)
    printf '%-17s FINDING (exit %s) after %s execs\n' "$name" "$status" "${execs:-?}"
    grep -E '^(invariant broken|==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$work/log" | head -5 | sed 's/^/    /'
    echo "    input: ${input:-none written; see $work/log}"
    echo "    log:   $work/log"
  fi
done
# The lines scripts/bench.sh gathers into its table.
cat "$figures"
rm -f "$figures"
echo "FIGURE fuzz_total_execs=$total goal=- (${#targets[@]} targets, ${seconds} s each)"
exit "$findings"
