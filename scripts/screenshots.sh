#!/usr/bin/env bash
# Renders the main window's pictures in docs/: the window after a normal start and with a
# billing warning (offscreen), and on a real X server (Xvfb): the tray balloon beside the icon
# in a stand-alone tray (trayer), and the window on a display without any notification area;
# then the Windows build's main window and task editor under Wine.
# Needs a built build/asan (scripts/build.sh asan) and the packages xvfb and trayer.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in Xvfb trayer; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: apt-get install xvfb trayer" >&2; exit 2; }
done
test=build/asan/tests/host_ui_tst_server_form
cmake --build build/asan --target host_ui_tst_server_form >/dev/null
export BATHSRV_SCREENSHOTS=$PWD/docs TZ=Asia/Shanghai LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0

QT_QPA_PLATFORM=offscreen "$test" screenshot warningScreenshot

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 2
DISPLAY=$display "$test" -platform xcb noNotificationAreaScreenshot
DISPLAY=$display trayer --edge bottom --align right --widthtype request --height 28 --SetDockType true \
  --transparent false --tint 0xd0d0d0 >/dev/null 2>&1 &
tray=$!
sleep 2
DISPLAY=$display "$test" -platform xcb trayBalloonScreenshot
kill $tray

# The Windows build under Wine, on Wine's virtual desktop: the main window and the task editor
# (the tray test of the Windows programs takes them on the way).
cmake --build build/asan --target windows_tst_windows_tray >/dev/null
BATHSRV_SCREENSHOTS=$PWD/docs build/asan/tests/windows_tst_windows_tray
