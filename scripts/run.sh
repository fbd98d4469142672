#!/usr/bin/env bash
# The main command: builds the kit, then starts the simulated device (the
# device sandbox with the platform services), the front-panel program and the
# web front panel in it, and runs until Ctrl-C.
#   scripts/run.sh [devroot options...]    e.g. --media-sd DIR, --media-usb DIR, --flash DIR, --data DIR
#   scripts/run.sh --host-net              share the PC's network instead of a private wlan0
#   scripts/run.sh --sound                 play through the PC's sound server or sound card
#   scripts/run.sh --release DIR|build      a release for the device to update itself with
#   PANEL_PORT=N scripts/run.sh            the web front panel on 127.0.0.1:N (default 8480; 0: any)
#   scripts/run.sh --target mipsel [...]   the device's own binaries (build-mipsel) under qemu-mipsel
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
# The device build: its programs, libraries and daemons run under qemu-mipsel
# (sim/mipsel-run); the sandbox, the web panel and the flash set-up are the
# PC's.
target=""
device_run=()
if [ "${1:-}" = "--target" ]; then
  target="${2:-}"
  shift 2 || { echo "run: --target needs a name (mipsel)" >&2; exit 2; }
  [ "$target" = mipsel ] || { echo "run: unknown target $target (known: mipsel)" >&2; exit 2; }
  build="${BUILD_DIR:-$root/build-mipsel}"
  device_run=("$root/sim/mipsel-run" --sysroot "$build/sysroot" --)
fi

# Inside the device: the front-panel program and the web front panel start
# here. The sandbox shares the host's network unless --net was given, so a
# panel on 127.0.0.1 is reachable from the host's browser.
# Its first command-line word is its name towards the platform services.
start_front_panel() {
  echo "run: starting the front-panel program $build/bin/jukebox"
  exec -a jukebox "$build/bin/jukebox"
}

# The web front panel: the screen, keys and media in a browser. Without --net
# it listens on 127.0.0.1 itself; with --net on the Unix socket $PANEL_SOCKET
# in a folder the host sees, which panel-forward serves on the host's
# 127.0.0.1 (the sandbox's own loopback is out of the host browser's reach).
start_web_panel() {
  if [ -n "${PANEL_SOCKET:-}" ]; then
    exec "$root/sim/panel/panel" --unix "$PANEL_SOCKET"
  fi
  exec "$root/sim/panel/panel" --port "${PANEL_PORT:-8480}"
}

# The device's start-up before the front panel (sim/boot: update stages, the
# check for a new version); $reboots_seen tells a restart of the device from
# the front panel's ending.
boot() {
  "$root/sim/boot" ${RELEASE_DIR:+--release "$RELEASE_DIR"}
  reboots_seen=$(reboots)
}

reboots() {
  if [ -f /var/run/reboot.log ]; then wc -l < /var/run/reboot.log; else echo 0; fi
}

in_device() {
  build="$DEVROOT_BUILD"
  # Both the web panel and the front panel run in the background, so that
  # Ctrl-C or SIGTERM reaches this shell's trap at once and it can stop them
  # in order. The trap comes before anything is said or started: a stop
  # during the start-up ends what has started so far (a shell killed by it
  # would leave them running).
  local pids=() stopped=0 status=0 stopping=""
  # Each part gets one TERM (the front-panel program takes a second one as a
  # fault of its own).
  stop_parts() {
    kill -TERM "${pids[@]:stopped}" 2>/dev/null || true
    stopped=${#pids[@]}
  }
  trap 'stopping=1; stop_parts' INT TERM HUP
  local running=() prog sock
  while read -r prog sock _; do
    [ -S "$sock" ] && running+=("$prog")
  done < <(sed -e 's/#.*//' "$root/sim/daemons.txt")
  echo "run: started the simulated device with the platform services: ${running[*]:-none built}"
  start_web_panel &
  pids+=($!)
  if [ -n "${RELEASE_PUB:-}" ]; then
    # The release key, as a device built with it holds it in its appfs.
    mkdir -p /usr/share/updater && cp "$RELEASE_PUB" /usr/share/updater/update.pub
  fi
  # A stop during the start-up ends sim/boot too: that is no failure.
  [ -n "$stopping" ] || boot || [ -n "$stopping" ]
  if [ -z "$stopping" ] && [ -x "$build/bin/jukebox" ]; then
    start_front_panel &
    pids+=($!)
  elif [ -z "$stopping" ]; then
    echo "run: the front-panel program is not built yet ($build/bin/jukebox): the screen stays dark,"
    echo "run: but the panel's keys and media buttons work on the event service and the sandbox."
  fi
  echo "run: Ctrl-C stops the device."
  [ -n "$stopping" ] || wait -n "${pids[@]}" || status=$?
  while [ -z "$stopping" ] && [ "$(reboots)" -gt "$reboots_seen" ]; do
    # The device restarted (the update view, the updater): it boots again,
    # the web panel stays.
    echo "run: the device restarts."
    boot || [ -n "$stopping" ]
    [ -z "$stopping" ] || break
    start_front_panel &
    pids[1]=$!
    status=0
    wait -n "${pids[@]}" || status=$?
  done
  if [ -z "$stopping" ]; then
    echo "run: a part of the device ended (status $status); stopping the rest."
  else
    status=0
  fi
  stop_parts
  wait "${pids[@]}" 2>/dev/null || true
  exit "$status"
}

if [ "${1:-}" = "--in-device" ]; then
  in_device
fi

if [ -n "$target" ]; then
  BUILD_DIR="$build" "$root/scripts/build.sh" --target "$target"
else
  BUILD_DIR="$build" "$root/scripts/build.sh"
fi
# The device has its own network (wlan0 in a private namespace) unless
# --host-net is given: the renderer, the app server and the Wi-Fi views need it.
net=1
media_given=""
flash_given=""
data_given=""
release=""
release_next=""
args=()
for arg in "$@"; do
  case "$arg" in
    --host-net) net="" ; continue ;;
    --media-sd|--media-usb) media_given=1 ;;
    --flash) flash_given=1 ;;
    --data) data_given=1 ;;
  esac
  if [ -n "$release_next" ]; then
    release="$arg"
    release_next=""
    continue
  fi
  if [ "$arg" = "--release" ]; then
    release_next=1
    continue
  fi
  args+=("$arg")
done
set -- "${args[@]}"
[ -n "$net" ] && set -- --net "$@"

# The card and the USB disk of the device: a copy of the build's demo media,
# made on the first run and kept afterwards, so what a person does on the
# device (deleting songs) lasts like it would on a real card, and the build's
# own tree stays as generated. Remove build/device-media to start afresh.
if [ -z "$media_given" ] && [ -d "$build/media/sdcard" ]; then
  media="$build/device-media"
  if [ ! -d "$media" ]; then
    rm -rf "$media.tmp"
    cp -a "$build/media" "$media.tmp"
    mv "$media.tmp" "$media"
  fi
  set -- --media-sd "$media/sdcard" --media-usb "$media/usb" "$@"
fi
# The device's flash partitions with its NV block: made on the first run and
# kept, so an update's stages and the recorded version last across runs.
# Remove build/device-flash to start from a fresh device.
flashset="$build/bin/flashset"
[ -n "$target" ] && flashset="$build/host/bin/flashset"
if [ -z "$flash_given" ] && [ -x "$flashset" ]; then
  flash="$build/device-flash"
  if [ ! -f "$flash/layout" ]; then
    rm -rf "$flash" "$flash.tmp"
    "$flashset" "$flash.tmp"
    mv "$flash.tmp" "$flash"
  fi
  set -- --flash "$flash" "$@"
fi
# A release for the device to update itself with: a release tree served on
# its update address (asked at each start-up), or "build": a signed release
# of the current build on the simulated USB disk, for the update view.
if [ "$release" = build ]; then
  export RELEASE_PUB="$build/release.pub"
  "$root/sim/device-release" "$build" "${flash:-}" "${media:-}" || exit 1
elif [ -n "$release" ]; then
  export RELEASE_DIR
  RELEASE_DIR="$(cd "$release" && pwd)"
fi
# The device's settings (/usr/data: volume, name, favourites, Wi-Fi): kept
# from run to run as on the device's flash. Remove build/device-data to start
# with factory settings.
if [ -z "$data_given" ]; then
  mkdir -p "$build/device-data"
  set -- --data "$build/device-data" "$@"
fi
if [ -z "$net" ]; then
  exec "${device_run[@]}" "$root/sim/devroot" --build "$build" "$@" -- "$root/scripts/run.sh" --in-device
fi
shared="$(mktemp -d "$build/panel.XXXXXX")"
export PANEL_SOCKET="$shared/panel.sock"
trap 'rm -rf "$shared"' EXIT
# Its first line says where it listens, or why it cannot.
exec {forward_out}< <(exec "$root/sim/panel/panel-forward" --port "${PANEL_PORT:-8480}" \
  --to "$PANEL_SOCKET" 2>&1)
forward=$!
trap 'kill -TERM "$forward" 2>/dev/null || true; wait "$forward" 2>/dev/null || true; rm -rf "$shared"' EXIT
line=""
IFS= read -r line <&"$forward_out" || true
echo "$line"
case "$line" in
  "panel: "*) ;;
  *) exit 1 ;;
esac
cat <&"$forward_out" &
# The device runs in the background so that a SIGTERM or SIGHUP to this
# shell reaches its trap at once and is handed on (Ctrl-C reaches the whole
# process group by itself).
"${device_run[@]}" "$root/sim/devroot" --build "$build" "$@" -- "$root/scripts/run.sh" --in-device &
device=$!
trap 'kill -TERM "$device" 2>/dev/null || true' TERM HUP
trap '' INT
status=0
while :; do
  wait "$device" && status=0 || status=$?
  # A trapped signal ends the wait early: wait again for the device itself.
  kill -0 "$device" 2>/dev/null || break
done
exit "$status"
