#!/usr/bin/env bash
# The fuzz targets of tests/fuzz (libFuzzer, clang, ASan and UBSan), built
# into build-fuzz/ (or $FUZZ_BUILD_DIR) and run in the device sandbox.
#
#   scripts/fuzz.sh build                 configure and build every target
#   scripts/fuzz.sh replay [target...]    run every seed and saved crasher once
#                                         through its target; fails on any report
#   scripts/fuzz.sh run SECONDS [target...]
#                                         fuzz each target for SECONDS, at most
#                                         $FUZZ_JOBS (default 4) at a time; new
#                                         inputs go to build-fuzz/corpus/<target>,
#                                         findings to build-fuzz/findings/<target>
# FUZZ_SKIP_BUILD=1 runs what is built as it is; FUZZ_FLAGS adds libFuzzer
# options to a run (for example -detect_leaks=0).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
fuzzdir="$root/tests/fuzz"

build_targets() {
  [ -n "${FUZZ_SKIP_BUILD:-}" ] && return 0
  "$root/scripts/setup.sh"
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DKIT_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target fuzz_all
}

# Every target built by the fuzz build, or the ones named.
targets() {
  if [ $# -gt 0 ]; then
    printf '%s\n' "$@"
  else
    sed -n 's/^kit_fuzz(\(fuzz_[a-z_]*\) .*/\1/p' "$fuzzdir/CMakeLists.txt" | sed 's/^fuzz_//'
  fi
}

# in_device TARGET cmd...: runs cmd in the device sandbox; the target that
# reads the file list against flash partitions gets the simulated device's
# flash (made once by flashset into build-fuzz/flash).
in_device() {
  local name="$1" flash=()
  shift
  if [ "$name" = updater_files ]; then
    [ -f "$build/flash/layout" ] || "$build/bin/flashset" "$build/flash" > /dev/null
    flash=(--flash "$build/flash")
  fi
  "$root/sim/devroot" --build "$build" --no-daemons "${flash[@]}" -- "$@"
}

replay() {
  local failed=0 passed=0 name inputs
  for name in $(targets "$@"); do
    mapfile -t inputs < <(find "$fuzzdir/corpus/$name" "$fuzzdir/crashers/$name" -type f 2>/dev/null | sort)
    if [ ${#inputs[@]} -eq 0 ]; then
      echo "fuzz replay: $name has no seed" >&2
      failed=$((failed + 1))
      continue
    fi
    if in_device "$name" "$build/bin/fuzz_$name" -runs=1 "${inputs[@]}" > "$build/replay-$name.log" 2>&1; then
      passed=$((passed + 1))
      echo "fuzz replay: $name: ${#inputs[@]} inputs, no report"
    else
      failed=$((failed + 1))
      echo "fuzz replay: $name FAILED (${#inputs[@]} inputs):" >&2
      tail -n 40 "$build/replay-$name.log" >&2
    fi
  done
  echo "fuzz-replay: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

run_one() {
  local name="$1" seconds="$2"
  local corpus="$build/corpus/$name" findings="$build/findings/$name"
  mkdir -p "$corpus" "$findings"
  # The code's own diagnostics are closed off (-close_fd_mask); libFuzzer and
  # the sanitizers still report.
  # shellcheck disable=SC2086
  in_device "$name" "$build/bin/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=3 \
    -artifact_prefix="$findings/" ${FUZZ_FLAGS:-} "$corpus" "$fuzzdir/corpus/$name" \
    > "$build/fuzz-$name.log" 2>&1 || true
  local execs cov ft
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz-$name.log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$build/fuzz-$name.log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$build/fuzz-$name.log" | tail -n 1 | cut -d' ' -f2)
  printf '%-16s %4ss  execs %-10s cov %-6s ft %-6s findings %s\n' "$name" "$seconds" \
    "${execs:-?}" "${cov:-?}" "${ft:-?}" "$(find "$findings" -type f | wc -l)"
}

case "${1:-}" in
  build)
    build_targets
    ;;
  replay)
    shift
    build_targets
    replay "$@"
    ;;
  run)
    shift
    seconds="${1:?seconds}"
    shift
    build_targets
    jobs="${FUZZ_JOBS:-4}"
    for name in $(targets "$@"); do
      while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
      done
      run_one "$name" "$seconds" &
    done
    wait
    ;;
  *)
    sed -n '2,15p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
