# Sourced by the scripts that build for Windows: where per-machine builds are cached, outside
# the tree, and a lock so that two runs never build into the same folder at once.

bathsrv_cache_dir() {
  echo "${BATHSRV_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/bathsrv}"
}

# Holds an exclusive lock on <folder>.lock until the calling shell ends.
bathsrv_cache_lock() {
  mkdir -p "$(dirname "$1")"
  exec {bathsrv_lock_fd}>"$1.lock"
  if ! flock -n "$bathsrv_lock_fd"; then
    echo "waiting for another build into $1" >&2
    flock "$bathsrv_lock_fd"
  fi
}
