#!/usr/bin/env bash
# The engine's cost as the input grows: XV-full over 100, 400, 1600 and 6400 frames (1 s to 64 s of speech; the
# statistics pooling covers every frame), each run by the engine (bench_xvector's BM_RunFrames) and by ONNX Runtime
# through its C interface (bench/count/ort_run.c, npm onnxruntime-node) on the same weights and features, as
# bench/compare.sh runs XV-full at its 400 frames (`qiv_model make xv-full --frames N`, bench/export_network,
# bench/export_network.py; the embeddings must agree within 1e-4 of the largest before anything is timed). ROUNDS
# interleaved rounds time every length in both engines; the script prints processor milliseconds and microseconds
# per frame, the engine / ONNX Runtime ratio of every round, and the engine's cost per frame against its own at
# 400 frames.
# A benchmark, run by hand; not part of the tests.
# Usage: bench/compare_frames.sh   Environment: QIV_CORE (default: the last core this shell may run on), ROUNDS (3),
#        SECONDS_PER_RUN (2), FRAMES ("100 400 1600 6400"), QIV_BUILD_ROOT (build/ in the tree), QIV_JOBS (4).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${QIV_BUILD_ROOT:-$root/build}
rounds=${ROUNDS:-3}
seconds=${SECONDS_PER_RUN:-2}
lengths=${FRAMES:-"100 400 1600 6400"}
py=/usr/bin/python3
source "$root/bench/compare_common.sh"
compare_prepare compare_frames.sh bench_xvector

echo "=== export (core $core)"
for t in $lengths; do
  export_net xv-full "$work/xv-full-$t" --frames "$t"
  echo "  xv-full, $t frames"
done

times=$build/compare_frames_times.txt
: >"$times"
for r in $(seq 1 "$rounds"); do
  echo "=== round $r ($(uptime | sed 's/.*load/load/'))"
  for t in $lengths; do
    # ONNX Runtime runs XV-full's 400 frames about 35 times a second; as many runs as take SECONDS_PER_RUN.
    per_second=$(awk -v t="$t" 'BEGIN { r = 14000 / t; print (r < 1 ? 1 : r) }')
    pair=("engine|engine BM_RunFrames/frames:$t" "onnxruntime-c|ortc_dir $work/xv-full-$t $per_second")
    [ $((r % 2)) -eq 0 ] && pair=("${pair[1]}" "${pair[0]}")
    for m in "${pair[@]}"; do
      # shellcheck disable=SC2086
      v=$(${m#*|} | ms)
      printf '%s\t%s\t%s\t%s\n' "$r" "${m%%|*}" "$t" "$v" >>"$times"
      echo "  $t frames ${m%%|*}: $v ms"
    done
  done
done

"$py" - "$times" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    r, name, t, ms = line.rstrip("\n").split("\t")
    rows.setdefault((name, int(t)), {})[int(r)] = float(ms)
lengths = sorted({t for _, t in rows})
rounds = sorted({r for v in rows.values() for r in v})
print("=== per round: ms (us/frame), engine / onnxruntime")
for r in rounds:
    for t in lengths:
        e, o = rows[("engine", t)][r], rows[("onnxruntime-c", t)][r]
        print("  round %d  %5d frames  engine %8.2f (%5.1f)  onnxruntime-c %8.2f (%5.1f)  ratio %.2f"
              % (r, t, e, 1e3 * e / t, o, 1e3 * o / t, e / o))
print("=== medians of %d rounds" % len(rounds))
base = 400 if 400 in lengths else lengths[0]
for t in lengths:
    e = [rows[("engine", t)][r] for r in rounds]
    o = [rows[("onnxruntime-c", t)][r] for r in rounds]
    ratio = statistics.median(a / b for a, b in zip(e, o))
    own = statistics.median(a / t / (b / base) for a, b in zip(e, (rows[("engine", base)][r] for r in rounds)))
    print("  %5d frames  engine %8.2f ms (%5.1f us/frame)  onnxruntime-c %8.2f ms (%5.1f us/frame)  "
          "engine / onnxruntime %.2f  engine us/frame / its %d-frame one %.2f"
          % (t, statistics.median(e), 1e3 * statistics.median(e) / t, statistics.median(o),
             1e3 * statistics.median(o) / t, ratio, base, own))
PY
