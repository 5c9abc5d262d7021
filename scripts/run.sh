#!/usr/bin/env bash
# Installs what is needed, builds, and runs the service in the foreground on the embedded SQLite
# database in ./run: creates the tables and demonstration data when missing, then starts
# `bathsrv --headless`. The service log scrolls on stdout, with the charges of each billing pass;
# Ctrl+C stops the service.
# Extra arguments run a command instead (for example: scripts/run.sh bill).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
# Only what runs here: the service without windows needs neither the tray program nor the
# benchmarks.
scripts/build.sh release bathsrv TolvTaskSvr
app_dir=$PWD/run
mkdir -p "$app_dir"
if [ ! -f "$app_dir/system.ini" ]; then
  printf '[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\n' > "$app_dir/system.ini"
fi
bin=build/release/src/bathsrv
if [ "$#" -gt 0 ]; then
  exec "$bin" --app-dir "$app_dir" "$@"
fi
"$bin" --app-dir "$app_dir" init-db --demo
echo "starting the service on $app_dir (workstations ask on UDP port 15800; Ctrl+C stops it)"
exec "$bin" --headless --show-charges --app-dir "$app_dir"
