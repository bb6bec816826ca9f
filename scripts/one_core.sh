#!/usr/bin/env bash
# Runs a program on a processor of its own: restricts it to one processor of the caller's allowed set that no other
# program started by this script holds, and holds that processor until the program (and everything it started)
# has ended. When every processor is held, it shares the one its process id picks.
#   scripts/one_core.sh PROGRAM ARGS...
# The engine pins the thread that creates a model to the last processor of its allowed set, so without this every
# process of a parallel test run, fuzz run or instruction count (and under qemu-user every emulated one: the pin
# goes to the host) would queue on that one processor. Restricted to one processor, a process's pin lands on it.
# The tests, fuzz/run.sh and bench/count run their processes through it.
# A hold is a lock on a file per processor in QIV_CORE_LOCKS (default ${TMPDIR:-/tmp}/qiv-core-locks-<uid>), shared
# by every run on the machine. The program finds its processor in QIV_CORE.
set -u
if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM ARGS..." >&2
  exit 2
fi

# The allowed set, expanded from the "0-3,8,10-11" form.
allowed=()
list=
while read -r key value; do
  [ "$key" = Cpus_allowed_list: ] && list=$value
done </proc/self/status
IFS=, read -r -a ranges <<<"$list"
for range in "${ranges[@]}"; do
  first=${range%-*} last=${range#*-}
  for ((cpu = first; cpu <= last; cpu++)); do
    allowed+=("$cpu")
  done
done
count=${#allowed[@]}
if [ "$count" -le 1 ]; then
  export QIV_CORE=${allowed[0]:-}
  exec "$@"
fi

locks=${QIV_CORE_LOCKS:-${TMPDIR:-/tmp}/qiv-core-locks-$EUID}
[ -d "$locks" ] || mkdir -p "$locks"
# The search starts at a processor the process id picks, so that runs started at once try different ones first.
start=$(($$ % count))
chosen=${allowed[$start]}
for ((i = 0; i < count; i++)); do
  cpu=${allowed[$(((start + i) % count))]}
  exec {fd}>>"$locks/cpu$cpu" || continue
  if flock -n "$fd"; then
    chosen=$cpu
    break
  fi
  exec {fd}>&-
done
# The lock's descriptor stays open in the program: the hold ends when the last process that inherited it ends.
export QIV_CORE=$chosen
exec taskset -c "$chosen" "$@"
