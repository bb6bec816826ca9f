#!/usr/bin/python3
"""Times one engine of bench/compare.sh in PyTorch on one thread and prints "ms <mean milliseconds per run>" (the
process's processor time, so that time the core spends on other processes does not count).

Usage: compare_torch.py net DIR SECONDS      the frozen TorchScript network of DIR on DIR/features.f32
       compare_torch.py mfcc PCM SECONDS     the Kaldi-compatible MFCC of raw 16 kHz PCM (the engine's options)
"""
import sys
import time

import numpy as np
import torch
import torchaudio


def timed(fn, seconds):
    for _ in range(3):
        fn()
    runs, start = 0, time.process_time()
    while True:
        fn()
        runs += 1
        elapsed = time.process_time() - start
        if elapsed >= seconds:
            return elapsed * 1000.0 / runs


def main():
    torch.set_num_threads(1)
    torch.set_num_interop_threads(1)
    what, arg, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    with torch.no_grad():
        if what == "net":
            net = torch.jit.load(arg + "/network.pt")
            import json
            shape = json.load(open(arg + "/network.json"))["input"]
            feat = torch.from_numpy(np.fromfile(arg + "/features.f32", dtype="<f4").reshape(shape))
            ms = timed(lambda: net(feat), seconds)
        else:
            pcm = np.fromfile(arg, dtype="<i2").astype(np.float32)
            wave = torch.from_numpy(pcm).unsqueeze(0)
            ms = timed(lambda: torchaudio.compliance.kaldi.mfcc(
                wave, num_ceps=40, num_mel_bins=40, low_freq=40.0, high_freq=-200.0, dither=0.0, snip_edges=False,
                frame_length=25.0, frame_shift=10.0, sample_frequency=16000.0), seconds)
    print("ms %.4f" % ms)


if __name__ == "__main__":
    main()
