// Runs an exported x-vector network in ONNX Runtime (one thread, every graph optimisation) on the exported
// features; checks the embedding against the engine's (1e-4 of its largest magnitude) and prints
// "ms <mean processor milliseconds per run>" (the process's user and system time, so that time the core spends on
// other processes does not count).
// Usage: node compare_ort.js DIR SECONDS   (NODE_PATH points at the folder holding onnxruntime-node)
const fs = require('fs');
const path = require('path');
const ort = require('onnxruntime-node');

function floats(file) {
  const b = fs.readFileSync(file);
  return new Float32Array(b.buffer.slice(b.byteOffset, b.byteOffset + b.length));
}

async function main() {
  const [dir, seconds] = [process.argv[2], Number(process.argv[3] || 2)];
  const spec = JSON.parse(fs.readFileSync(path.join(dir, 'network.json')));
  const session = await ort.InferenceSession.create(path.join(dir, 'network.onnx'), {
    intraOpNumThreads: 1, interOpNumThreads: 1, executionMode: 'sequential', graphOptimizationLevel: 'all'});
  const feeds = {feat: new ort.Tensor('float32', floats(path.join(dir, 'features.f32')), spec.input)};
  const outName = session.outputNames[0];
  const want = floats(path.join(dir, 'embedding.f32'));
  const got = (await session.run(feeds))[outName].data;
  let maxDiff = 0, maxWant = 0;
  for (let i = 0; i < want.length; i++) {
    maxDiff = Math.max(maxDiff, Math.abs(got[i] - want[i]));
    maxWant = Math.max(maxWant, Math.abs(want[i]));
  }
  if (got.length !== want.length || !(maxDiff <= 1e-4 * maxWant)) {
    console.error(`compare_ort.js: ONNX Runtime's embedding differs (${maxDiff} against ${maxWant})`);
    process.exit(1);
  }
  console.error(`  ONNX Runtime max |difference| / max |embedding| = ${(maxDiff / maxWant).toExponential(2)}`);
  for (let i = 0; i < 3; i++) await session.run(feeds);
  let runs = 0;
  const start = process.cpuUsage();
  let elapsed = 0;
  do {
    await session.run(feeds);
    runs++;
    const used = process.cpuUsage(start);
    elapsed = (used.user + used.system) / 1000;
  } while (elapsed < seconds * 1000);
  console.log(`ms ${(elapsed / runs).toFixed(4)}`);
}
main().catch((e) => { console.error(e); process.exit(1); });
