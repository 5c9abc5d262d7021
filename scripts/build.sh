#!/usr/bin/env bash
# Configures and builds one flavour:
#   release  the programs (bathsrv, bathsrv-tray, TolvTaskSvr), optimised, in build/release
#   bench    the same build folder, everything in it: the programs and the benchmarks
#   asan     sanitized, with every test, in build/asan (the Windows programs under test are
#            built there too, in release form)
# Targets named after the flavour are built instead of the flavour's own set, for example
# `scripts/build.sh release bathsrv TolvTaskSvr`.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
[ "$#" -gt 0 ] && shift
targets=("$@")
case "$flavour" in
  release)
    dir=release
    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBATHSRV_TESTS=OFF -DBATHSRV_BENCH=ON)
    [ "${#targets[@]}" -gt 0 ] || targets=(bathsrv bathsrv-tray TolvTaskSvr) ;;
  bench)
    dir=release
    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBATHSRV_TESTS=OFF -DBATHSRV_BENCH=ON) ;;
  asan)
    dir=asan
    # The tests of the Windows programs build them with the Qt and SQLite made for Windows.
    args=(-DCMAKE_BUILD_TYPE=Debug -DBATHSRV_SANITIZE=ON
          -DBATHSRV_WINDOWS_QT="$(scripts/build-qt-windows.sh --prefix)"
          -DBATHSRV_WINDOWS_SQLITE="$(scripts/windows/build-sqlite-windows.sh --prefix)") ;;
  *) echo "unknown build flavour: $flavour (release, bench or asan)" >&2; exit 2 ;;
esac
# ccache keeps rebuilds of unchanged sources cheap, also across clones of the tree.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "build/$dir" "${args[@]}" >/dev/null
if [ "${#targets[@]}" -gt 0 ]; then
  cmake --build "build/$dir" -j"$(nproc)" --target "${targets[@]}"
else
  cmake --build "build/$dir" -j"$(nproc)"
fi
