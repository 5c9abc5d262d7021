#!/usr/bin/env bash
# Builds Qt Base for 64-bit Windows from Debian's own source package, with Debian's mingw-w64
# compiler, once per machine: shared DLLs, Core, Gui, Widgets and Network, the Windows platform
# plugin, Schannel for TLS. The host's Qt (same version) lends its moc, rcc and uic.
#   build-qt-windows.sh            build into the cache unless it is there; print its prefix
#   build-qt-windows.sh --prefix   only print the prefix the build goes to
# The cache lives outside the tree ($BATHSRV_CACHE_DIR, else $XDG_CACHE_HOME/bathsrv, else
# ~/.cache/bathsrv), in a folder named for the Debian version and a digest of the options, so a
# change of options builds afresh beside the old one. About 80 minutes of CPU.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/windows/cache.sh"

qt_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null) || {
  echo "qt6-base-dev is not installed: its tools serve the cross build (scripts/setup.sh windows)" >&2
  exit 1
}
case "$qt_version" in
  6.4.2+*) ;;
  *) echo "the host Qt is $qt_version; this build is made for Qt Base 6.4.2" >&2; exit 1 ;;
esac

# Only what the programs use. No SQL (the programs speak to SQLite and ODBC themselves; the
# Debian source also lacks Qt's bundled SQLite), no Qt Test (the Windows tests drive the real
# programs from Linux), no OpenGL, D-Bus or Vulkan, no image formats beyond PNG (the artwork is
# drawn); zlib, PCRE, libpng, HarfBuzz and FreeType are Qt's bundled copies, so the DLLs need
# nothing beside the mingw runtime. pkg-config is off so that no library of the Linux host is
# mistaken for a Windows one.
configure_options=(
  -release -shared -xplatform win32-g++ -qt-host-path /usr
  -nomake examples -nomake tests -no-pkg-config
  -no-opengl -no-dbus -no-icu -no-openssl -schannel -no-zstd
  -qt-zlib -qt-pcre -qt-libpng -qt-harfbuzz -qt-freetype
  -no-feature-sql -no-feature-testlib -no-feature-concurrent -no-feature-xml -no-feature-printsupport
  -no-feature-tabletevent -no-feature-vulkan -no-feature-direct2d
  -no-feature-gif -no-feature-ico -no-feature-jpeg
)
patches=("$here/windows/qt6-directwrite-needs-direct2d.patch")
toolchain=$here/../cmake/mingw-w64-x86_64.cmake

digest=$(cat <(printf '%s\n' "${configure_options[@]}") "${patches[@]}" "$toolchain" \
  | sha256sum | cut -c1-10)
prefix=$(bathsrv_cache_dir)/qt6-base-${qt_version}-x86_64-w64-mingw32-$digest

if [ "${1:-}" = "--prefix" ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

bathsrv_cache_lock "$prefix"
[ -f "$prefix/.complete" ] && { echo "$prefix"; exit 0; }

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres ninja cmake dpkg-source; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing: run scripts/setup.sh windows first" >&2
    exit 1
  }
done

work=$prefix.work
rm -rf "$prefix" "$work"
mkdir -p "$prefix" "$work"
log=$work/build.log
started=$(date +%s)
echo "building Qt $qt_version for Windows into $prefix (log: $log)" >&2

# The installed Qt's toolchain file names this one by its absolute path: it stays in the prefix.
cp "$toolchain" "$prefix/mingw-w64-x86_64.cmake"

dsc=$("$here/windows/debian-source.sh" qt6-base "$qt_version" "$(bathsrv_cache_dir)/apt" "$work/download")
# Unpacked with Debian's own patches (security fixes among them), then ours.
dpkg-source -x "$dsc" "$work/src" >>"$log" 2>&1
for p in "${patches[@]}"; do
  patch -d "$work/src" -p1 --forward --quiet < "$p"
done

fail() {
  echo "the Qt build failed at: $1; the end of $log:" >&2
  tail -n 60 "$log" >&2
  exit 1
}
mkdir -p "$work/build"
(cd "$work/build" && "$work/src/configure" -prefix "$prefix" "${configure_options[@]}" -- \
  -G Ninja -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64-x86_64.cmake" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake) >>"$log" 2>&1 || fail configure
# A progress line every five minutes keeps a CI log alive without a thousand lines of ninja.
(cd "$work/build" && cmake --build . --parallel "$(nproc)") >>"$log" 2>&1 &
build_pid=$!
ticks=0
while kill -0 "$build_pid" 2>/dev/null; do
  sleep 5
  ticks=$((ticks + 1))
  if [ $((ticks % 60)) -eq 0 ]; then
    step=$(grep -o '^\[[0-9]*/[0-9]*\]' "$log" | tail -n1 || true)
    echo "  Qt for Windows: step ${step:-?} after $(( ($(date +%s) - started) / 60 )) min" >&2
  fi
done
wait "$build_pid" || fail build
(cd "$work/build" && cmake --install .) >>"$log" 2>&1 || fail install

rm -rf "$work"
touch "$prefix/.complete"
echo "Qt for Windows built in $(( ($(date +%s) - started) / 60 )) min" >&2
echo "$prefix"
