#!/usr/bin/env bash
# Fuzzes the model reader and the C interface: configures a clang build in BUILD_DIR, builds both targets, writes
# their seed corpora from the model writer and runs each fuzzer for SECONDS (default 60), one after the other.
# Exits non-zero when a fuzzer finds a fault; every input that crashed, leaked, ran out of memory or time is kept in
# the crash folder (named "<target>-crash-<sha1>", "-leak-", "-oom-", "-timeout-"). After each target it prints
# "=== NAME: N runs in S s, R runs per second on P process(es)" (scripts/test.sh shows these lines).
# Every fuzzing process of the C interface runs on a processor of its own (scripts/one_core.sh; the target starts
# itself through it, and so does each process of -fork=N), since creating a model pins the thread that creates it.
#   fuzz/run.sh BUILD_DIR [SECONDS]
# Environment: QIV_JOBS (build jobs, default 6); QIV_WERROR (ON: warnings are errors, as scripts/test.sh builds); QIV_FUZZ_JOBS (fuzzing processes per target, default 1: the
# first finding ends the run; with more, the processes go on after each finding until SECONDS are up);
# QIV_FUZZ_CRASHES (the crash folder, default BUILD_DIR/fuzz/artifacts).
set -uo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
BUILD_DIR=$1
RUN_SECONDS=${2:-60}
SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)

cmake -S "$SOURCE_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQIV_FUZZ=ON -DQIV_BUILD_TESTS=OFF \
  -DQIV_WERROR="${QIV_WERROR:-OFF}" > "$BUILD_DIR.configure.log" 2>&1 \
  || { cat "$BUILD_DIR.configure.log" >&2; exit 1; }
cmake --build "$BUILD_DIR" --target qiv_fuzz_model_reader qiv_fuzz_c_api qiv_fuzz_corpus -j"${QIV_JOBS:-6}" || exit 1

ARTIFACTS=${QIV_FUZZ_CRASHES:-$BUILD_DIR/fuzz/artifacts}
FUZZ_JOBS=${QIV_FUZZ_JOBS:-1}
mkdir -p "$ARTIFACTS"
ARTIFACTS=$(cd "$ARTIFACTS" && pwd)
status=0

# findings NAME: the number of inputs of NAME in the crash folder (slow units, kept beside them, are none).
findings() {
  find "$ARTIFACTS" -maxdepth 1 -type f \( -name "$1-crash-*" -o -name "$1-leak-*" -o -name "$1-oom-*" \
    -o -name "$1-timeout-*" \) | wc -l
}

# rate NAME LOG SECONDS: the runs and runs per second of a finished target, from its final statistics (one
# process) or the last status line of the -fork parent ("#RUNS: cov: ... time: Ts ...": the runs of all its
# processes in T seconds; its "exec/s" is the last job's alone).
rate() {
  local runs per_second
  runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$2" | tail -1)
  per_second=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+).*/\1/p' "$2" | tail -1)
  if [ "$FUZZ_JOBS" -gt 1 ] || [ -z "$runs" ]; then
    local line
    line=$(grep -E '^#[0-9]+: cov: .* time: [0-9]+s' "$2" | tail -1)
    runs=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<<"$line")
    local time
    time=$(sed -nE 's/.* time: ([0-9]+)s.*/\1/p' <<<"$line")
    per_second=
    [ -n "$runs" ] && [ "${time:-0}" -gt 0 ] && per_second=$((runs / time))
  fi
  echo "=== $1: ${runs:-?} runs in $3 s, ${per_second:-?} runs per second on $FUZZ_JOBS process(es)"
}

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
  # The inputs that once were findings are seeds too (read only: new inputs go to the first folder).
  local regression=()
  [ -d "$SOURCE_DIR/tests/data/regression" ] && regression=("$SOURCE_DIR/tests/data/regression")
  local mode=()
  if [ "$FUZZ_JOBS" -gt 1 ]; then
    mode=(-fork="$FUZZ_JOBS" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
  fi
  local before after log="$BUILD_DIR/fuzz/$name.log"
  before=$(findings "$name")
  echo "=== fuzzing $name for $RUN_SECONDS s on $FUZZ_JOBS process(es), findings in $ARTIFACTS"
  local start=$SECONDS
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1 \
    "$BUILD_DIR/fuzz/$target" -max_total_time="$RUN_SECONDS" -close_fd_mask=1 -max_len="$max_len" \
    -rss_limit_mb=2048 -timeout="$timeout" -print_final_stats=1 "${mode[@]}" -artifact_prefix="$ARTIFACTS/$name-" \
    "$corpus" "$seeds" "${regression[@]}" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  rate "$name" "$log" $((SECONDS - start))
  after=$(findings "$name")
  if [ "$after" -gt "$before" ]; then
    echo "=== $name: $((after - before)) new finding(s) in $ARTIFACTS"
    return 1
  fi
  return $rc
}

run_fuzzer model-reader qiv_fuzz_model_reader 16384 10 || status=1
# The C interface is seeded with every network the writer makes, whole: the largest x-vector network takes
# 10 to 20 seconds per input here (two runs of 400 frames under the sanitizers).
run_fuzzer c-api qiv_fuzz_c_api seeds 60 --networks || status=1
exit $status
