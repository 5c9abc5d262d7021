#!/usr/bin/env bash
# systemd-analyze verify on the package's units, with the package unpacked as the root they
# are checked against (the programs they run), beside this machine's own units. Any message fails.
#
#   tests/packaging/verify_units.sh DEB_DIR
set -uo pipefail
source "$(dirname "$0")/package_test_lib.sh"
deb=$(built_deb "$1") || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
units=$(find "$work" -path '*/systemd/system/*.service' | sort)
# The units they name (sysinit.target, network-online.target...) from this machine's systemd.
for u in $units; do cp -a -n /lib/systemd/system/. "$(dirname "$u")/"; done
for u in $units; do
  out=$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no --root="$work" "$u" 2>&1)
  rc=$?
  if [ "$rc" -eq 0 ] && [ -z "$out" ]; then pass "systemd-analyze verify $(basename "$u")"; else failed "systemd-analyze verify $(basename "$u") (exit $rc): $out"; fi
done
finish
