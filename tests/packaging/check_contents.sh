#!/usr/bin/env bash
# What the built package holds: files and their modes, the conffile, the maintainer scripts'
# order, the units' key lines, the system user, the state folder, the polkit rule, the desktop
# entry, and programs that run.
#
#   tests/packaging/check_contents.sh DEB_DIR
set -uo pipefail
source "$(dirname "$0")/package_test_lib.sh"
deb=$(built_deb "$1") || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' >"$work/list"

group "files, modes and owners"
has_entry() {  # MODE OWNER PATH
  if grep -qxF -- "$1 $2 $3" "$work/list"; then pass "$1 $2 $3"; else failed "missing: $1 $2 $3"; fi
}
unit_dir=./lib/systemd/system
grep -q " ./usr/lib/systemd/system/bathsrv.service$" "$work/list" && unit_dir=./usr/lib/systemd/system
has_entry -rwxr-xr-x root/root ./usr/bin/bathsrv
has_entry -rwxr-xr-x root/root ./usr/bin/TolvTaskSvr
has_entry -rw-r----- root/root ./etc/bathsrv/system.ini
has_entry -rw-r--r-- root/root "$unit_dir/bathsrv.service"
has_entry -rw-r--r-- root/root "$unit_dir/TolvaneTaskSvr.service"
has_entry -rw-r--r-- root/root ./usr/lib/sysusers.d/bathsrv.conf
has_entry -rw-r--r-- root/root ./usr/lib/tmpfiles.d/bathsrv.conf
has_entry -rw-r--r-- root/root ./usr/share/polkit-1/rules.d/bathsrv.rules
has_entry -rw-r--r-- root/root ./usr/share/applications/bathsrv.desktop
has_entry -rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/bathsrv.svg
has_entry -rw-r--r-- root/root ./usr/share/man/man1/bathsrv.1.gz
has_entry -rw-r--r-- root/root ./usr/share/man/man1/TolvTaskSvr.1.gz
has_entry -rw-r--r-- root/root ./usr/share/doc/bathsrv/copyright
# The tray program as a program of its own, where the tree builds one.
if [ -f "$(dirname "$0")/../../src/app/tray_main.cpp" ]; then
  has_entry -rwxr-xr-x root/root ./usr/libexec/bathsrv/bathsrv-tray
fi
check "nothing shipped under /var (the state folder is made at install)" \
  test -z "$(grep ' ./var/' "$work/list")"
check "nothing shipped under /opt or /usr/local" test -z "$(grep -E ' ./(opt|usr/local)/' "$work/list")"
check "no file writable by group or others" test -z "$(awk '$1 ~ /^-....w|^-.......w/' "$work/list")"

group "control data"
check "package name" grep -qx "Package: bathsrv" "$work/control/control"
check "depends on systemd for the user and the state folder" grep -q "^Depends:.*systemd" "$work/control/control"
check "recommends polkitd" grep -q "^Recommends:.*polkitd" "$work/control/control"
check "the settings file is the only conffile" test "$(cat "$work/control/conffiles")" = "/etc/bathsrv/system.ini"
# User, then state folder and settings mode, then the units: each step needs the one before.
order=$(grep -nE "systemd-sysusers|systemd-tmpfiles|deb-systemd-helper unmask|deb-systemd-invoke" "$work/control/postinst" \
  | sed -E 's/^([0-9]+):.*(systemd-sysusers|systemd-tmpfiles|deb-systemd-helper unmask|deb-systemd-invoke).*/\2/' | uniq | tr '\n' ' ')
check "postinst: user, state folder, units in that order ($order)" \
  test "$order" = "systemd-sysusers systemd-tmpfiles deb-systemd-helper unmask deb-systemd-invoke "
check "postinst creates from the package's own lists" \
  grep -q 'systemd-tmpfiles ${DPKG_ROOT:+--root="$DPKG_ROOT"} --create bathsrv.conf' "$work/control/postinst"
check "postinst enables bathsrv.service" grep -qF "deb-systemd-helper enable 'bathsrv.service'" "$work/control/postinst"
check "postinst enables TolvaneTaskSvr.service" grep -qF "deb-systemd-helper enable 'TolvaneTaskSvr.service'" "$work/control/postinst"
check "postinst starts both units when systemd runs" \
  grep -qF "deb-systemd-invoke \$_dh_action 'TolvaneTaskSvr.service' 'bathsrv.service'" "$work/control/postinst"
check "postrm deletes the state folder on purge only" \
  awk '/"\$1" = "purge"/ { p = 1 } p && /rm -rf \/var\/lib\/bathsrv$/ { found = 1 } /^fi/ { p = 0 } END { exit !found }' "$work/control/postrm"
check "no rm of the state folder outside purge" test "$(grep -c 'rm -rf /var/lib/bathsrv' "$work/control/postrm")" = 1

group "bathsrv.service"
u="$work/root/$unit_dir/bathsrv.service"
for line in \
  "Type=notify" "NotifyAccess=main" "WatchdogSec=60s" "Restart=on-failure" \
  "ExecStart=/usr/bin/bathsrv --headless --app-dir /var/lib/bathsrv" \
  "User=bathsrv" "Group=bathsrv" "StateDirectory=bathsrv" "StateDirectoryMode=0750" \
  "WorkingDirectory=/var/lib/bathsrv" "NoNewPrivileges=yes" "ProtectSystem=strict" "ProtectHome=yes" \
  "PrivateTmp=yes" "CapabilityBoundingSet=" "AmbientCapabilities=" "WantedBy=multi-user.target" "KillMode=mixed"; do
  check "$line" grep -qxF "$line" "$u"
done
check "no ReadWritePaths beyond the state folder" test -z "$(grep '^ReadWritePaths=' "$u")"
check "not root" test -z "$(grep -E '^(User|Group)=root' "$u")"

group "TolvaneTaskSvr.service"
u="$work/root/$unit_dir/TolvaneTaskSvr.service"
for line in \
  "Description=岚舟任务服务 (bathsrv task runner)" "Type=simple" "Restart=on-failure" \
  "ExecStart=/usr/bin/TolvTaskSvr --app-dir /var/lib/bathsrv" "User=bathsrv" "Group=bathsrv" \
  "StateDirectory=bathsrv" "NoNewPrivileges=yes" "ProtectSystem=strict" "ProtectHome=yes" "PrivateTmp=yes" \
  "CapabilityBoundingSet=" "WantedBy=bathsrv.service" "PartOf=bathsrv.service" "Before=bathsrv.service"; do
  check "$line" grep -qxF "$line" "$u"
done

group "system user, state folder, settings, polkit"
check "sysusers: system user bathsrv, home /var/lib/bathsrv, no login" \
  grep -qxF 'u bathsrv - "bathsrv service" /var/lib/bathsrv /usr/sbin/nologin' "$work/root/usr/lib/sysusers.d/bathsrv.conf"
t="$work/root/usr/lib/tmpfiles.d/bathsrv.conf"
check "tmpfiles: state folder" grep -qxF "d /var/lib/bathsrv 0750 bathsrv bathsrv -" "$t"
check "tmpfiles: settings link" grep -qxF "L /var/lib/bathsrv/system.ini - - - - /etc/bathsrv/system.ini" "$t"
check "tmpfiles: settings mode" grep -qxF "z /etc/bathsrv/system.ini 0640 root bathsrv -" "$t"
s="$work/root/etc/bathsrv/system.ini"
check "settings: section SETTING first" test "$(head -n 1 "$s")" = "[SETTING]"
check "settings: empty password" grep -qx "password=" "$s"
check "settings: SQL Server keys" grep -qx "servername=127.0.0.1" "$s"
r="$work/root/usr/share/polkit-1/rules.d/bathsrv.rules"
check "polkit: manage-units of TolvaneTaskSvr.service for user bathsrv" \
  sh -c "grep -q 'org.freedesktop.systemd1.manage-units' '$r' && grep -q 'subject.user == \"bathsrv\"' '$r' \
         && grep -q 'action.lookup(\"unit\") == \"TolvaneTaskSvr.service\"' '$r'"
check "polkit: start, stop and restart only" \
  grep -qF 'if (verb == "start" || verb == "stop" || verb == "restart") {' "$r"

group "desktop entry, man pages, programs"
d="$work/root/usr/share/applications/bathsrv.desktop"
check "desktop: starts bathsrv" grep -qx "Exec=bathsrv" "$d"
check "desktop: icon bathsrv" grep -qx "Icon=bathsrv" "$d"
if command -v desktop-file-validate >/dev/null; then check "desktop-file-validate" desktop-file-validate "$d"; fi
check "man page bathsrv(1) renders without warnings" \
  sh -c "man --warnings -l '$work/root/usr/share/man/man1/bathsrv.1.gz' 2>&1 >/dev/null | (! grep .)"
help=$("$work/root/usr/bin/bathsrv" --help 2>&1)
check "bathsrv --help names the program and --headless" sh -c "printf '%s' \"\$1\" | grep -q 'bathsrv' && printf '%s' \"\$1\" | grep -q -- '--headless'" _ "$help"
if [ -x "$work/root/usr/libexec/bathsrv/bathsrv-tray" ]; then
  check "bathsrv without widgets" sh -c "! ldd '$work/root/usr/bin/bathsrv' | grep -q libQt6Widgets"
fi
check "TolvTaskSvr without widgets" sh -c "! ldd '$work/root/usr/bin/TolvTaskSvr' | grep -q libQt6Widgets"

finish
