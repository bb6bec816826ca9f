#!/usr/bin/env bash
# Compares the engine with ONNX Runtime (npm onnxruntime-node, through Node and through its C interface) and PyTorch (Debian python3-torch, TorchScript,
# frozen) on the XV-small and XV-full fixture networks, and its features with torchaudio's Kaldi-compatible MFCC,
# on one pinned core. Every network gets the model file's weights and the engine's features of the 4 s benchmark
# utterance; the embeddings must agree within 1e-4 (relative to the largest) before anything is timed. Then ROUNDS
# interleaved rounds each time every engine once, each beside what it is compared with; the script prints the
# per-round times, the medians and the median of the rounds' ratios.
# Times are processor time per run (each process's own), so that other load sharing the core does not count.
# A benchmark, run by hand; not part of the tests.
# Usage: bench/compare.sh   Environment: QIV_CORE (default: the last core this shell may run on), ROUNDS (5),
#        SECONDS_PER_RUN (2, the least time each engine is timed per round), QIV_BUILD_ROOT (build/ in the tree),
#        QIV_JOBS (4).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${QIV_BUILD_ROOT:-$root/build}
build=$build_root/compare
work=$build/networks
node_dir=$build/node
rounds=${ROUNDS:-5}
seconds=${SECONDS_PER_RUN:-2}
py=/usr/bin/python3

# What the comparison needs beyond the build's packages.
"$root/scripts/deps.sh"
source "$root/bench/comparison_packages.sh"
install_missing compare.sh python3-torch python3-torchaudio python3-onnx python3-numpy gcc
install_onnxruntime_node "$node_dir" onnxruntime-node@1.31.1
ort_lib=$node_dir/node_modules/onnxruntime-node/bin/napi-v6/linux/x64

echo "=== build ($build)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build_root/compare.configure.log" 2>&1
cmake --build "$build" -j "${QIV_JOBS:-4}" --target bench_xvector export_network qiv_model \
  >"$build_root/compare.build.log" 2>&1 || { tail -30 "$build_root/compare.build.log"; exit 1; }

# ONNX Runtime's x64 library through its C interface (bench/count/ort_run.c, as count_ort.sh runs the arm64 one).
runner=$build/ort_run_x64
if [ ! -f "$runner" ] || [ "$root/bench/count/ort_run.c" -nt "$runner" ]; then
  gcc -O2 -o "$runner" "$root/bench/count/ort_run.c" "$ort_lib/libonnxruntime.so.1" -lm -Wl,-rpath,"$ort_lib"
fi

core=${QIV_CORE:-$($py -c 'import os; print(max(os.sched_getaffinity(0)))')}
pin=(taskset -c "$core")
echo "=== export (core $core)"
mkdir -p "$work"
qiv_model=$(find "$build" -name qiv_model -type f -perm -u+x | head -1)
for net in xv-small xv-full; do
  mkdir -p "$work/$net"
  "$qiv_model" make "$net" "$work/$net/$net.zarn" --seed 2026
  "${pin[@]}" "$build/bench/export_network" "$work/$net/$net.zarn" "$work/$net" >/dev/null
  echo "  $net"
  "$py" "$root/bench/export_network.py" "$work/$net"
  NODE_PATH=$node_dir/node_modules "${pin[@]}" node "$root/bench/compare_ort.js" "$work/$net" 0 >/dev/null
  "$py" -c 'import json, sys; print(*json.load(open(sys.argv[1]))["input"])' "$work/$net/network.json" \
    >"$work/$net/input_shape.txt"
  # shellcheck disable=SC2046
  ORT_RUN_WARMUP=0 "${pin[@]}" "$runner" "$work/$net/network.onnx" "$work/$net/features.f32" \
    $(cat "$work/$net/input_shape.txt") "$work/$net/embedding.f32" 1 >/dev/null 2>"$build/ort_run.log" ||
    { cat "$build/ort_run.log"; exit 1; }
done

pcm=$root/tests/data/kaldi/inputs/speech_a_64000.s16
times=$build/compare_times.txt
: >"$times"
ms() { sed -n 's/^ms //p'; }
# engine BENCHMARK: one benchmark of bench_xvector, its processor time per iteration in ms.
engine() {
  "${pin[@]}" "$build/bench/bench_xvector" --benchmark_filter="^$1\$" --benchmark_min_time="$seconds" \
    --benchmark_out="$build/bench_round.json" --benchmark_out_format=json >/dev/null 2>&1
  "$py" -c 'import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"][0]
print("ms %.4f" % (b["cpu_time"] * {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]))' "$build/bench_round.json"
}
# ortc NET: ONNX Runtime through its C interface, as many runs as take about SECONDS_PER_RUN.
ortc() {
  local per_second=250
  [ "$1" = xv-full ] && per_second=25
  local runs
  runs=$(awk -v s="$seconds" -v r="$per_second" 'BEGIN { n = int(s * r); print (n < 1 ? 1 : n) }')
  # shellcheck disable=SC2046
  "${pin[@]}" "$runner" "$work/$1/network.onnx" "$work/$1/features.f32" $(cat "$work/$1/input_shape.txt") - "$runs" \
    2>/dev/null | sed -n 's/^ms \([0-9.]*\).*/ms \1/p'
}
ort() { NODE_PATH=$node_dir/node_modules "${pin[@]}" node "$root/bench/compare_ort.js" "$work/$1" "$seconds" 2>/dev/null; }
torchscript() { "${pin[@]}" "$py" "$root/bench/compare_torch.py" net "$work/$1" "$seconds"; }
mfcc() { "${pin[@]}" "$py" "$root/bench/compare_torch.py" mfcc "$pcm" "$seconds"; }
# Every measurement of a round, side by side with the ones it is compared with (the order turns every round).
measurements=(
  "engine run xv-small|engine BM_Run/full:0" "onnxruntime-c xv-small|ortc xv-small" "onnxruntime xv-small|ort xv-small"
  "torchscript xv-small|torchscript xv-small"
  "engine network xv-small|engine BM_Network/full:0"
  "engine run xv-full|engine BM_Run/full:1" "onnxruntime-c xv-full|ortc xv-full" "onnxruntime xv-full|ort xv-full"
  "torchscript xv-full|torchscript xv-full"
  "engine network xv-full|engine BM_Network/full:1"
  "engine features|engine BM_Features" "torchaudio mfcc|mfcc" "engine process xv-full|engine BM_Process/full:1")
for r in $(seq 1 "$rounds"); do
  echo "=== round $r"
  order=("${measurements[@]}")
  if [ $((r % 2)) -eq 0 ]; then
    order=()
    for ((i = ${#measurements[@]} - 1; i >= 0; i--)); do order+=("${measurements[i]}"); done
  fi
  for m in "${order[@]}"; do
    name=${m%%|*}
    # shellcheck disable=SC2086
    t=$(${m#*|} | ms)
    printf '%s\t%s\t%s\n' "$r" "$name" "$t" >>"$times"
    echo "  $name: $t ms"
  done
done

"$py" - "$times" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    r, name, t = line.rstrip("\n").split("\t")
    rows.setdefault(name, []).append(float(t))
med = {k: statistics.median(v) for k, v in rows.items()}
print("=== medians of %d rounds (ms)" % max(len(v) for v in rows.values()))
for k in sorted(med):
    print("  %-26s %9.3f   (%s)" % (k, med[k], ", ".join("%.3f" % x for x in rows[k])))
def ratio(label, num, dens):
    per_round = [n / sum(d[i] for d in dens) for i, n in enumerate(num)]
    print("  %-58s %6.2fx   (%s)" % (label, statistics.median(per_round), ", ".join("%.2f" % x for x in per_round)))
    return statistics.median(per_round)
print("=== ratios, median of the rounds' ratios (engine / other; below 1 is faster)")
run_ratios = []
for net in ("xv-small", "xv-full"):
    run_ratios.append(ratio("%s run / onnxruntime (C interface)" % net, rows["engine run " + net],
                            [rows["onnxruntime-c " + net]]))
    run_ratios.append(ratio("%s run / onnxruntime (Node)" % net, rows["engine run " + net], [rows["onnxruntime " + net]]))
    ratio("%s run / torchscript" % net, rows["engine run " + net], [rows["torchscript " + net]])
    ratio("%s network with creation / onnxruntime (C interface)" % net, rows["engine network " + net],
          [rows["onnxruntime-c " + net]])
    ratio("%s network with creation / onnxruntime (Node)" % net, rows["engine network " + net],
          [rows["onnxruntime " + net]])
ratio("features / torchaudio mfcc", rows["engine features"], [rows["torchaudio mfcc"]])
ratio("process xv-full / (onnxruntime xv-full (C interface) + torchaudio mfcc)", rows["engine process xv-full"],
      [rows["onnxruntime-c xv-full"], rows["torchaudio mfcc"]])
ratio("process xv-full / (onnxruntime xv-full (Node) + torchaudio mfcc)", rows["engine process xv-full"],
      [rows["onnxruntime xv-full"], rows["torchaudio mfcc"]])
print("=== one run / onnxruntime side by side (C interface, Node): xv-small %.2fx, %.2fx; xv-full %.2fx, %.2fx"
      % tuple(run_ratios))
PY
