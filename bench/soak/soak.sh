#!/usr/bin/env bash
# A simulated business day of the headless service (a benchmark, not a test): the service and a
# front-desk simulator run under one accelerated clock (faketime), the service is killed with
# SIGKILL at random moments and started again, and the day is checked at the end.
#
#   bench/soak/soak.sh [speed] [hours] [kills] [seed] [start]
#     speed  clock acceleration (default 120: one real second is two simulated minutes)
#     hours  simulated length of the day (default 16)
#     kills  SIGKILLs during the day (default 10)
#     seed   random seed of the front desk and the kill moments (default 1)
#     start  simulated start, "YYYY-mm-dd HH:MM" (default: tomorrow 10:00)
# Uses $BATHSRV_BINARY, else the service built in build/release if present, else build/dev. Work files stay in
# build/soak/<date-time>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
speed=${1:-120}
hours=${2:-16}
kills=${3:-10}
seed=${4:-1}
start=${5:-$(date -d tomorrow +%F) 10:00}

binary=${BATHSRV_BINARY:-$root/build/release/src/bathsrv}
[ -x "$binary" ] || binary=$root/build/dev/src/bathsrv
[ -x "$binary" ] || { echo "build bathsrv first (scripts/build.sh)" >&2; exit 2; }
work=$root/build/soak/$(date +%Y%m%d-%H%M%S)
mkdir -p "$work"

export TZ=${TZ:-Asia/Shanghai} LANG=C.UTF-8
# One clock for every process of the day: an offset from now, sped up; the processes started
# under the wrapper share its start, so the service's restarts continue the same day.
offset=$(( $(date -d "$start" +%s) - $(date +%s) ))
echo "soak: $binary, speed x$speed, $hours simulated hours, $kills kills, seed $seed; work files in $work"
faketime -f "+${offset} x${speed}" python3 "$root/bench/soak/soak_day.py" "$binary" "$work" "$hours" "$kills" "$seed" \
  | tee "$work/report.txt"
exit "${PIPESTATUS[0]}"
