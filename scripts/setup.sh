#!/usr/bin/env bash
# Installs the Debian packages of one set, and builds once per machine what that set needs
# beyond them. Safe to run again: apt-get skips what is there, and the Windows builds are kept
# in a cache outside the tree (scripts/build-qt-windows.sh).
#   setup.sh run       build and run the service (scripts/run.sh)
#   setup.sh windows   build the Windows programs and installer (scripts/build-windows.sh):
#                      the mingw-w64 cross compiler, NSIS, and Qt and SQLite for Windows built
#                      from Debian's sources (about 80 minutes of CPU the first time)
#   setup.sh test      every test (scripts/test.sh): all of the above, Wine, the package tools
set -euo pipefail
cd "$(dirname "$0")/.."
set_name=${1:-test}

run_packages=(
  build-essential cmake pkg-config git
  qt6-base-dev
  unixodbc unixodbc-dev tdsodbc freetds-bin
  libsqlite3-dev
  fonts-wqy-microhei
  ccache
)
# Qt Base and SQLite from Debian's source packages, cross-compiled: apt-get source, the
# unpacking and patching tools, ninja for Qt, tclsh for SQLite's one-file source; NSIS for
# the installer.
windows_packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  dpkg-dev xz-utils patch ninja-build tcl
  nsis
)
test_packages=(
  sqlite3 faketime
  wine64 fonts-wine  # the Windows layers and programs, run under Wine
  xvfb xdotool imagemagick  # the tray program's desktop under Wine: mouse, keys and pictures
  clang  # libFuzzer for scripts/fuzz.sh
  python3  # the front-desk simulator of bench/soak
  debhelper devscripts lintian fakeroot desktop-file-utils  # the Debian package (scripts/package.sh)
  systemd polkitd dbus-daemon  # the package tests: systemd-analyze verify, the polkit rule asked through a polkitd of their own
  iproute2  # the tests find this machine's address through `ip`, apart from the code under test
  mmdebstrap systemd-container  # the package under a real systemd: a Debian tree booted with systemd-nspawn
)

case "$set_name" in
  run) packages=("${run_packages[@]}") ;;
  windows) packages=("${run_packages[@]}" "${windows_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${windows_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 run|windows|test" >&2; exit 2 ;;
esac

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

if [ "$set_name" != run ]; then
  scripts/build-qt-windows.sh >/dev/null
  scripts/windows/build-sqlite-windows.sh >/dev/null
fi
