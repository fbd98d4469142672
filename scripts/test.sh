#!/usr/bin/env bash
# The test command: sets up the machine, builds everything and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"

# Fuzz regression: every seed and every saved crasher of tests/fuzz goes once
# through its fuzz target (a replay of seconds, not a fuzzing run; the targets
# are built with clang into build-fuzz/). Any sanitizer report fails the run.
"$root/scripts/fuzz.sh" replay
