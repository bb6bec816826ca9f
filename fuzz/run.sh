#!/usr/bin/env bash
# Fuzzes the model reader: configures a clang build in BUILD_DIR, builds the fuzz target, writes the seed corpus
# from the model writer and runs the fuzzer for SECONDS (default 60). Exits non-zero when the fuzzer finds a fault.
#   fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail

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
cmake --build "$BUILD_DIR" --target qiv_fuzz_model_reader qiv_fuzz_corpus -j8

SEEDS="$BUILD_DIR/fuzz/seeds"
CORPUS="$BUILD_DIR/fuzz/corpus"
ARTIFACTS="$BUILD_DIR/fuzz/artifacts"
rm -rf "$SEEDS"
mkdir -p "$SEEDS" "$CORPUS" "$ARTIFACTS"
"$BUILD_DIR/fuzz/qiv_fuzz_corpus" "$SEEDS"

# Standard output is closed: every refused image writes its fatal line there. A refused image must still leave
# nothing behind once mt_destroy_model has run, so leaks are findings too.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
UBSAN_OPTIONS=print_stacktrace=1 \
  "$BUILD_DIR/fuzz/qiv_fuzz_model_reader" -max_total_time="$RUN_SECONDS" -close_fd_mask=1 -max_len=16384 \
  -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$ARTIFACTS/" "$CORPUS" "$SEEDS"
