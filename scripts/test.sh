#!/usr/bin/env bash
# The test command: sets up the machine, builds everything and runs every test,
# on the PC build, on its ThreadSanitizer build, through the fuzz targets'
# saved inputs, then on the device build (32-bit mipsel) under qemu-user.
#   scripts/test.sh [ctest options...]   the options go to both test runs
#   KIT_DEVICE_TESTS=0 scripts/test.sh   the PC build only
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j"$(nproc)" "$@")

# The same suite on the ThreadSanitizer build (build-tsan/, or
# $TSAN_BUILD_DIR): a report from any program a test starts fails that test
# (scripts/tsan-run). Reports of a program that no test's wrapper covers land
# in tsan/unclaimed and fail the run too.
tsan="${TSAN_BUILD_DIR:-$build-tsan}"
BUILD_DIR="$tsan" "$root/scripts/build.sh" -DKIT_SANITIZE=thread
rm -rf "$tsan/tsan"
mkdir -p "$tsan/tsan/unclaimed"
(cd "$tsan" && TSAN_OPTIONS="log_path=$tsan/tsan/unclaimed/report" \
  ctest --output-on-failure -j"$(nproc)" "$@")
if compgen -G "$tsan/tsan/unclaimed/report*" > /dev/null; then
  cat "$tsan/tsan/unclaimed"/report* >&2
  echo "test: ThreadSanitizer reports outside any test's wrapper (above)" >&2
  exit 1
fi

# Fuzz regression: every seed and every saved crasher of tests/fuzz goes once
# through its fuzz target (a replay of seconds, not a fuzzing run; the targets
# are built with clang into build-fuzz/). Any sanitizer report fails the run.
"$root/scripts/fuzz.sh" replay

# ---- The device build: the sysroot (kept in build-mipsel/sysroot), the
# whole kit cross-built for mipsel with warnings as errors, and the whole
# suite with every program of the device (tests, daemons, the programs they
# start) run under qemu-mipsel through sim/mipsel-run.
if [ "${KIT_DEVICE_TESTS:-1}" != 0 ]; then
  device="$root/build-mipsel"
  BUILD_DIR="$device" "$root/scripts/build.sh" --target mipsel
  (cd "$device" && "$root/sim/mipsel-run" --sysroot "$device/sysroot" -- \
    ctest --output-on-failure -j"$(nproc)" --timeout 900 "$@")
fi
