#!/usr/bin/env bash
# Counts the guest instructions the engine executes on the ARM processor classes under qemu-aarch64, with the
# project's own qemu plugin (bench/count/insn_count.cpp). Time means nothing under qemu; an instruction count is
# exact and the same on every run.
#
# Networks: every x-vector form the model writer makes (qiv_model --help: xv-small and xv-full in fp32, fp16 and
# the int8 forms), on every class of CLASSES. The class is chosen by the engine's own processor detection, fed a
# phone's "/proc/cpuinfo" and cpufreq tree from tests/data through the engine's detection-file seam; the script
# checks that detection gives the class it expects. qemu emulates a processor with that class's features
# (QEMU_CPU). For each it prints the instructions of creation plus preparation (a process that creates and prepares
# minus one that only reads the file), of one run (a process running twice minus one running once) and per
# multiply-add, and, when bench/count_ort.sh has counted ONNX Runtime, the ratio of one run to ONNX Runtime's on the
# same emulated processor.
#
# Kernels: the matrix products of the x-vector layer shapes (fp32, fp16, int8; B re-laid once, as the network
# prepares it), the convolution algorithms in fp32, fp16 and int8 (64 -> 64 channels, 56 x 56, 3 x 3 and 1 x 1; every
# algorithm the front-end of the type has, and its own choice) and the binary convolution
# in both codings (DoReFa, XNOR; 64 -> 64 channels, 56 x 56, 3 x 3; one bit pair is one multiply-add) through the
# compute front-ends, with the class named explicitly: preparation (the B or filter transform) and one call. A kernel
# the front-end reports as not available (NOT_SUPPORTED, "... is not built into this library yet", or an algorithm
# the type has no kernel for, such as the direct fp32 convolution) shows as such.
#
# Every counted process runs on a processor of its own (scripts/one_core.sh, through bench/count/count_one.sh):
# creating a model pins its thread, which under qemu-user pins the emulator on the host.
#
# A benchmark, run by hand; not part of the tests.
# Usage: bench/count_arm.sh [networks|kernels|all]   (default all)
# Environment: QIV_BUILD_ROOT (build/ in the tree), QIV_JOBS (6: builds and counted processes at a time),
#   CLASSES (default "ARM_V8:phone_armv8_a53:cortex-a53 ARM_A55:phone_armv82_a55:cortex-a76
#   ARM_A76:phone_armv82_a55_a76:cortex-a76 CPU_GENERAL:host_without_cpu_part:cortex-a76": class, the fixture of
#   tests/data/cpuinfo and tests/data/cpufreq, the qemu processor; "ARM_A76:phone_armv82_a55_a76:max" measures the
#   int8 matrix-multiply instructions), NETWORKS (a regular expression over the model writer's names), KERNELS (a
#   regular expression over the kernel names the summary shows, e.g. '^conv(f16)?-?3x3-').
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${QIV_BUILD_ROOT:-$root/build}
build=$build_root/count-aarch64
work=$build_root/count
jobs=${QIV_JOBS:-6}
what=${1:-all}
default_classes="ARM_V8:phone_armv8_a53:cortex-a53 ARM_A55:phone_armv82_a55:cortex-a76"
default_classes+=" ARM_A76:phone_armv82_a55_a76:cortex-a76 CPU_GENERAL:host_without_cpu_part:cortex-a76"
classes=${CLASSES:-$default_classes}
networks=${NETWORKS:-'^xv-(small|full)(-f16|-int8|-int8-f16)?$'}
kernels=${KERNELS:-.}
case $what in
  networks | kernels | all) ;;
  *) echo "usage: bench/count_arm.sh [networks|kernels|all]" >&2; exit 2 ;;
esac
case $root in *" "*) echo "count_arm.sh: the tree's path must not hold spaces" >&2; exit 1 ;; esac

"$root/scripts/deps.sh"
source "$root/bench/count/common.sh"
build_counter
build_aarch64 count_network count_kernel qiv_model

lib=/usr/aarch64-linux-gnu
one=$root/bench/count/count_one.sh
data=$root/tests/data
counts=$work/counts
mkdir -p "$counts" "$work/networks"

# Each class's detection, checked once.
for entry in $classes; do
  IFS=: read -r class fixture cpu <<<"$entry"
  cores=$(grep -c '^processor' "$data/cpuinfo/$fixture.txt")
  got=$(QEMU_CPU=$cpu qemu-aarch64 -L "$lib" "$build/count_network" "$data/cpuinfo/$fixture.txt" \
    "$data/cpufreq/$fixture" "$cores" class 2>/dev/null | tail -1)  # the engine logs on standard output
  if [ "$got" != "$class" ]; then
    echo "count_arm.sh: detection gives $got for $fixture under $cpu, not $class" >&2
    exit 1
  fi
done
echo "=== classes by detection: $classes"

jobfile=$work/jobs.txt
: >"$jobfile"
# add_job KEY CPU PROGRAM ARGS...: one counted process.
add_job() { echo "$one $work/insn_count.so $lib $counts/$1 ${*:2}" >>"$jobfile"; }

if [ "$what" != kernels ]; then
  qiv_model=$build/qiv/tools/qiv_model/qiv_model
  names=$(QEMU_CPU=cortex-a76 qemu-aarch64 -L "$lib" "$qiv_model" --help 2>/dev/null | awk '/^  /{print $1}' |
    grep -E "$networks")
  : >"$work/networks.txt"
  for net in $names; do
    model=$work/networks/$net.zarn
    QEMU_CPU=cortex-a76 qemu-aarch64 -L "$lib" "$qiv_model" make "$net" "$model" --seed 2026 >/dev/null 2>&1
    macs=$(qemu-aarch64 -L "$lib" "$build/count_network" macs "$model" 2>/dev/null | tail -1)
    for entry in $classes; do
      IFS=: read -r class fixture cpu <<<"$entry"
      cores=$(grep -c '^processor' "$data/cpuinfo/$fixture.txt")
      for runs in -1 0 1 2; do
        add_job "net.$net.$class.$cpu.$runs" "$cpu" "$build/count_network" "$data/cpuinfo/$fixture.txt" \
          "$data/cpufreq/$fixture" "$cores" "$model" "$runs"
      done
      printf '%s\t%s\t%s\t%s\n' "$net" "$class" "$cpu" "$macs" >>"$work/networks.txt"
    done
  done
fi

if [ "$what" != networks ]; then
  : >"$work/kernels.txt"
  # kernel NAME MULTIPLY_ADDS ARGS...: the kernel on every class (the class given by name, no detection).
  kernel() {
    local name=$1 macs=$2
    shift 2
    grep -qE "$kernels" <<<"$name" || return 0
    for entry in $classes; do
      IFS=: read -r class fixture cpu <<<"$entry"
      for runs in -1 0 1 2; do
        add_job "kernel.$name.$class.$cpu.$runs" "$cpu" "$build/count_kernel" "$class" "$runs" "$@"
      done
      printf '%s\t%s\t%s\t%s\n' "$name" "$class" "$cpu" "$macs" >>"$work/kernels.txt"
    done
  }
  for dt in f32 f16 i8; do
    for s in 396x200x512 392x1536x512 386x512x1500; do
      IFS=x read -r m k n <<<"$s"
      kernel "mmm-$dt-$s" $((m * k * n)) mmm "$dt" "$m" "$k" "$n"
    done
    for s in 3000x512 512x192; do
      IFS=x read -r k n <<<"$s"
      kernel "mvm-$dt-$s" $((k * n)) mvm "$dt" "$k" "$n"
    done
  done
  # fp32 as conv3x3-ALG-..., fp16 as convf16-3x3-ALG-...
  for kind in conv convf16; do
    prefix=conv
    [ "$kind" = convf16 ] && prefix=convf16-
    for alg in gemm winograd direct gemm_icnchw chosen; do
      kernel "${prefix}3x3-$alg-64x64x56x56" $((64 * 64 * 9 * 56 * 56)) "$kind" "$alg" 64 64 56 56 3
    done
    for alg in gemm direct gemm_icnchw chosen; do
      kernel "${prefix}1x1-$alg-64x64x56x56" $((64 * 64 * 56 * 56)) "$kind" "$alg" 64 64 56 56 1
    done
  done
  for coding in dorefa xnor; do
    kernel "bnn3x3-$coding-64x64x56x56" $((64 * 64 * 9 * 56 * 56)) bnn "$coding" 64 64 56 56 3
  done
  # int8 layers: the multiply-adds are those of the direct convolution either algorithm replaces.
  for alg in gemm winograd chosen; do
    kernel "convi8-3x3-$alg-64x64x56x56" $((64 * 64 * 9 * 56 * 56)) convi8 "$alg" 64 64 56 56 3
  done
fi

echo "=== counting $(wc -l <"$jobfile") processes under qemu ($jobs at a time)"
xargs -r -P "$jobs" -L 1 env <"$jobfile"
"$root/bench/count/summary.py" engine "$work"
