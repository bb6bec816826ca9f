#!/usr/bin/env bash
# The demo: builds the library against a demo network, makes a dozen utterances in two synthetic voices and runs
# the host program over them, as the phone's application would. The demo network has random weights: it
# exercises the whole system but recognises nobody.
# Usage: scripts/demo.sh   (output in demo-out/; QIV_DEMO_DIR to put it elsewhere)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh" --demo

out=${QIV_DEMO_DIR:-$root/demo-out}
build=$root/build/demo
mkdir -p "$out/utterances"
out=$(cd "$out" && pwd)
network=$out/demo_network.zarn

echo "=== building (network file compiled in: $network)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIV_BUILD_TESTS=OFF -DQIV_MODEL_PATH="$network" \
  >"$out/build.log" 2>&1
cmake --build "$build" --target qiv_host qiv_model -j "$(nproc)" >>"$out/build.log" 2>&1 ||
  { tail -30 "$out/build.log"; exit 1; }

echo "=== writing the demo network (x-vector, random weights)"
"$build/tools/qiv_model/qiv_model" make xv-full "$network" --seed 2026

echo "=== synthesising utterances (16 kHz mono 16-bit)"
sentences=(
  "Please remember my voice so that the phone knows it is me."
  "The quick brown fox jumps over the lazy dog near the river bank."
  "It is a bright cold day in April and the clocks are striking thirteen."
  "Turn on the lights in the kitchen and set the alarm for seven."
  "I would like to check the weather forecast for the weekend."
  "Call my sister and tell her that I will be late for dinner."
)
voices=("en-us+m3" "en-gb+f4")
rm -f "$out"/utterances/*.wav
for v in "${!voices[@]}"; do
  for s in "${!sentences[@]}"; do
    wav=$out/utterances/voice$((v + 1))_$(printf '%02d' $((s + 1))).wav
    espeak-ng -v "${voices[$v]}" -s 150 -w "$out/tmp.wav" "${sentences[$s]}"
    # at least 1 s of audio: pad with a little silence
    sox "$out/tmp.wav" -r 16000 -c 1 -b 16 -e signed-integer "$wav" gain -3 pad 0.2 0.3
  done
done
rm -f "$out/tmp.wav"

echo "=== running the host program (full log: $out/host.log)"
rm -f "$out/state.txt" "$out/enroll.pb"
cd "$out"
set +e
"$build/examples/qiv_host/qiv_host" "$out/state.txt" "$out"/utterances/*.wav >"$out/host.log" 2>&1
rc=$?
set -e
grep '^host:' "$out/host.log" || true
grep -v '^host:' "$out/host.log" | grep -i 'qiv_host:' || true
echo "=== saved learning state: $out/state.txt$( [ -f "$out/enroll.pb" ] && echo "; enrolled model: $out/enroll.pb")"
exit $rc
