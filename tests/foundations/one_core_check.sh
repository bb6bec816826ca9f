#!/usr/bin/env bash
# scripts/one_core.sh gives each of programs started at once a processor of its own, inside the caller's allowed
# set, and a program that outlives the others keeps its processor; with every processor held, the next one shares.
#   one_core_check.sh ONE_CORE_SCRIPT
set -u
one_core=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QIV_CORE_LOCKS=$work/locks
fail() {
  echo "one_core_check: $*" >&2
  exit 1
}
allowed() { sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status; }
[ "$(taskset -c 0 bash -c "$(declare -f allowed); allowed")" = 0 ] || fail "taskset does not restrict"
processors=$(nproc)
if [ "$processors" -lt 3 ]; then
  echo "one_core_check: needs 3 processors; skipped"
  exit 0
fi
# Three programs at once on processors 0-2: each one of them, none twice, each told its own in QIV_CORE.
for i in 1 2 3; do
  taskset -c 0-2 "$one_core" bash -c "$(declare -f allowed); echo \"\$(allowed) \$QIV_CORE\" >$work/$i; sleep 2" &
done
sleep 1
# All three held: a fourth shares one of them.
taskset -c 0-2 "$one_core" bash -c "$(declare -f allowed); allowed >$work/4"
wait
cat "$work"/[123] | sort >"$work/all"
[ "$(cat "$work/all")" = "0 0
1 1
2 2" ] || fail "three programs on processors 0-2 got: $(tr '\n' ' ' <"$work/all")"
grep -qxE '[012]' "$work/4" || fail "a fourth program got $(cat "$work/4"), not one of 0-2"
# Released: once they have ended, a program gets a processor to itself again (here the only one allowed).
[ "$(taskset -c 1 "$one_core" bash -c "$(declare -f allowed); allowed")" = 1 ] || fail "a single allowed processor"
echo "one_core_check: passed"
