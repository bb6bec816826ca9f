#!/usr/bin/env bash
# Runs one AArch64 program under qemu-aarch64 with the instruction counter (bench/count/insn_count.cpp).
# Usage: count_one.sh PLUGIN LIBRARY_ROOT OUT QEMU_CPU PROGRAM ARGS...
# The count goes to OUT ("insns N"), the program's standard output and error to OUT.stdout and OUT.err, its exit
# status to OUT.status. Always exits 0, so that one failing program does not stop the others of a batch.
# The emulator runs on a processor of its own (scripts/one_core.sh): a model's creation pins its thread, and under
# qemu-user that pins the emulator on the host, so the processes of a batch would otherwise queue on one processor.
# With QIV_BIND_CPUINFO=FILE (as root) the program runs in a private mount namespace where FILE is bind-mounted over
# "/proc/cpuinfo".
set -u
if [ -n "${QIV_BIND_CPUINFO:-}" ] && [ -z "${QIV_IN_MOUNT_NAMESPACE:-}" ]; then
  exec unshare --mount env QIV_IN_MOUNT_NAMESPACE=1 bash -c \
    'mount --bind "$QIV_BIND_CPUINFO" /proc/cpuinfo && exec "$0" "$@"' "$0" "$@"
fi
plugin=$1 library_root=$2 out=$3 cpu=$4
shift 4
rm -f "$out" "$out.status"
one_core=$(dirname "${BASH_SOURCE[0]}")/../../scripts/one_core.sh
QEMU_CPU=$cpu "$one_core" qemu-aarch64 -L "$library_root" -plugin "$plugin,out=$out" "$@" >"$out.stdout" 2>"$out.err"
echo $? >"$out.status"
exit 0
