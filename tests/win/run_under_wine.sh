#!/usr/bin/env bash
# Runs the Windows test programs under Wine, in a throwaway Wine prefix made once per test run.
#   run_under_wine.sh setup   PREFIX            make a fresh prefix and let it settle
#   run_under_wine.sh run     PREFIX EXE [ARG]  run a Windows program in it; its exit code
#   run_under_wine.sh cleanup PREFIX            stop the prefix's wineserver and remove it
#   run_under_wine.sh fail    MESSAGE           fail with a message (a missing tool)
# Nothing here needs a display: Wine's null graphics driver takes windows that are never shown.
set -euo pipefail

wine_dir=/usr/lib/wine
wine=$wine_dir/wine64
wineserver=$wine_dir/wineserver

command=${1:-}
case "$command" in
  setup|run|cleanup) ;;
  fail) echo "${2:-failed}" >&2; exit 1 ;;
  *) echo "usage: $0 setup|run|cleanup PREFIX [EXE ARGS...]" >&2; exit 2 ;;
esac
prefix=${2:?Wine prefix folder missing}
shift 2

if [ ! -x "$wine" ] || [ ! -x "$wineserver" ]; then
  echo "Wine is missing ($wine): install the wine64 package (scripts/setup.sh)" >&2
  exit 1
fi

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

case "$command" in
  setup)
    # The first boot of a prefix now and then fails to load kernel32.dll on a busy machine;
    # a second one on a fresh prefix goes through.
    for attempt in 1 2; do
      if [ -d "$prefix" ]; then
        "$wineserver" -k 2>/dev/null || true
        rm -rf "$prefix"
      fi
      mkdir -p "$prefix"
      if "$wine" wineboot -i; then
        break
      fi
      [ "$attempt" -lt 2 ] || exit 1
      echo "wineboot failed; trying once more on a fresh prefix" >&2
    done
    # Windows without a display: the null driver creates them and delivers their messages.
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
    # Wait until every process of the new prefix (its services among them) has ended, so that
    # the tests do not start their own service behind the prefix's first start.
    "$wineserver" -w
    ;;
  run)
    exe=${1:?Windows program missing}
    shift
    exec "$wine" "$exe" "$@"
    ;;
  cleanup)
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    rm -rf "$prefix"
    ;;
esac
