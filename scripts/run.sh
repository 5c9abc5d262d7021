#!/usr/bin/env bash
# Installs what is needed, builds, and runs bathsrv on the embedded SQLite database in ./run:
# creates the tables when missing, then runs one full billing cycle. Extra arguments are passed
# to bathsrv instead (for example: scripts/run.sh bill).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
app_dir=$PWD/run
mkdir -p "$app_dir"
if [ ! -f "$app_dir/system.ini" ]; then
  printf '[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\n' > "$app_dir/system.ini"
fi
bin=build/release/src/bathsrv
"$bin" --app-dir "$app_dir" init-db
if [ "$#" -gt 0 ]; then
  exec "$bin" --app-dir "$app_dir" "$@"
fi
echo "billing every open segment of $app_dir/zy_sos.db once:"
"$bin" --app-dir "$app_dir" bill
echo "billing cycle complete (the tray service itself is not built yet)"
