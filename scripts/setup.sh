#!/usr/bin/env bash
# Installs every Debian package that building, running and testing bathsrv needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  qt6-base-dev
  unixodbc unixodbc-dev tdsodbc freetds-bin
  libsqlite3-dev sqlite3
  libsystemd-dev
  fonts-wqy-microhei faketime
  ccache
)
packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64)  # Windows layers, built and tested under Wine
packages+=(clang)  # libFuzzer for scripts/fuzz.sh
packages+=(python3)  # the front-desk simulator of bench/soak
packages+=(dpkg-dev debhelper devscripts lintian fakeroot desktop-file-utils)  # the Debian package (scripts/package.sh)
packages+=(systemd polkitd dbus-daemon)  # the package tests: systemd-analyze verify, the polkit rule asked through a polkitd of their own
packages+=(iproute2)  # the tests find this machine's address through `ip`, apart from the code under test

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# FreeTDS's ODBC driver under the name the program asks for by default.
if ! odbcinst -q -d -n FreeTDS >/dev/null 2>&1; then
  tmp=$(mktemp)
  printf '[FreeTDS]\nDescription=FreeTDS ODBC driver for SQL Server\nDriver=%s\n' \
    "$(dpkg -L tdsodbc | grep -m1 '/libtdsodbc\.so$')" > "$tmp"
  "${sudo_cmd[@]}" odbcinst -i -d -f "$tmp"
  rm -f "$tmp"
fi
