#!/usr/bin/env bash
# Builds the Debian package of bathsrv with Debian's own tooling, or checks a built one on this
# machine.
#
#   scripts/package.sh [--out DIR]            install the build dependencies, build the .deb in
#                                             DIR (default build/deb) and print its path
#                                             (DEB_BUILD_OPTIONS default: parallel=2 nocheck)
#   scripts/package.sh --check [DEB]          (root) install the package, run the service the way
#                                             its unit does as user bathsrv, ask it how it is,
#                                             stop it, upgrade, remove, purge, and check what
#                                             each step leaves behind
#
# The build copies the tree into DIR/bathsrv-<version>/ (dpkg-buildpackage writes its results
# beside the source folder) and reuses ccache when it is installed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
mode=build
out="$root/build/deb"
deb=
while [ "$#" -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift 2 ;;
    --check) mode=check; shift; if [ "$#" -gt 0 ] && [ "${1#--}" = "$1" ]; then deb=$1; shift; fi ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) echo "package.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
apt_get() {
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 "$@"
}

version() { dpkg-parsechangelog -l "$root/debian/changelog" -S Version; }

build() {
  # Debian's packaging tools first, then whatever debian/control asks for.
  local tools=(dpkg-dev debhelper devscripts lintian fakeroot ccache)
  local missing=()
  for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    apt_get update
    apt_get install -y --no-install-recommends "${missing[@]}"
  fi

  local ver src
  ver=$(version)
  src="$out/bathsrv-$ver"
  rm -rf "$src"
  mkdir -p "$src"
  # The files of the tree as git knows them (tracked and new, not ignored), else all but builds.
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard \
      | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
      | tar --null -T - -cf -) | tar -xf - -C "$src"
  else
    (cd "$root" && tar --exclude=./build --exclude=./run -cf - .) | tar -xf - -C "$src"
  fi

  if ! (cd "$src" && dpkg-checkbuilddeps >/dev/null 2>&1); then
    apt_get update
    apt_get build-dep -y --no-install-recommends "$src"
  fi

  rm -f "$out"/bathsrv_*.deb "$out"/bathsrv-dbgsym_*.deb "$out"/bathsrv_*.buildinfo "$out"/bathsrv_*.changes
  (cd "$src" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=2 nocheck}" dpkg-buildpackage -us -uc -b >"$out/build.log" 2>&1) || {
    tail -n 60 "$out/build.log" >&2
    echo "package.sh: dpkg-buildpackage failed; whole log: $out/build.log" >&2
    exit 1
  }
  ls "$out"/bathsrv_"$ver"_*.deb
}

# ---------------------------------------------------------------------------------------------

step() { printf '\n== %s\n' "$*"; }
ok() { printf '   ok: %s\n' "$*"; }
fail() { printf '   FAILED: %s\n' "$*" >&2; failures=$((failures + 1)); }
expect() {  # expect DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
mode_of() { stat -c '%a %U:%G' "$1" 2>/dev/null; }

unit_dir=/lib/systemd/system
service_pid=
notify_pid=
work=

cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then kill -KILL "$service_pid" 2>/dev/null || true; fi
  if [ -n "$notify_pid" ] && kill -0 "$notify_pid" 2>/dev/null; then kill "$notify_pid" 2>/dev/null || true; fi
  if dpkg-query -W -f='${Status}' bathsrv 2>/dev/null | grep -qv "not-installed"; then
    apt_get purge -y bathsrv >/dev/null 2>&1 || true
  fi
  [ -n "$work" ] && rm -rf "$work"
}

# Starts what UNIT_FILE's ExecStart= names as its User=/Group=, in its WorkingDirectory= with its
# Environment=, without new privileges, as systemd would; output to OUT, NOTIFY_SOCKET and
# WATCHDOG_USEC (from WatchdogSec=) when a socket is given. The pid lands in started_pid.
started_pid=
start_as_unit() {  # start_as_unit UNIT_FILE OUT [NOTIFY_SOCKET]
  local unit=$1 out=$2 socket=${3:-}
  local exec_start user group dir env watchdog
  exec_start=$(unit_value "$unit" ExecStart)
  user=$(unit_value "$unit" User)
  group=$(unit_value "$unit" Group)
  dir=$(unit_value "$unit" WorkingDirectory)
  env=$(sed -n "s/^Environment=//p" "$unit" | tr '\n' ' ')
  local runtime
  runtime=$(unit_value "$unit" RuntimeDirectory)
  [ -n "$runtime" ] && install -d -o "$user" -g "$group" -m 0755 "/run/$runtime"
  watchdog=$(unit_value "$unit" WatchdogSec)
  echo "   $(basename "$unit"): ExecStart=$exec_start (User=$user Group=$group WorkingDirectory=$dir${watchdog:+ WatchdogSec=$watchdog})"
  local -a argv extra=()
  read -r -a argv <<<"$exec_start"
  if [ -n "$socket" ]; then
    extra+=(NOTIFY_SOCKET="$socket")
    [ -n "$watchdog" ] && extra+=(WATCHDOG_USEC=$(( ${watchdog%s} * 1000000 )))
  fi
  (cd "$dir" && exec setpriv --reuid="$user" --regid="$group" --init-groups --no-new-privs \
      env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin $env "${extra[@]}" "${argv[@]}") >"$out" 2>&1 &
  started_pid=$!
}

task_log_says() { iconv -f GBK -t UTF-8 "$2" 2>/dev/null | grep -q "$1"; }
# Files the service made as root would be out of its reach after a restart.
no_root_files() {
  local found
  found=$(find /var/lib/bathsrv -user root ! -path /var/lib/bathsrv/system.ini)
  [ -z "$found" ] || printf '   root owns: %s\n' $found
  [ -z "$found" ]
}
runs_as() { test "$(ps -o user= -p "$1" 2>/dev/null | tr -d ' ')" = "$2"; }

# The unit's value of KEY (first line).
unit_value() { sed -n "s/^$2=//p" "$1" | head -n 1; }

# Listens on a datagram socket as systemd's notification socket does and writes
# "<pid> <message>" per datagram to $1 (pid from the sender's credentials).
start_notify_listener() {
  python3 - "$1" "$2" <<'PY' &
import os, socket, struct, sys
path, log = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(path)
os.chmod(path, 0o666)
s.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
s.settimeout(300)
with open(log, "a", buffering=1) as out:
    while True:
        try:
            data, anc, _, _ = s.recvmsg(4096, socket.CMSG_SPACE(12))
        except socket.timeout:
            break
        pid = 0
        for level, kind, value in anc:
            if level == socket.SOL_SOCKET and kind == socket.SCM_CREDENTIALS:
                pid = struct.unpack("iII", value[:12])[0]
        for line in data.decode("utf-8", "replace").splitlines():
            out.write(f"{pid} {line}\n")
PY
  notify_pid=$!
}

# Sends "<name>|connect" to the discovery port and prints the answer (empty after 3 s).
ask_discovery() {
  python3 - "$1" <<'PY'
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(3)
s.sendto(b"package-check|connect", ("127.0.0.1", int(sys.argv[1])))
try:
    print(s.recvfrom(2048)[0].decode("gbk", "replace"))
except socket.timeout:
    print("")
PY
}

free_udp_port() {
  python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() {  # wait_for SECONDS COMMAND...
  local seconds=$1; shift
  local i
  for ((i = 0; i < seconds * 5; i++)); do
    if "$@"; then return 0; fi
    sleep 0.2
  done
  return 1
}

# What purge must leave nothing of.
leftovers() {
  local p
  for p in /etc/bathsrv /var/lib/bathsrv /usr/bin/bathsrv /usr/bin/TolvTaskSvr /usr/libexec/bathsrv \
           "$unit_dir/bathsrv.service" "$unit_dir/TolvaneTaskSvr.service" \
           /etc/systemd/system/multi-user.target.wants/bathsrv.service \
           /etc/systemd/system/bathsrv.service.wants \
           /usr/lib/sysusers.d/bathsrv.conf /usr/lib/tmpfiles.d/bathsrv.conf \
           /usr/share/polkit-1/rules.d/bathsrv.rules /usr/share/applications/bathsrv.desktop \
           /usr/share/icons/hicolor/scalable/apps/bathsrv.svg /var/lib/systemd/deb-systemd-helper-enabled/bathsrv.service.dsh-also \
           /var/lib/systemd/deb-systemd-helper-enabled/TolvaneTaskSvr.service.dsh-also; do
    if [ -e "$p" ] || [ -L "$p" ]; then echo "$p"; fi
  done
  if id bathsrv >/dev/null 2>&1; then
    find /etc /var /usr /run /tmp -xdev -user bathsrv 2>/dev/null | grep -v '^/proc' || true
  fi
}

# The package's polkit rule, asked through a polkitd of our own on a private system bus.
check_polkit_rule() {
  step "polkit: user bathsrv may start, stop and restart TolvaneTaskSvr.service and nothing else"
  local polkitd=/usr/lib/polkit-1/polkitd
  if [ ! -x "$polkitd" ] || ! command -v dbus-daemon >/dev/null || ! command -v pkcheck >/dev/null; then
    echo "   note: polkitd, dbus-daemon or pkcheck missing; the rule was not asked"
    return
  fi
  cat >"$work/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/> <allow own="*"/> <allow send_destination="*"/> <allow receive_sender="*"/>
  </policy>
</busconfig>
BUS
  local bus_pid polkit_pid bathsrv_pid nobody_pid
  bus_pid=$(dbus-daemon --config-file="$work/bus.conf" --fork --print-pid)
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus"
  "$polkitd" --no-debug >"$work/polkitd.log" 2>&1 &
  polkit_pid=$!
  runuser -u bathsrv -- sleep 300 >/dev/null 2>&1 &
  bathsrv_pid=$!
  runuser -u nobody -- sleep 300 >/dev/null 2>&1 &
  nobody_pid=$!
  sleep 1
  # runuser waits for its command: the subjects are the sleeping children.
  local bathsrv_subject nobody_subject
  bathsrv_subject=$(pgrep -P "$bathsrv_pid" -n sleep || echo "$bathsrv_pid")
  nobody_subject=$(pgrep -P "$nobody_pid" -n sleep || echo "$nobody_pid")
  asks() {  # asks PID UNIT VERB
    local i
    for i in 1 2 3 4 5 6 7 8 9 10; do  # polkitd needs a moment to take its name on the bus
      pkcheck --action-id org.freedesktop.systemd1.manage-units --process "$1" \
        --detail unit "$2" --detail verb "$3" >/dev/null 2>&1
      case $? in 0) return 0 ;; 1|2|3) return 1 ;; esac
      sleep 0.5
    done
    return 1
  }
  refused() { ! asks "$@"; }
  expect "bathsrv may start TolvaneTaskSvr.service" asks "$bathsrv_subject" TolvaneTaskSvr.service start
  expect "bathsrv may stop TolvaneTaskSvr.service" asks "$bathsrv_subject" TolvaneTaskSvr.service stop
  expect "bathsrv may restart TolvaneTaskSvr.service" asks "$bathsrv_subject" TolvaneTaskSvr.service restart
  expect "bathsrv may not enable TolvaneTaskSvr.service" refused "$bathsrv_subject" TolvaneTaskSvr.service enable
  expect "bathsrv may not start another unit" refused "$bathsrv_subject" ssh.service start
  expect "another user may not start TolvaneTaskSvr.service" refused "$nobody_subject" TolvaneTaskSvr.service start
  kill "$bathsrv_subject" "$nobody_subject" "$bathsrv_pid" "$nobody_pid" "$polkit_pid" "$bus_pid" 2>/dev/null || true
  { wait "$bathsrv_pid" "$nobody_pid" "$polkit_pid"; } 2>/dev/null || true
  unset DBUS_SYSTEM_BUS_ADDRESS
}

check() {
  if [ "$(id -u)" -ne 0 ]; then echo "package.sh --check installs a package: run it as root" >&2; exit 2; fi
  if [ -z "$deb" ]; then
    deb=$(ls -t "$out"/bathsrv_*.deb 2>/dev/null | head -n 1 || true)
  fi
  if [ -z "$deb" ] || [ ! -f "$deb" ]; then echo "package.sh --check: no package; build it first (scripts/package.sh)" >&2; exit 2; fi
  deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
  if dpkg-query -W -f='${Status}' bathsrv 2>/dev/null | grep -q "install ok"; then
    echo "package.sh --check: bathsrv is installed on this machine; the check would purge it. Remove it first." >&2
    exit 2
  fi
  # One check at a time on a machine: a second waits for the first to purge.
  exec 9>/tmp/bathsrv-package-check.lock
  flock 9
  failures=0
  work=$(mktemp -d /tmp/bathsrv-check.XXXXXX)
  chmod 0755 "$work"
  trap cleanup EXIT

  step "install $(basename "$deb")"
  apt_get install -y "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install"; exit 1; }
  ok "installed $(dpkg-query -W -f='${Version}' bathsrv)"
  expect "system user bathsrv with no login shell" test "$(getent passwd bathsrv | cut -d: -f7)" = /usr/sbin/nologin
  expect "settings file 640 root:bathsrv" test "$(mode_of /etc/bathsrv/system.ini)" = "640 root:bathsrv"
  expect "state folder 750 bathsrv:bathsrv" test "$(mode_of /var/lib/bathsrv)" = "750 bathsrv:bathsrv"
  expect "state folder's system.ini links to the settings" test "$(readlink /var/lib/bathsrv/system.ini)" = /etc/bathsrv/system.ini
  expect "bathsrv.service enabled" test -L /etc/systemd/system/multi-user.target.wants/bathsrv.service
  expect "TolvaneTaskSvr.service enabled with bathsrv.service" test -L /etc/systemd/system/bathsrv.service.wants/TolvaneTaskSvr.service
  expect "settings readable by the service user" runuser -u bathsrv -- test -r /var/lib/bathsrv/system.ini
  expect "settings not readable by others" runuser -u nobody -- sh -c '! cat /etc/bathsrv/system.ini 2>/dev/null'

  check_polkit_rule

  step "settings for the check: embedded database, discovery on a free port"
  local port
  port=$(free_udp_port)
  printf '[SETTING]\ndriver=sqlite\ndatabase=zy_sos.db\nudpport=%s\n' "$port" >/etc/bathsrv/system.ini
  ok "udpport=$port"
  runuser -u bathsrv -- /usr/bin/bathsrv --app-dir /var/lib/bathsrv init-db --demo >"$work/init-db.log" 2>&1 \
    && ok "init-db --demo as bathsrv" || { cat "$work/init-db.log"; fail "init-db --demo as bathsrv"; }
  expect "database file owned by bathsrv" test "$(stat -c %U /var/lib/bathsrv/zy_sos.db 2>/dev/null)" = bathsrv

  step "start the service as its unit does"
  start_notify_listener "$work/notify" "$work/notify.log"
  wait_for 5 test -S "$work/notify" || fail "notification socket"
  start_as_unit "$unit_dir/bathsrv.service" "$work/service.out" "$work/notify"
  service_pid=$started_pid
  ok "started, pid $service_pid"
  expect "service runs as bathsrv" wait_for 5 runs_as "$service_pid" bathsrv
  local today log
  today=$(date +%Y%m%d)
  log=/var/lib/bathsrv/ServiceLog/log$today.log
  expect "listening line in the service log" wait_for 20 grep -qs "服务开始进入客户端连接监听状态" "$log"
  expect "database connected (√连接...成功)" wait_for 30 grep -qs "√连接.*成功" "$log"
  # sd_notify: required once the program speaks it (then READY=1 must come from the main process).
  if grep -aq "READY=1" /usr/bin/bathsrv; then
    expect "READY=1 from the main process" wait_for 20 grep -q "^$service_pid READY=1" "$work/notify.log"
    expect "WATCHDOG=1 from the main process" wait_for 40 grep -q "^$service_pid WATCHDOG=1" "$work/notify.log"
  else
    echo "   note: this build sends no sd_notify messages yet (Type=notify needs READY=1)"
  fi

  step "ask the service"
  local answer
  answer=$(ask_discovery "$port")
  echo "   discovery answer: $(printf '%s' "$answer" | sed 's/|[^|]*|[^|]*|\([^|]*|\)$/|<user>|<password>|\1/')"
  expect "discovery answers with an address, not NLOG" test -n "$answer" -a "$answer" != NLOG
  # --- status: asked when this build has the command ---
  if /usr/bin/bathsrv --help 2>&1 | grep -qw status; then
    env XDG_RUNTIME_DIR=/run/bathsrv /usr/bin/bathsrv --app-dir /var/lib/bathsrv status >"$work/status.txt" 2>&1 \
      && ok "bathsrv status answers" || fail "bathsrv status (exit $?)"
    sed 's/^/   | /' "$work/status.txt"
    env XDG_RUNTIME_DIR=/run/bathsrv /usr/bin/bathsrv --app-dir /var/lib/bathsrv status --json >"$work/status.json" 2>"$work/status.err" \
      && python3 -m json.tool "$work/status.json" >/dev/null \
      && ok "bathsrv status --json parses: $(head -c 300 "$work/status.json")" || fail "bathsrv status --json"
  else
    echo "   STEP LEFT: this build has no 'bathsrv status'; the service was checked by its log and discovery port"
  fi

  step "stop the service (SIGTERM, as systemctl stop)"
  kill -TERM "$service_pid"
  local rc=0
  wait "$service_pid" || rc=$?
  service_pid=
  expect "exit code 0 after SIGTERM" test "$rc" -eq 0
  rm -rf /run/bathsrv  # systemd removes the unit's RuntimeDirectory= when it stops
  if grep -aq "STOPPING=1" /usr/bin/bathsrv; then
    expect "STOPPING=1 sent" grep -q " STOPPING=1" "$work/notify.log"
  fi
  echo "   last lines of its output:"; tail -n 5 "$work/service.out" | sed 's/^/   | /'
  expect "nothing in the state folder owned by root but the settings link" no_root_files

  step "start the task runner as its unit does"
  start_as_unit "$unit_dir/TolvaneTaskSvr.service" "$work/runner.out"
  local runner_pid=$started_pid
  service_pid=$runner_pid
  expect "task runner runs as bathsrv" wait_for 5 runs_as "$runner_pid" bathsrv
  expect "task runner connected (TaskLog/ says 连接数据库成功)" wait_for 30 task_log_says 连接数据库成功 "/var/lib/bathsrv/TaskLog/log$today.log"
  kill -TERM "$runner_pid"
  rc=0
  wait "$runner_pid" || rc=$?
  service_pid=
  expect "task runner exit code 0 after SIGTERM" test "$rc" -eq 0
  echo "   last lines of its output:"; tail -n 3 "$work/runner.out" | sed 's/^/   | /'
  expect "nothing in the state folder owned by root but the settings link" no_root_files

  step "upgrade (install over itself)"
  apt_get install -y --reinstall "$deb" >"$work/upgrade.log" 2>&1 && ok "reinstalled" || { cat "$work/upgrade.log"; fail "reinstall"; }
  expect "changed settings kept" grep -q "udpport=$port" /etc/bathsrv/system.ini
  expect "settings still 640 root:bathsrv" test "$(mode_of /etc/bathsrv/system.ini)" = "640 root:bathsrv"
  expect "database kept" test -s /var/lib/bathsrv/zy_sos.db

  step "remove"
  apt_get remove -y bathsrv >"$work/remove.log" 2>&1 && ok "removed" || { cat "$work/remove.log"; fail "remove"; }
  expect "programs gone" test ! -e /usr/bin/bathsrv -a ! -e /usr/bin/TolvTaskSvr
  expect "units gone" test ! -e "$unit_dir/bathsrv.service" -a ! -e "$unit_dir/TolvaneTaskSvr.service"
  expect "database kept after remove" test -s /var/lib/bathsrv/zy_sos.db
  expect "service log kept after remove" test -s "$log"
  expect "settings kept after remove" grep -q "udpport=$port" /etc/bathsrv/system.ini

  step "install again after remove, then purge"
  apt_get install -y "$deb" >"$work/reinstall.log" 2>&1 && ok "installed again" || { cat "$work/reinstall.log"; fail "install again"; }
  expect "database found again" test -s /var/lib/bathsrv/zy_sos.db
  apt_get purge -y bathsrv >"$work/purge.log" 2>&1 && ok "purged" || { cat "$work/purge.log"; fail "purge"; }
  local left
  left=$(leftovers)
  expect "nothing left that purge removes" test -z "$left"
  [ -z "$left" ] || printf '   left: %s\n' $left
  expect "package unknown to dpkg" sh -c '! dpkg-query -W -f="\${Status}" bathsrv 2>/dev/null | grep -q installed'
  if id bathsrv >/dev/null 2>&1; then echo "   note: the system user bathsrv stays (system users are never removed), owning no files"; fi

  echo
  if [ "$failures" -eq 0 ]; then echo "package check: all steps passed"; else echo "package check: $failures step(s) FAILED"; fi
  [ "$failures" -eq 0 ]
}

case "$mode" in
  build) mkdir -p "$out"; out=$(cd "$out" && pwd); build ;;
  check) check ;;
esac
