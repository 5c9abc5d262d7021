#!/usr/bin/env bash
# Installs what is needed, builds, and runs bathsrv on the embedded SQLite database in ./run.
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
"$bin" --app-dir "$app_dir" "$@"
