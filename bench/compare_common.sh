# Sourced by bench/compare.sh and bench/compare_frames.sh: the host build, ONNX Runtime's C interface and the
# networks exported for it, on one pinned core. Expects root, build_root, seconds (the least time each engine is
# timed per round) and py to be set.

# compare_prepare SCRIPT TARGET...: installs what the comparison needs beyond the build's packages, builds TARGETs
# (and export_network, qiv_model) in $build, compiles bench/count/ort_run.c against ONNX Runtime's x64 library;
# sets build, work, node_dir, runner, core, pin and qiv_model.
compare_prepare() {
  local script=$1
  shift
  build=$build_root/compare
  work=$build/networks
  node_dir=$build/node
  "$root/scripts/deps.sh"
  source "$root/bench/comparison_packages.sh"
  install_missing "$script" python3-torch python3-torchaudio python3-onnx python3-numpy gcc
  install_onnxruntime_node "$node_dir" onnxruntime-node@1.31.1
  local ort_lib=$node_dir/node_modules/onnxruntime-node/bin/napi-v6/linux/x64

  echo "=== build ($build)"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build_root/compare.configure.log" 2>&1
  cmake --build "$build" -j "${QIV_JOBS:-4}" --target "$@" export_network qiv_model \
    >"$build_root/compare.build.log" 2>&1 || { tail -30 "$build_root/compare.build.log"; exit 1; }

  # ONNX Runtime's x64 library through its C interface (bench/count/ort_run.c, as count_ort.sh runs the arm64 one).
  runner=$build/ort_run_x64
  if [ ! -f "$runner" ] || [ "$root/bench/count/ort_run.c" -nt "$runner" ]; then
    gcc -O2 -o "$runner" "$root/bench/count/ort_run.c" "$ort_lib/libonnxruntime.so.1" -lm -Wl,-rpath,"$ort_lib"
  fi
  core=${QIV_CORE:-$($py -c 'import os; print(max(os.sched_getaffinity(0)))')}
  pin=(taskset -c "$core")
  mkdir -p "$work"
  qiv_model=$(find "$build/" -name qiv_model -type f -perm -u+x | head -1)
}

# export_net NAME DIR [MAKE OPTION...]: writes network NAME (seed 2026 and the options) to DIR, exports it, converts
# it for ONNX Runtime and checks that ONNX Runtime's C interface gives the engine's embedding.
export_net() {
  local net=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  "$qiv_model" make "$net" "$dir/$net.zarn" --seed 2026 "$@"
  "${pin[@]}" "$build/bench/export_network" "$dir/$net.zarn" "$dir" >/dev/null
  "$py" "$root/bench/export_network.py" "$dir"
  "$py" -c 'import json, sys; print(*json.load(open(sys.argv[1]))["input"])' "$dir/network.json" \
    >"$dir/input_shape.txt"
  # shellcheck disable=SC2046
  ORT_RUN_WARMUP=0 "${pin[@]}" "$runner" "$dir/network.onnx" "$dir/features.f32" \
    $(cat "$dir/input_shape.txt") "$dir/embedding.f32" 1 >/dev/null 2>"$build/ort_run.log" ||
    { cat "$build/ort_run.log"; exit 1; }
}

ms() { sed -n 's/^ms //p'; }

# engine BENCHMARK: one benchmark of bench_xvector, its processor time per iteration in ms.
engine() {
  "${pin[@]}" "$build/bench/bench_xvector" --benchmark_filter="^$1\$" --benchmark_min_time="$seconds" \
    --benchmark_out="$build/bench_round.json" --benchmark_out_format=json >/dev/null 2>&1
  "$py" -c 'import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"][0]
print("ms %.4f" % (b["cpu_time"] * {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]))' "$build/bench_round.json"
}

# ortc_dir DIR PER_SECOND: the network of DIR through ONNX Runtime's C interface, as many runs as take about
# SECONDS_PER_RUN at PER_SECOND runs a second.
ortc_dir() {
  local runs
  runs=$(awk -v s="$seconds" -v r="$2" 'BEGIN { n = int(s * r); print (n < 1 ? 1 : n) }')
  # shellcheck disable=SC2046
  "${pin[@]}" "$runner" "$1/network.onnx" "$1/features.f32" $(cat "$1/input_shape.txt") - "$runs" \
    2>/dev/null | sed -n 's/^ms \([0-9.]*\).*/ms \1/p'
}
