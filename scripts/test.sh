#!/usr/bin/env bash
# Checks the formatting, builds the library four ways and runs every test:
#   format    every tracked C++ source formatted as .clang-format says (scripts/format.sh)
#   host      x86_64
#   asan      x86_64 with AddressSanitizer and UndefinedBehaviorSanitizer
#   aarch64   cross-compiled, tests run under qemu-aarch64
#   tsan      x86_64 with ThreadSanitizer, the tests that run on several threads
# then fuzzes the model reader and the C interface for a bounded time each. Ends with one line "N passed, N failed".
# Usage: scripts/test.sh [format|host|asan|aarch64|tsan|fuzz ...]   (default: all)
# Every build treats compiler warnings as errors (-DQIV_WERROR=ON).
# Environment: QIV_BUILD_ROOT (default build/ in the tree), QIV_JOBS (default: nproc), QIV_FUZZ_SECONDS (60, per fuzz target).
# Longer fuzzing: QIV_FUZZ_SECONDS=3600 QIV_FUZZ_JOBS=4 QIV_FUZZ_CRASHES=DIR scripts/test.sh fuzz runs each target for an
# hour on 4 processes that go on after each finding, and keeps every input that crashed, leaked or hung in DIR
# (default build/fuzz/fuzz/artifacts).
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh" || { echo "0 passed, 1 failed"; exit 1; }

build_root=${QIV_BUILD_ROOT:-$root/build}
jobs=${QIV_JOBS:-$(nproc)}
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(format host asan aarch64 tsan fuzz)
ulimit -c 0

passed=0
failed=0
summary=()

# run_stage NAME CMAKE-ARGS...: configure, build, run ctest; adds its counts.
run_stage() {
  local name=$1; shift
  local dir=$build_root/$name log=$build_root/$name.ctest.log
  echo "=== $name: configure and build"
  if ! cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQIV_WERROR=ON "$@" >"$build_root/$name.configure.log" 2>&1; then
    tail -40 "$build_root/$name.configure.log"
    failed=$((failed + 1)); summary+=("$name: configure failed"); return
  fi
  if ! cmake --build "$dir" -j "$jobs" >"$build_root/$name.build.log" 2>&1; then
    grep -E 'error|Error' "$build_root/$name.build.log" | head -40
    failed=$((failed + 1)); summary+=("$name: build failed"); return
  fi
  echo "=== $name: tests"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error --timeout 900 >"$log" 2>&1
  local rc=$?
  grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*(\*\*\*|Not Run)' "$log" | head -60
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$line" ]; then
    tail -30 "$log"
    failed=$((failed + 1)); summary+=("$name: ctest did not run"); return
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*tests passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
  if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then bad=1; fi
  passed=$((passed + total - bad)); failed=$((failed + bad))
  summary+=("$name: $((total - bad)) passed, $bad failed")
}

mkdir -p "$build_root"
for stage in "${stages[@]}"; do
  case $stage in
    format)
      echo "=== format"
      if "$root/scripts/format.sh"; then
        passed=$((passed + 1)); summary+=("format: 1 passed, 0 failed")
      else
        failed=$((failed + 1)); summary+=("format: 0 passed, 1 failed")
      fi ;;
    host)
      run_stage host ;;
    asan)
      export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
      export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
      run_stage asan -DQIV_SANITIZE=ON
      unset ASAN_OPTIONS UBSAN_OPTIONS ;;
    aarch64)
      run_stage aarch64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" ;;
    tsan)
      export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
      run_stage tsan -DQIV_TSAN=ON
      unset TSAN_OPTIONS ;;
    fuzz)
      if [ -x "$root/fuzz/run.sh" ]; then
        echo "=== fuzz: model reader, C interface (${QIV_FUZZ_SECONDS:-60} s each, ${QIV_FUZZ_JOBS:-1} process(es))"
        if QIV_JOBS=$jobs QIV_WERROR=ON QIV_FUZZ_JOBS=${QIV_FUZZ_JOBS:-1} \
          QIV_FUZZ_CRASHES=${QIV_FUZZ_CRASHES:-$build_root/fuzz/fuzz/artifacts} \
          "$root/fuzz/run.sh" "$build_root/fuzz" "${QIV_FUZZ_SECONDS:-60}" >"$build_root/fuzz.log" 2>&1; then
          passed=$((passed + 1)); summary+=("fuzz: 1 passed, 0 failed")
        else
          tail -40 "$build_root/fuzz.log"
          failed=$((failed + 1)); summary+=("fuzz: 0 passed, 1 failed")
        fi
        # Each target's runs per second.
        while IFS= read -r line; do
          summary+=("  ${line#=== }")
        done < <(grep -E '^=== .* runs per second' "$build_root/fuzz.log")
      fi ;;
    *)
      echo "unknown stage: $stage" >&2; failed=$((failed + 1)) ;;
  esac
done

printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
