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
rounds=${ROUNDS:-5}
seconds=${SECONDS_PER_RUN:-2}
py=/usr/bin/python3
source "$root/bench/compare_common.sh"
compare_prepare compare.sh bench_xvector

echo "=== export (core $core)"
for net in xv-small xv-full; do
  export_net "$net" "$work/$net"
  echo "  $net"
  NODE_PATH=$node_dir/node_modules "${pin[@]}" node "$root/bench/compare_ort.js" "$work/$net" 0 >/dev/null
done

pcm=$root/tests/data/kaldi/inputs/speech_a_64000.s16
times=$build/compare_times.txt
: >"$times"
# ortc NET: ONNX Runtime through its C interface, as many runs as take about SECONDS_PER_RUN.
ortc() {
  local per_second=250
  [ "$1" = xv-full ] && per_second=25
  ortc_dir "$work/$1" "$per_second"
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
