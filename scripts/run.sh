#!/usr/bin/env bash
# The main command: builds the kit, then starts the simulated device (the
# device sandbox with the platform services) and the front-panel program in it.
#   scripts/run.sh [devroot options...]    e.g. --net, --media-sd DIR, --media-usb DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

# Inside the device: the front-panel program and the web front panel start
# here. The sandbox shares the host's network unless --net was given, so a
# panel on 127.0.0.1 is reachable from the host's browser.
start_front_panel() {
  echo "run: starting the front-panel program $build/bin/jukebox"
  exec "$build/bin/jukebox"
}

in_device() {
  build="$DEVROOT_BUILD"
  local running=() prog sock
  while read -r prog sock _; do
    [ -S "$sock" ] && running+=("$prog")
  done < <(sed -e 's/#.*//' "$root/sim/daemons.txt")
  echo "run: started the simulated device with the platform services: ${running[*]:-none built}"
  if [ -x "$build/bin/jukebox" ]; then
    start_front_panel
  fi
  echo "run: the front-panel program is not built yet ($build/bin/jukebox);"
  echo "run: here is a shell inside the device instead (exit it to stop the device)."
  exec bash -i
}

if [ "${1:-}" = "--in-device" ]; then
  in_device
fi

"$root/scripts/build.sh"
exec "$root/sim/devroot" --build "$build" "$@" -- "$root/scripts/run.sh" --in-device
