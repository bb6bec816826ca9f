#!/usr/bin/python3
"""Builds ONNX and TorchScript forms of an x-vector network from the folder export_network wrote, and checks that
both give the engine's embedding on the same features.

Usage: export_network.py DIR      writes DIR/network.onnx and DIR/network.pt

TDNN layers with evenly spaced context offsets become dilated 1-D convolutions, others a splice (slices and a
concatenation) and a product; batch normalisation is x * alpha + beta with alpha = 1 / sqrt(variance + eps) and
beta = -mean * alpha; statistics pooling gives the means and the standard deviations (floored variances).
"""
import json
import os
import sys

import numpy as np
import onnx
import torch
from onnx import TensorProto, helper, numpy_helper


def load(d, name):
    return np.fromfile(os.path.join(d, name), dtype="<f4")


def uniform_step(context):
    """The dilation of evenly spaced increasing offsets, or None."""
    if len(context) == 1:
        return 1
    step = context[1] - context[0]
    if step <= 0 or any(b - a != step for a, b in zip(context, context[1:])):
        return None
    return step


class Graph:
    """The layers in channel-first layout ([1, C, T]) until pooling, then [1, C]."""

    def __init__(self, d):
        with open(os.path.join(d, "network.json")) as f:
            spec = json.load(f)
        self.input = spec["input"]
        self.layers = []
        channels_first = False
        for op in spec["operators"]:
            kind = op["type"]
            if kind == "OT_Transpose":
                if op["perm"] != [0, 2, 1]:
                    raise SystemExit("export_network.py: transpose %s" % op["perm"])
                channels_first = True
                continue
            w = load(d, op["weight"]) if "weight" in op else None
            b = load(d, op["vec"]) if "vec" in op else None
            if kind == "OT_Tdnn":
                n = op["outputs"]
                ctx = op["context"]
                k = w.size // n // len(ctx)
                # Rows hold the offsets one after another, each with every input channel.
                wc = w.reshape(n, len(ctx), k).transpose(0, 2, 1).copy()
                self.layers.append(("tdnn", dict(w=wc, b=b, context=ctx)))
            elif kind == "OT_FC":
                n = op["outputs"]
                self.layers.append(("fc", dict(w=w.reshape(n, w.size // n), b=b)))
            elif kind == "OT_Relu":
                self.layers.append(("relu", {}))
            elif kind == "OT_BatchNorm":
                alpha = (1.0 / np.sqrt(b.astype(np.float32) + np.float32(op["eps"]))).astype(np.float32)
                beta = (-w * alpha).astype(np.float32)
                self.layers.append(("bn", dict(alpha=alpha, beta=beta)))
            elif kind == "OT_ExtractPooling":
                self.layers.append(("pool", dict(floor=np.float32(op["variance_floor"]))))
            else:
                raise SystemExit("export_network.py: operator kind %s" % kind)
        if not channels_first:
            raise SystemExit("export_network.py: the network does not start with a transpose")


def build_onnx(g, path):
    nodes, inits = [], []
    counter = [0]

    def name(prefix):
        counter[0] += 1
        return "%s%d" % (prefix, counter[0])

    def const(value, prefix="c"):
        n = name(prefix)
        inits.append(numpy_helper.from_array(np.asarray(value), n))
        return n

    x = "feat"
    pooled = False
    for kind, p in g.layers:
        if kind == "tdnn":
            ctx = p["context"]
            step = uniform_step(ctx)
            y = name("tdnn")
            if step is not None:
                nodes.append(helper.make_node("Conv", [x, const(p["w"]), const(p["b"])], [y], dilations=[step],
                                              kernel_shape=[len(ctx)], pads=[0, 0]))
            else:
                lo, hi = min(ctx), max(ctx)
                parts = []
                for c in ctx:
                    s = name("slice")
                    nodes.append(helper.make_node(
                        "Slice", [x, const(np.array([c - lo], np.int64)),
                                  const(np.array([-(hi - c) if hi != c else np.iinfo(np.int64).max], np.int64)),
                                  const(np.array([2], np.int64))], [s]))
                    parts.append(s)
                spliced = name("splice")
                nodes.append(helper.make_node("Concat", parts, [spliced], axis=1))
                wk = p["w"].transpose(0, 2, 1).reshape(p["w"].shape[0], -1)  # [N, J*K], offsets first
                nodes.append(helper.make_node("Conv", [spliced, const(wk[:, :, None]), const(p["b"])], [y],
                                              kernel_shape=[1]))
            x = y
        elif kind == "fc":
            width = p["w"].shape[0]
            y = name("fc")
            nodes.append(helper.make_node("Gemm", [x, const(p["w"]), const(p["b"])], [y], transB=1))
            x = y
        elif kind == "relu":
            y = name("relu")
            nodes.append(helper.make_node("Relu", [x], [y]))
            x = y
        elif kind == "bn":
            shape = (1, -1) if pooled else (1, -1, 1)
            m, y = name("bnmul"), name("bn")
            nodes.append(helper.make_node("Mul", [x, const(p["alpha"].reshape(shape))], [m]))
            nodes.append(helper.make_node("Add", [m, const(p["beta"].reshape(shape))], [y]))
            x = y
        elif kind == "pool":
            mean, sq, mean2, msq, var, flo, sd, y = (name(s) for s in
                                                    ("mean", "sq", "mean2", "msq", "var", "floor", "sd", "stats"))
            nodes.append(helper.make_node("ReduceMean", [x], [mean], axes=[2], keepdims=0))
            nodes.append(helper.make_node("Mul", [x, x], [sq]))
            nodes.append(helper.make_node("ReduceMean", [sq], [mean2], axes=[2], keepdims=0))
            nodes.append(helper.make_node("Mul", [mean, mean], [msq]))
            nodes.append(helper.make_node("Sub", [mean2, msq], [var]))
            nodes.append(helper.make_node("Max", [var, const(np.array(p["floor"], np.float32))], [flo]))
            nodes.append(helper.make_node("Sqrt", [flo], [sd]))
            nodes.append(helper.make_node("Concat", [mean, sd], [y], axis=1))
            x = y
            pooled = True
    graph = helper.make_graph(
        nodes, "xvector", [helper.make_tensor_value_info("feat", TensorProto.FLOAT, g.input)],
        [helper.make_tensor_value_info(x, TensorProto.FLOAT, [1, width])], inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, path)


class Xvector(torch.nn.Module):
    def __init__(self, g):
        super().__init__()
        self.kinds = []
        self.mods = torch.nn.ModuleList()
        for kind, p in g.layers:
            if kind == "tdnn":
                ctx = p["context"]
                step = uniform_step(ctx)
                if step is None:
                    raise SystemExit("export_network.py: the TorchScript form needs evenly spaced offsets")
                conv = torch.nn.Conv1d(p["w"].shape[1], p["w"].shape[0], len(ctx), dilation=step)
                conv.weight.data = torch.from_numpy(p["w"])
                conv.bias.data = torch.from_numpy(p["b"])
                self.mods.append(conv)
            elif kind == "fc":
                fc = torch.nn.Linear(p["w"].shape[1], p["w"].shape[0])
                fc.weight.data = torch.from_numpy(np.ascontiguousarray(p["w"]))
                fc.bias.data = torch.from_numpy(p["b"])
                self.mods.append(fc)
            elif kind == "relu":
                self.mods.append(torch.nn.ReLU())
            elif kind == "bn":
                self.mods.append(Affine(p["alpha"], p["beta"]))
            elif kind == "pool":
                self.mods.append(StatsPool(float(p["floor"])))

    def forward(self, x):
        for m in self.mods:
            x = m(x)
        return x


class Affine(torch.nn.Module):
    def __init__(self, alpha, beta):
        super().__init__()
        self.register_buffer("alpha", torch.from_numpy(alpha))
        self.register_buffer("beta", torch.from_numpy(beta))

    def forward(self, x):
        if x.dim() == 3:
            return x * self.alpha.view(1, -1, 1) + self.beta.view(1, -1, 1)
        return x * self.alpha + self.beta


class StatsPool(torch.nn.Module):
    def __init__(self, floor: float):
        super().__init__()
        self.floor = floor

    def forward(self, x):
        mean = x.mean(dim=2)
        var = (x * x).mean(dim=2) - mean * mean
        return torch.cat([mean, torch.sqrt(torch.clamp(var, min=self.floor))], dim=1)


def check(name, got, want):
    got = np.asarray(got, np.float32).reshape(-1)
    err = float(np.max(np.abs(got - want)) / max(float(np.max(np.abs(want))), 1e-30))
    print("  %-12s max |difference| / max |embedding| = %.2e" % (name, err))
    if not err <= 1e-4:
        raise SystemExit("export_network.py: %s does not give the engine's embedding" % name)


def main():
    d = sys.argv[1]
    g = Graph(d)
    build_onnx(g, os.path.join(d, "network.onnx"))
    torch.set_num_threads(1)
    module = Xvector(g).eval()
    frozen = torch.jit.freeze(torch.jit.script(module))
    frozen.save(os.path.join(d, "network.pt"))
    feat = load(d, "features.f32").reshape(g.input)
    want = load(d, "embedding.f32")
    with torch.no_grad():
        check("TorchScript", frozen(torch.from_numpy(feat)).numpy(), want)
    # ONNX Runtime's check runs in compare.js (Node.js).


if __name__ == "__main__":
    main()
