#!/usr/bin/env bash
# Fetches one Debian source package (the .dsc and its tarballs, signatures checked by apt) into
# a folder, through a private apt configuration: a deb-src list made from the machine's own apt
# sources (same mirrors, suites and keys), with its own lists and cache. The machine's apt
# configuration is only read, never changed.
#   debian-source.sh PACKAGE VERSION|- STATE_DIR DEST_DIR
# VERSION "-" takes the version the mirror offers. Prints the path of the fetched .dsc.
set -euo pipefail

package=${1:?source package name missing}
version=${2:?version missing (or -)}
state=${3:?state folder missing}
dest=${4:?destination folder missing}

mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$dest"
list=$state/sources.list

# One deb-src line for every enabled deb entry of the machine: one-line lists and deb822 files.
{
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() {
        if (types ~ /(^|[[:space:]])deb([[:space:]]|$)/ && enabled != "no" && uris != "") {
          n = split(uris, u, /[[:space:]]+/)
          m = split(suites, s, /[[:space:]]+/)
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) if (u[i] != "" && s[j] != "")
            printf "deb-src %s%s %s %s\n", (key != "" ? "[signed-by=" key "] " : ""), u[i], s[j], comps
        }
        types = uris = suites = comps = key = enabled = ""
      }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      {
        field = tolower($1); sub(/:$/, "", field)
        value = $0; sub(/^[^:]*:[[:space:]]*/, "", value)
        if (field == "types") types = value
        else if (field == "uris") uris = value
        else if (field == "suites") suites = value
        else if (field == "components") comps = value
        else if (field == "signed-by") key = value
        else if (field == "enabled") enabled = tolower(value)
      }
      END { flush() }' "$f"
  done
} > "$list"
if ! grep -q '^deb-src ' "$list"; then
  echo "no apt source of this machine could be turned into a deb-src entry" >&2
  exit 1
fi

apt_options=(
  -o "Dir::Etc::sourcelist=$list" -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
  -o "Debug::NoLocking=true" -o "APT::Sandbox::User=$(id -un)"
)
apt-get "${apt_options[@]}" -q update >&2

spec=$package
[ "$version" = "-" ] || spec="$package=$version"
(cd "$dest" && apt-get "${apt_options[@]}" -q source --download-only "$spec" >&2)
dsc=$(ls -t "$dest"/"${package}"_*.dsc | head -n1)
echo "$dsc"
