#!/usr/bin/env bash
# The built package under a real systemd: a Debian tree (scripts/systemd-tree.sh, made once per
# machine) booted as a container with systemd-nspawn on a throw-away overlay, the package
# installed in it, and the service and its task runner checked as systemd runs them: ready
# through notify, the status text, the watchdog, `bathsrv status`, the runner started by the
# service through polkit, the restart after kill -9, the runner stopped with the service (again
# and again, against a race with systemd's own stop), a disabled or masked runner left alone,
# and purge. Needs root; skipped (77) otherwise.
#
#   tests/packaging/systemd_check.sh DEB_DIR [LOOPS]     (LOOPS: stop rounds, default 20)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/package_test_lib.sh"
if [ "$(id -u)" -ne 0 ]; then echo "SKIP: booting a container needs root"; exit 77; fi
for tool in systemd-nspawn mmdebstrap nsenter; do
  command -v "$tool" >/dev/null || { echo "$tool missing (scripts/setup.sh test installs it)" >&2; exit 1; }
done
deb=$(built_deb "$1") || exit 1
loops=${2:-20}
started_at=$SECONDS
elapsed() { echo "$((SECONDS - started_at)) s"; }

# ---- the container ------------------------------------------------------------------------

# The package's dependencies, first of each alternative: they are in the tree, so the package
# installs without a network.
needs=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -E 's/\|.*//; s/\([^)]*\)//g; s/:any//; s/[[:space:]]//g' | grep -v '^$')
group "tree"
tree=$("$root/scripts/systemd-tree.sh" $needs) || { failed "scripts/systemd-tree.sh"; finish; exit 1; }
pass "tree $tree ($(elapsed))"

work=$(mktemp -d /tmp/bathsrv-systemd.XXXXXX)
name=bathsrv-check-$$
nspawn_pid=
leader=
cgroups=()
cleanup() {
  if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
    kill -TERM "$nspawn_pid" 2>/dev/null
    for _ in $(seq 1 150); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$nspawn_pid" 2>/dev/null
    wait "$nspawn_pid" 2>/dev/null
  fi
  mountpoint -q "$work/root" && umount "$work/root"
  local c
  for c in "${cgroups[@]}"; do [ -d "$c" ] && find "$c" -depth -type d -exec rmdir {} \; 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/upper" "$work/scratch" "$work/root"
mount -t overlay overlay -o "lowerdir=$tree,upperdir=$work/upper,workdir=$work/scratch" "$work/root" \
  || { failed "overlay over the tree"; finish; exit 1; }
cp "$deb" "$work/root/root/bathsrv.deb"

# Without systemd on this machine nspawn gets no cgroup of its own, and a container left over in
# the same one breaks the next: each boot moves into fresh folders of its own.
if [ ! -d /run/systemd/system ]; then
  while read -r mount; do
    mkdir -p "$mount/$name" && cgroups+=("$mount/$name")
  done < <(sed -nE 's/^([^ ]+ ){4}([^ ]+) .* - (cgroup2 [^ ]+ .*|cgroup [^ ]+ .*name=systemd.*)$/\2/p' /proc/self/mountinfo)
fi
# A network of its own: the service's discovery port and the container's loopback are private.
(
  for c in "${cgroups[@]}"; do echo "$BASHPID" >"$c/cgroup.procs"; done
  exec systemd-nspawn --quiet --boot --directory="$work/root" --machine="$name" --register=no --keep-unit \
    --private-network
) >"$work/console.log" 2>&1 </dev/null &
nspawn_pid=$!

wait_for() {  # wait_for SECONDS COMMAND...: true as soon as COMMAND is
  local seconds=$1; shift
  local i
  for ((i = 0; i < seconds * 5; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.2
  done
  return 1
}
# The container's PID 1 as the host sees it: nspawn's first child is a short-lived helper that
# forks the container's init and exits, so take the child that is PID 1 of its own namespace.
find_leader() {
  local c
  leader=
  for c in $(pgrep -P "$nspawn_pid"); do
    if grep -qE '^NSpid:.*[[:space:]]1$' "/proc/$c/status" 2>/dev/null; then leader=$c; return 0; fi
  done
  return 1
}
inside() { nsenter -t "$leader" -a -r -w env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
prop() { inside systemctl show -p "$2" --value "$1"; }  # prop UNIT PROPERTY
is() { test "$(prop "$1" "$2")" = "$3"; }               # is UNIT PROPERTY VALUE
not() { ! "$@"; }
off() { local s; s=$(prop "$1" ActiveState); [ "$s" = inactive ] || [ "$s" = failed ]; }  # off UNIT
# The service's log lines of one run of its unit, as the journal has them.
run_log() { inside journalctl --no-pager -q -o cat "_SYSTEMD_INVOCATION_ID=$1"; }
run_says() { run_log "$1" | grep -qF -- "$2"; }
show_log() { run_log "$1" | sed 's/^/   | /'; }

group "boot"
# Booted once start-up is over: "degraded" counts too (a unit of the bare tree that failed on a
# loaded machine says nothing of the package, which is installed only afterwards).
booted() { local s; find_leader || return 1; s=$(inside systemctl is-system-running --wait); [ "$s" = running ] || [ "$s" = degraded ]; }
if ! wait_for 150 booted; then
  failed "the container booted"; tail -n 30 "$work/console.log"; inside systemctl --failed --no-pager; finish; exit 1
fi
pass "systemd $(inside systemctl show -p Version --value) is PID 1 of the container: $(inside systemctl is-system-running) ($(elapsed))"

# ---- install --------------------------------------------------------------------------------

group "install"
if inside dpkg -i /root/bathsrv.deb >"$work/install.log" 2>&1; then pass "dpkg -i $(basename "$deb")"; else
  failed "dpkg -i"; cat "$work/install.log"; finish; exit 1
fi
rm -f "$work/root/root/bathsrv.deb"
check "bathsrv.service started by the package, ready (Type=notify)" wait_for 30 is bathsrv.service ActiveState active
check "TolvaneTaskSvr.service started with it" wait_for 30 is TolvaneTaskSvr.service ActiveState active
check "the unit stops the service alone first (KillMode=mixed)" is bathsrv.service KillMode mixed
check "the runner is part of the service (PartOf=bathsrv.service)" \
  sh -c "test \"\$1\" = bathsrv.service" _ "$(prop TolvaneTaskSvr.service PartOf)"

# The embedded database with the demonstration data, then a fresh start on it.
printf '[SETTING]\ndriver=sqlite\ndatabase=zy_sos.db\n' >"$work/root/etc/bathsrv/system.ini"
check "init-db --demo as bathsrv" inside runuser -u bathsrv -- bathsrv --app-dir /var/lib/bathsrv init-db --demo
inside systemctl restart bathsrv.service
check "restarted on the embedded database" is bathsrv.service ActiveState active
since=$SECONDS
main=$(prop bathsrv.service MainPID)
restarts=$(prop bathsrv.service NRestarts)

# ---- one run of the service, watched for longer than its watchdog interval ------------------

group "ready, status, bathsrv status"
check "Type=notify, NotifyAccess=main" sh -c 'test "$1 $2" = "notify main"' _ \
  "$(prop bathsrv.service Type)" "$(prop bathsrv.service NotifyAccess)"
status_completed='^connected since [0-9-]{10} [0-9:]{8}; last billing pass [0-9-]{10} [0-9:]{8} completed: [0-9]+ bills, [0-9]+ segments, [0-9]+ lines written$'
status_text() { prop bathsrv.service StatusText | grep -qE "$status_completed"; }
check "status text after the first billing pass: connected since ...; last billing pass ... completed: ..." \
  wait_for 60 status_text
echo "   StatusText=$(prop bathsrv.service StatusText)"
inside bathsrv status >"$work/status.txt" 2>&1
rc=$?
sed 's/^/   | /' "$work/status.txt"
check "bathsrv status (root, through /run/bathsrv) exit 0" test "$rc" -eq 0
check "bathsrv status: connected" grep -qE '^Database connection: +connected since ' "$work/status.txt"
check "bathsrv status: the database" grep -qE '^Database: +zy_sos\.db ' "$work/status.txt"
check "bathsrv status: the task runner running" \
  grep -qxE 'Task service: +\[TolvaneTaskSvr\] 定时任务运行中\.\.\.' "$work/status.txt"
inside bathsrv status --json >"$work/status.json" 2>&1
check "bathsrv status --json: running" grep -qF '"running": true' "$work/status.json"
check "bathsrv status --json: connected" grep -qF '"connected": true' "$work/status.json"

group "watchdog (WatchdogSec=$(prop bathsrv.service WatchdogUSec))"
watchdog_us=$(prop bathsrv.service WatchdogUSec)
case "$watchdog_us" in *min) watchdog_s=$(( ${watchdog_us%min} * 60 )) ;; *s) watchdog_s=${watchdog_us%s} ;; *) watchdog_s=60 ;; esac
check "the unit has a watchdog" test "$watchdog_s" -gt 0
wait_s=$((watchdog_s + 15 - (SECONDS - since)))
[ "$wait_s" -gt 0 ] && sleep "$wait_s"
echo "   watched $((SECONDS - since)) s"
check "still the same process after more than one interval (pid $main)" is bathsrv.service MainPID "$main"
check "no restart" is bathsrv.service NRestarts "$restarts"
inside journalctl --no-pager -q -u bathsrv.service >"$work/journal.txt"
check "the journal has no watchdog timeout" not grep -qi watchdog "$work/journal.txt"
pinged() {  # the last ping is later than half an interval after the start
  local start last
  start=$(prop bathsrv.service ExecMainStartTimestampMonotonic)
  last=$(prop bathsrv.service WatchdogTimestampMonotonic)
  [ "$last" -gt $((start + watchdog_s * 1000000 / 2)) ]
}
check "watchdog pings arrive (WatchdogTimestamp moves on)" pinged

# ---- kill -9: restarted, and it starts the stopped runner through polkit ------------------

group "restart after kill -9: the runner follows"
inside systemctl stop TolvaneTaskSvr.service
check "runner stopped by hand" is TolvaneTaskSvr.service ActiveState inactive
inside systemctl kill --signal=KILL --kill-who=main bathsrv.service
restarted() { is bathsrv.service ActiveState active && not is bathsrv.service MainPID "$main" && is bathsrv.service NRestarts $((restarts + 1)); }
check "killed with SIGKILL and started again by Restart=on-failure" wait_for 40 restarted
check "the runner started with it" wait_for 20 is TolvaneTaskSvr.service ActiveState active

group "an enabled runner that is stopped: started by the service (as bathsrv, through polkit)"
inside systemctl stop bathsrv.service TolvaneTaskSvr.service
# Started alone, the service is what finds the runner stopped; systemd does not pull it in.
inside systemctl start --job-mode=ignore-dependencies bathsrv.service
run=$(prop bathsrv.service InvocationID)
check "the service started the runner: its polkit rule let user bathsrv do it" \
  wait_for 20 run_says "$run" "[TolvaneTaskSvr] 定时任务服务启动成功"
check "the runner runs" wait_for 20 is TolvaneTaskSvr.service ActiveState active
show_log "$run"

group "stopped while waiting to be restarted: the runner stops too"
inside systemctl kill --signal=KILL --kill-who=main bathsrv.service
check "waiting to be restarted" wait_for 10 is bathsrv.service SubState auto-restart
inside systemctl stop bathsrv.service
check "service inactive" is bathsrv.service ActiveState inactive
check "runner stopped (no service process was left to stop it)" wait_for 20 off TolvaneTaskSvr.service

# ---- the race: start, kill -9, restart, stop, again and again ------------------------------

group "start, kill -9, restart, stop: $loops rounds, the runner stopped every time"
stopped_rounds=0
loop_started=$SECONDS
# Starts this close together would trip systemd's start rate limit (5 in 10 s), which is no
# part of what is checked: each round begins with a clean count.
for ((round = 1; round <= loops; round++)); do
  problem=
  inside systemctl reset-failed bathsrv.service TolvaneTaskSvr.service
  inside systemctl start bathsrv.service || problem="start failed"
  [ -z "$problem" ] && ! wait_for 20 is TolvaneTaskSvr.service ActiveState active && problem="runner did not start"
  inside systemctl kill --signal=KILL --kill-who=main bathsrv.service
  [ -z "$problem" ] && ! wait_for 10 is bathsrv.service SubState auto-restart && problem="not killed"
  inside systemctl reset-failed bathsrv.service
  inside systemctl restart bathsrv.service || problem=${problem:-"restart failed"}
  [ -z "$problem" ] && ! wait_for 20 is TolvaneTaskSvr.service ActiveState active && problem="runner not running after the restart"
  # The restarted service finds the runner running and leaves it; its stop must stop it.
  round_run=$(prop bathsrv.service InvocationID)
  wait_for 10 run_says "$round_run" "[TolvaneTaskSvr] 定时任务运行中..."
  inside systemctl stop bathsrv.service
  if [ -z "$problem" ]; then
    if ! wait_for 20 off TolvaneTaskSvr.service; then problem="runner still $(prop TolvaneTaskSvr.service ActiveState)"
    elif ! run_says "$round_run" "[TolvaneTaskSvr] 定时任务服务已停止"; then problem="the service's stop request failed"
    elif run_says "$round_run" "停止定时任务服务失败"; then problem="a failed stop was logged"
    fi
  fi
  if [ -z "$problem" ]; then
    stopped_rounds=$((stopped_rounds + 1))
  else
    failed "round $round: $problem"
    show_log "$round_run"
  fi
done
echo "   $stopped_rounds of $loops rounds with the runner stopped and the stop logged truthfully ($((SECONDS - loop_started)) s)"
check "the runner stopped with the service in every round" test "$stopped_rounds" -eq "$loops"
echo "   the last round's service log:"
show_log "$round_run"

# ---- a runner the administrator switched off -------------------------------------------------

group "a disabled or masked runner is left alone"
for how in disable mask; do
  word=${how}d; [ "$how" = mask ] && word=masked
  if [ "$how" = disable ]; then inside systemctl disable --now TolvaneTaskSvr.service 2>/dev/null
  else inside systemctl mask TolvaneTaskSvr.service 2>/dev/null; fi
  inside systemctl reset-failed bathsrv.service TolvaneTaskSvr.service 2>/dev/null
  inside systemctl start bathsrv.service
  off_run=$(prop bathsrv.service InvocationID)
  line="[TolvaneTaskSvr] 定时任务服务已被管理员停用（$word），不由本程序启动"
  check "$how: the service says once why: $line" wait_for 20 run_says "$off_run" "$line"
  check "$how: said once" test "$(run_log "$off_run" | grep -cF "$line")" -eq 1
  inside bathsrv status >"$work/status-off.txt" 2>&1
  check "$how: bathsrv status shows it $word" \
    grep -qxF "Task service:               [TolvaneTaskSvr] 定时任务停止 ($word: not started by this service)" "$work/status-off.txt"
  grep '^Task service' "$work/status-off.txt" | sed 's/^/   | /'
  check "$how: no start attempted" not run_says "$off_run" "定时任务服务启动"
  check "$how: the runner stays off ($(prop TolvaneTaskSvr.service ActiveState))" off TolvaneTaskSvr.service
  inside systemctl stop bathsrv.service
  if [ "$how" = disable ]; then inside systemctl enable TolvaneTaskSvr.service 2>/dev/null
  else inside systemctl unmask TolvaneTaskSvr.service 2>/dev/null; fi
done
check "enabled again: UnitFileState enabled" is TolvaneTaskSvr.service UnitFileState enabled

# ---- purge ------------------------------------------------------------------------------------

group "purge"
inside systemctl start bathsrv.service
if inside dpkg --purge bathsrv >"$work/purge.log" 2>&1; then pass "dpkg --purge bathsrv"; else failed "dpkg --purge"; cat "$work/purge.log"; fi
check "no unit left loaded" test -z "$(inside systemctl list-units --all --plain --no-legend 'bathsrv*' 'TolvaneTaskSvr*')"
check "no process of user bathsrv" test -z "$(inside sh -c 'for p in /proc/[0-9]*; do stat -c %U "$p" 2>/dev/null; done | grep -x bathsrv')"
check "no file of user bathsrv" test -z "$(inside find / -xdev -user bathsrv -not -path '/proc/*' 2>/dev/null)"
# Everything the container wrote lies in the overlay's upper folder: nothing named after the
# package may be left there.
left=$(cd "$work/upper" && find . \( -iname '*bathsrv*' -o -iname '*tolvane*' -o -iname '*TolvTaskSvr*' \) | sort)
check "nothing named after the package left in the container" test -z "$left"
[ -z "$left" ] || printf '   left: %s\n' $left

echo
echo "container check: $(elapsed)"
finish
