#!/usr/bin/env bash
# Fuzzes the model reader and the C interface: configures a clang build in BUILD_DIR, builds both targets, writes
# their seed corpora from the model writer and runs each fuzzer for SECONDS (default 60). Exits non-zero when a
# fuzzer finds a fault; the reproducer is left in BUILD_DIR/fuzz/artifacts.
#   fuzz/run.sh BUILD_DIR [SECONDS]
# Environment: QIV_JOBS (build jobs, default 6).
set -uo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
BUILD_DIR=$1
RUN_SECONDS=${2:-60}
SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)

cmake -S "$SOURCE_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQIV_FUZZ=ON -DQIV_BUILD_TESTS=OFF > "$BUILD_DIR.configure.log" 2>&1 \
  || { cat "$BUILD_DIR.configure.log" >&2; exit 1; }
cmake --build "$BUILD_DIR" --target qiv_fuzz_model_reader qiv_fuzz_c_api qiv_fuzz_corpus -j"${QIV_JOBS:-6}" || exit 1

ARTIFACTS="$BUILD_DIR/fuzz/artifacts"
mkdir -p "$ARTIFACTS"
status=0

# run_fuzzer NAME TARGET MAX_LEN TIMEOUT SEED-ARGS...: writes the seeds, runs the target for RUN_SECONDS; an input
# that takes longer than TIMEOUT seconds is a finding. MAX_LEN "seeds" takes the largest seed's length.
# Standard output is closed: every refused image writes its fatal line there. A refused image must still leave
# nothing behind once it has been released, so leaks are findings too.
run_fuzzer() {
  local name=$1 target=$2 max_len=$3 timeout=$4; shift 4
  local seeds="$BUILD_DIR/fuzz/$name-seeds" corpus="$BUILD_DIR/fuzz/$name-corpus"
  rm -rf "$seeds"
  mkdir -p "$seeds" "$corpus"
  "$BUILD_DIR/fuzz/qiv_fuzz_corpus" "$@" "$seeds" || return 1
  if [ "$max_len" = seeds ]; then
    max_len=$(find "$seeds" -type f -printf '%s\n' | sort -n | tail -1)
  fi
  echo "=== fuzzing $name for $RUN_SECONDS s"
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1 \
    "$BUILD_DIR/fuzz/$target" -max_total_time="$RUN_SECONDS" -close_fd_mask=1 -max_len="$max_len" \
    -rss_limit_mb=2048 -timeout="$timeout" -print_final_stats=1 -artifact_prefix="$ARTIFACTS/$name-" "$corpus" "$seeds"
}

run_fuzzer model-reader qiv_fuzz_model_reader 16384 10 || status=1
# The C interface is seeded with every network the writer makes, whole: the largest x-vector network takes
# 10 to 20 seconds per input here (two runs of 400 frames under the sanitizers).
run_fuzzer c-api qiv_fuzz_c_api seeds 60 --networks || status=1
exit $status
