#!/usr/bin/env bash
# Counts the guest instructions ONNX Runtime's arm64 library (npm onnxruntime-node) executes for one run of the
# XV-small and XV-full networks under qemu-aarch64, with the same counter as bench/count_arm.sh: the anchor its
# figures are compared with. The networks are the model files count_arm.sh counts (the same seed), exported as
# bench/compare.sh does (bench/export_network, bench/export_network.py); bench/count/ort_run.c runs them through
# ONNX Runtime's C interface (one thread, every graph optimisation) and checks the embedding against the engine's
# (1e-4 of its largest value) in every counted process. One run = a process running twice minus one running once.
#
# ONNX Runtime's processor detection reads "/proc/cpuinfo" and fails on the host's x86 one: every counted process
# runs in a private mount namespace with a phone's processor file of tests/data (one entry per processor that
# /sys/devices/system/cpu shows) bind-mounted over it. It needs Debian's arm64 C library as qemu's library root
# (libc6:arm64; with the cross toolchain's library root session creation never ends). Root is needed for both;
# the script installs what it lacks (apt, npm) as compare.sh does.
#
# It prints ONNX Runtime's instructions per run and per multiply-add on each emulated processor and, when
# bench/count_arm.sh has counted the engine, the engine's fp32 run on each class beside it (engine / ONNX Runtime).
# A benchmark, run by hand; not part of the tests.
# Usage: bench/count_ort.sh   Environment: QIV_BUILD_ROOT (build/ in the tree), QIV_JOBS (6),
#   ORT_CPUS (default "cortex-a53:phone_armv8_a53 cortex-a76:phone_armv82_a55_a76": qemu processor and the
#   processor file it is shown).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${QIV_BUILD_ROOT:-$root/build}
build=$build_root/count-aarch64
host=$build_root/compare
work=$build_root/count
node_dir=$host/node
jobs=${QIV_JOBS:-6}
cpus=${ORT_CPUS:-"cortex-a53:phone_armv8_a53 cortex-a76:phone_armv82_a55_a76"}
ort_version=1.31.1
py=/usr/bin/python3
case $root in *" "*) echo "count_ort.sh: the tree's path must not hold spaces" >&2; exit 1 ;; esac
if [ "$(id -u)" -ne 0 ]; then
  echo "count_ort.sh: run as root (a private mount namespace shows ONNX Runtime an ARM /proc/cpuinfo)" >&2
  exit 1
fi

"$root/scripts/deps.sh"
source "$root/bench/comparison_packages.sh"
install_missing count_ort.sh python3-torch python3-onnx python3-numpy gcc-aarch64-linux-gnu libc6:arm64 \
  libstdc++6:arm64
install_onnxruntime_node "$node_dir" "onnxruntime-node@$ort_version"
ort_lib=$node_dir/node_modules/onnxruntime-node/bin/napi-v6/linux/arm64

source "$root/bench/count/common.sh"
build_counter
build_aarch64 count_network
# The host tree of compare.sh: the model writer and export_network.
echo "=== build $host"
cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build_root/compare.configure.log" 2>&1
cmake --build "$host" -j "$jobs" --target export_network qiv_model >"$build_root/compare.build.log" 2>&1 ||
  { tail -30 "$build_root/compare.build.log"; exit 1; }
runner=$work/ort_run_arm64
if [ ! -f "$runner" ] || [ "$root/bench/count/ort_run.c" -nt "$runner" ]; then
  aarch64-linux-gnu-gcc -O2 -o "$runner" "$root/bench/count/ort_run.c" "$ort_lib/libonnxruntime.so.1" -lm \
    -Wl,-rpath,"$ort_lib"
fi

# The processor files ONNX Runtime is shown: the phone's entries repeated, renumbered, for every processor of
# /sys/devices/system/cpu.
processors=$(ls -d /sys/devices/system/cpu/cpu[0-9]* | wc -l)
for entry in $cpus; do
  IFS=: read -r cpu fixture <<<"$entry"
  "$py" - "$root/tests/data/cpuinfo/$fixture.txt" "$processors" >"$work/cpuinfo.$cpu.txt" <<'PY'
import re, sys
blocks = [b for b in open(sys.argv[1]).read().strip().split("\n\n") if b.strip()]
for i in range(int(sys.argv[2])):
    print(re.sub(r"^processor\s*:.*$", "processor\t: %d" % i, blocks[i % len(blocks)], flags=re.M) + "\n")
PY
done

one=$root/bench/count/count_one.sh
counts=$work/counts
mkdir -p "$counts" "$work/networks"
qiv_model=$(find "$host" -name qiv_model -type f -perm -u+x | head -1)
jobfile=$work/ort_jobs.txt
: >"$jobfile"
: >"$work/ort.txt"
for net in xv-small xv-full; do
  dir=$work/networks/$net.onnx.d
  mkdir -p "$dir"
  "$qiv_model" make "$net" "$work/networks/$net.zarn" --seed 2026
  "$host/bench/export_network" "$work/networks/$net.zarn" "$dir" >/dev/null
  echo "=== export $net"
  "$py" "$root/bench/export_network.py" "$dir"
  read -r d0 d1 d2 < <("$py" -c 'import json, sys; print(*json.load(open(sys.argv[1]))["input"])' "$dir/network.json")
  macs=$(qemu-aarch64 -L /usr/aarch64-linux-gnu "$build/count_network" macs "$work/networks/$net.zarn" 2>/dev/null |
    tail -1)
  for entry in $cpus; do
    IFS=: read -r cpu fixture <<<"$entry"
    for runs in 1 2; do
      echo "env QIV_BIND_CPUINFO=$work/cpuinfo.$cpu.txt ORT_RUN_WARMUP=0 $one $work/insn_count.so / " \
        "$counts/ort.$net.$cpu.$runs $cpu $runner $dir/network.onnx $dir/features.f32 $d0 $d1 $d2" \
        "$dir/embedding.f32 $runs" >>"$jobfile"
    done
    printf '%s\t%s\t%s\n' "$net" "$cpu" "$macs" >>"$work/ort.txt"
  done
done

echo "=== counting $(wc -l <"$jobfile") processes under qemu ($jobs at a time)"
xargs -r -P "$jobs" -L 1 env <"$jobfile"
for f in "$counts"/ort.*.err; do
  if grep -q "embedding differs" "$f"; then
    echo "count_ort.sh: ONNX Runtime's embedding differs from the engine's ($f)" >&2
  fi
done
sed -n 's/^ONNX Runtime /ONNX Runtime version /p' "$(ls "$counts"/ort.*.err | head -1)"
"$root/bench/count/summary.py" ort "$work"
