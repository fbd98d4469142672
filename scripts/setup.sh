#!/usr/bin/env bash
# Installs every Debian package listed in scripts/packages.txt that is not yet
# installed. Safe to run again: it does nothing when all are present.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/packages.txt" | grep -v '^$')
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# The device sandbox overlays /usr: a bubblewrap older than Debian 12's
# security update (0.8) lacks the overlay options and is upgraded.
upgrade=()
if command -v bwrap > /dev/null && ! bwrap --help 2>&1 | grep -q -- '--overlay-src'; then
  upgrade=(bubblewrap)
fi
[ ${#missing[@]} -eq 0 ] && [ ${#upgrade[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "setup: installing ${missing[*]} ${upgrade[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" "${upgrade[@]}"
