#!/usr/bin/env bash
# Makes the device's sysroot: Debian's mipsel libraries and headers that the
# kit builds and runs on, unpacked into a folder (default build-mipsel/sysroot)
# without installing anything on this machine.
#   scripts/sysroot.sh [DIR]
# Debian's mipsel -dev packages cannot be installed beside the PC's amd64 ones
# (the security archive has no mipsel, so shared libraries differ in version),
# so apt runs on a private state of its own (its own lists, an empty package
# status, architecture mipsel, this machine's sources) and only downloads the
# dependency closure; dpkg-deb unpacks each package into the sysroot.
# The result is kept: a later run with the same package list does nothing.
# When this machine has no qemu-mipsel, qemu-user-static is fetched the same
# way (amd64) and its qemu-mipsel-static kept in DIR/.qemu; nothing registers
# it with the machine's binfmt_misc.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sysroot="${1:-$root/build-mipsel/sysroot}"
mkdir -p "$sysroot"
sysroot="$(cd "$sysroot" && pwd)"
list="$root/scripts/device-packages.txt"
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$')
want_qemu=""
command -v qemu-mipsel-static > /dev/null || command -v qemu-mipsel > /dev/null || want_qemu=1
stamp_text="$(printf '%s\n' "${wanted[@]}" "qemu=${want_qemu}" | sha256sum | cut -d' ' -f1)"
if [ -f "$sysroot/.stamp" ] && [ "$(cat "$sysroot/.stamp")" = "$stamp_text" ]; then
  exit 0
fi

# apt's private state beside the sysroot: lists, caches, an empty status.
state="$sysroot.apt"
mkdir -p "$state/lists/partial" "$state/archives/partial" "$state/cache"
: > "$state/status"
apt_private() {
  local arch="$1"
  shift
  apt-get -q -o Debug::NoLocking=1 \
    -o APT::Architecture="$arch" -o APT::Architectures="$arch" \
    -o Dir::State="$state" -o Dir::State::Lists="$state/lists/$arch" \
    -o Dir::State::status="$state/status" \
    -o Dir::Cache="$state/cache/$arch" -o Dir::Cache::archives="$state/archives/$arch" \
    -o APT::Install-Recommends=false -o APT::Get::AllowUnauthenticated=false "$@"
}
fetch() {
  local arch="$1"
  shift
  mkdir -p "$state/lists/$arch/partial" "$state/archives/$arch/partial" "$state/cache/$arch"
  echo "sysroot: fetching the $arch package lists"
  apt_private "$arch" update > "$state/update-$arch.log" 2>&1 || {
    cat "$state/update-$arch.log" >&2
    exit 1
  }
  echo "sysroot: downloading $* and what they depend on ($arch)"
  apt_private "$arch" install -y --download-only "$@" > "$state/download-$arch.log" 2>&1 || {
    cat "$state/download-$arch.log" >&2
    exit 1
  }
}
# Unpacks every downloaded package of ARCH into DIR.
unpack() {
  local arch="$1" dir="$2" deb n=0
  for deb in "$state/archives/$arch"/*.deb; do
    dpkg-deb -x "$deb" "$dir"
    n=$((n + 1))
  done
  echo "sysroot: unpacked $n packages into $dir"
}

rm -rf "$sysroot.new"
mkdir -p "$sysroot.new"
fetch mipsel "${wanted[@]}"
unpack mipsel "$sysroot.new"
# Absolute symbolic links point into this machine's own / : make them relative
# so that they stay inside the sysroot.
while IFS= read -r -d '' link; do
  target="$(readlink "$link")"
  case "$target" in
    /*)
      rel="$(realpath -m --relative-to="$(dirname "$link")" "$sysroot.new$target")"
      ln -sfn "$rel" "$link"
      ;;
  esac
done < <(find "$sysroot.new" -type l -print0)
if [ -n "$want_qemu" ]; then
  fetch amd64 qemu-user-static
  rm -rf "$state/qemu"
  for deb in "$state/archives/amd64"/qemu-user-static_*.deb; do
    dpkg-deb -x "$deb" "$state/qemu"
  done
  mkdir -p "$sysroot.new/.qemu"
  mv "$state/qemu/usr/bin/qemu-mipsel-static" "$sysroot.new/.qemu/"
  rm -rf "$state/qemu"
fi
rm -rf "$sysroot"
mv "$sysroot.new" "$sysroot"
echo "$stamp_text" > "$sysroot/.stamp"
