#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (build/fuzz) and runs each one for the given
# number of seconds (default 60), starting from its stored corpus. Prints executions per second
# and coverage per target; any crash, hang or broken check stops that target, leaves the input
# in build/fuzz/artifacts/<target>/ and makes the script fail.
#
#   scripts/fuzz.sh [seconds] [target...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build="$root/build/fuzz"
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(discovery_request settings_file database_values tsql_dialect)
fi

# The machine is shared: one build at a time, two jobs at most.
lock=/tmp/bathsrv-build.lock
if [ ! -f "$build/CMakeCache.txt" ]; then
  flock "$lock" cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
flock "$lock" cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}" >/dev/null

export TZ=Asia/Shanghai LANG=C.UTF-8
# The settings target writes a scratch file per input; memory-backed when the system has it.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
status=0
printf '%-20s %10s %12s %8s %8s %8s %s\n' target seconds execs execs/s cov ft result
for t in "${targets[@]}"; do
  work="$build/corpus/$t"        # grows during runs; the stored corpus stays as it is
  artifacts="$build/artifacts/$t/"
  log="$build/$t.log"
  mkdir -p "$work" "$artifacts"
  set +e
  "$build/fuzz_$t" "$work" "$root/fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 -artifact_prefix="$artifacts" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  result=ok
  if [ "$rc" -ne 0 ]; then
    result="FAILED (exit $rc, see $log and $artifacts)"
    status=1
  fi
  printf '%-20s %10s %12s %8s %8s %8s %s\n' "$t" "$seconds" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit "$status"
