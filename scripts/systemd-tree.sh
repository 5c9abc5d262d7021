#!/usr/bin/env bash
# A Debian tree that boots systemd as PID 1 of a container (systemd-nspawn -b), made once per
# machine with mmdebstrap from the machine's own apt sources and kept in the cache folder
# (scripts/windows/cache.sh); prints its folder. Root only. Lower folder of an overlay: never
# boot it directly, or the next run finds it changed.
#
#   scripts/systemd-tree.sh [PACKAGE...]     the packages to have in it besides systemd, D-Bus
#                                            and polkitd (e.g. what a package under test needs)
#
# The folder's name carries a digest of the suite, the package list and the apt sources, so a
# changed list makes a new tree; older trees are removed once the new one is complete.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/windows/cache.sh"

if [ "$(id -u)" -ne 0 ]; then echo "systemd-tree.sh: mmdebstrap's root mode needs root" >&2; exit 2; fi
command -v mmdebstrap >/dev/null || { echo "systemd-tree.sh: mmdebstrap missing (scripts/setup.sh test)" >&2; exit 2; }

suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
base=(systemd systemd-sysv dbus polkitd libpam-systemd)
packages=$(printf '%s\n' "${base[@]}" "$@" | sort -u | tr '\n' ',' | sed 's/,$//')

# The machine's own sources, exactly as its apt reads them (no host name written here), and
# its Acquire settings (proxies, a mirror's expired Release files), which mmdebstrap's own apt
# would not read otherwise.
sources=()
[ -s /etc/apt/sources.list ] && grep -q '^[[:space:]]*deb' /etc/apt/sources.list && sources+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sources+=("$f")
done
if [ "${#sources[@]}" -eq 0 ]; then echo "systemd-tree.sh: this machine has no apt sources" >&2; exit 2; fi

key=$( { echo "$suite"; echo "$packages"; cat "${sources[@]}"; } | sha256sum | cut -c1-10)
cache=$(bathsrv_cache_dir)
tree="$cache/systemd-tree-$suite-$key"
bathsrv_cache_lock "$cache/systemd-tree"

if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree" "$tree.part"
  aptopt=$(mktemp)
  trap 'rm -f "$aptopt"; rm -rf "$tree.part"' EXIT
  apt-config dump | grep '^Acquire::' >"$aptopt" || true
  echo "systemd-tree.sh: making $tree (mmdebstrap, a few minutes once)" >&2
  # The container's journal and apt lists are of no use to a throw-away boot; minbase plus
  # systemd is enough to reach multi-user.target.
  mmdebstrap --quiet --mode=root --variant=minbase --include="$packages" \
    --aptopt="$aptopt" \
    --customize-hook='rm -f "$1"/etc/machine-id; : > "$1"/etc/machine-id' \
    --customize-hook='chroot "$1" systemctl mask systemd-networkd-wait-online.service getty@tty1.service console-getty.service >/dev/null 2>&1 || true' \
    "$suite" "$tree.part" "${sources[@]}" >&2
  touch "$tree.part/.complete"
  mv "$tree.part" "$tree"
  for old in "$cache"/systemd-tree-*; do
    case "$old" in "$tree"|*.lock) ;; *) [ -d "$old" ] && rm -rf "$old" ;; esac
  done
fi
printf '%s\n' "$tree"
