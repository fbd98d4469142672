#!/usr/bin/env bash
# Configures and builds the kit.
#   scripts/build.sh [cmake options...]                  the PC build, into build/ (or $BUILD_DIR)
#   scripts/build.sh --target mipsel [cmake options...]  the device build, into build-mipsel/
#                                                        (or $BUILD_DIR)
# The device build first makes the device's sysroot (scripts/sysroot.sh, kept
# in build-mipsel/sysroot) and a native build of the build-time tools
# (build-mipsel/host), whose fonts, pictures and demo media it stages as the
# PC build does; its tree has the same layout (bin, lib, stage).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target=""
if [ "${1:-}" = "--target" ]; then
  target="${2:-}"
  shift 2 || { echo "build: --target needs a name (mipsel)" >&2; exit 2; }
fi
"$root/scripts/setup.sh"
case "$target" in
  "")
    build="${BUILD_DIR:-$root/build}"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
    cmake --build "$build" -j"$(nproc)"
    ;;
  mipsel)
    build="${BUILD_DIR:-$root/build-mipsel}"
    "$root/scripts/sysroot.sh" "$build/sysroot"
    cmake -S "$root" -B "$build/host" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    # shellcheck disable=SC2046
    cmake --build "$build/host" -j"$(nproc)" --target \
      $(sed -n 's/^set(KIT_HOST_TOOL_NAMES \(.*\))$/\1/p' "$root/cmake/kit.cmake")
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mipsel-toolchain.cmake" -DKIT_SYSROOT="$build/sysroot" \
      -DKIT_HOST_TOOLS="$build/host/kit-host-tools.cmake" "$@" >/dev/null
    cmake --build "$build" -j"$(nproc)"
    ;;
  *)
    echo "build: unknown target $target (known: mipsel)" >&2
    exit 2
    ;;
esac
