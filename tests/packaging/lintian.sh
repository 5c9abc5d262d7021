#!/usr/bin/env bash
# lintian on the built package: no error; every warning and info printed, overrides shown.
#
#   tests/packaging/lintian.sh DEB_DIR
set -uo pipefail
source "$(dirname "$0")/package_test_lib.sh"
deb=$(built_deb "$1") || exit 1
lintian --info --display-info --show-overrides --fail-on error "$deb"
rc=$?
echo "lintian exit code $rc"
exit "$rc"
