# Shared by the package tests: the built package, and pass/fail lines with a closing count.
passes=0
failures=0
group() { printf '\n-- %s\n' "$*"; }
pass() { printf 'PASS   %s\n' "$*"; passes=$((passes + 1)); }
failed() { printf 'FAIL!  %s\n' "$*"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@" >/dev/null 2>&1; then pass "$what"; else failed "$what"; fi
}
finish() {
  printf '\n%d passed, %d failed\n' "$passes" "$failures"
  [ "$failures" -eq 0 ]
}
built_deb() {  # built_deb DIR: the newest bathsrv_*.deb there
  local deb
  deb=$(ls -t "$1"/bathsrv_*.deb 2>/dev/null | head -n 1)
  if [ -z "$deb" ]; then echo "no bathsrv_*.deb in $1 (scripts/package.sh --out $1 builds it)" >&2; return 1; fi
  printf '%s\n' "$deb"
}
