#!/usr/bin/env bash
# Installs, runs, upgrades, removes and purges the built package on this machine
# (scripts/package.sh --check). Needs root; skipped (77) otherwise.
#
#   tests/packaging/install_check.sh DEB_DIR
set -uo pipefail
if [ "$(id -u)" -ne 0 ]; then echo "SKIP: installing a package needs root"; exit 77; fi
exec "$(dirname "$0")/../../scripts/package.sh" --check --out "$1"
