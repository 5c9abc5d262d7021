#!/usr/bin/env bash
# Installs what is needed, builds Qt and SQLite for Windows once per machine (the first time
# takes long), then the Windows programs, their folder and the installer, in build/windows:
#   build/windows/bathsrv-windows/                 bathsrv.exe, bathsrv-tray.exe, TolvTaskSvr.exe
#                                                  and the DLLs and Qt plugins they load
#   build/windows/bathsrv-setup-<version>.exe      the installer (NSIS; /S installs silently)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh windows
qt=$(scripts/build-qt-windows.sh)
sqlite=$(scripts/windows/build-sqlite-windows.sh)
args=(-DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" -DCMAKE_BUILD_TYPE=Release
      -DBATHSRV_TESTS=OFF -DBATHSRV_BENCH=OFF -DBATHSRV_SQLITE_PREFIX="$sqlite")
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# A build folder made with another Qt keeps that Qt in its cache: it starts afresh.
if [ -f build/windows/CMakeCache.txt ] && ! grep -qF "Qt6_DIR:PATH=$qt/" build/windows/CMakeCache.txt; then
  rm -rf build/windows
fi
cmake -S . -B build/windows "${args[@]}" >/dev/null
cmake --build build/windows -j"$(nproc)" --target windows_installer
ls -l build/windows/bathsrv-setup-*.exe
