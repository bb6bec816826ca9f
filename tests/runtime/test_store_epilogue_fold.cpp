// A TDNN or fully connected layer takes over the ReLU and batch normalisation that read its output when the graph is
// prepared: the layers that remain, and the bits of every output against a scalar model of the layers one by one
// (products summed in single precision from zero in ascending order, then the bias, the ReLU 0·x > x ? 0·x : x and
// alpha·x + beta).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "affinity_guard.h"
#include "cnn.h"
#include "graph_spec_builder.h"
#include "memory_cpu.hpp"

namespace {

const U32 kWidth = 7;     // input features per frame
const U32 kFrames = 11;   // input frames
const U32 kOutputs = 21;  // one full strip of the tile and a part of one, on every tile width
const std::vector<I32> kContext = {-2, 0, 2};

std::vector<float> values(size_t n, U32 seed, float lo, float hi)
{
    std::vector<float> v(n);
    U32 state = seed;
    for (size_t i = 0; i < n; i++) {
        state = state * 1664525u + 1013904223u;
        v[i] = lo + (hi - lo) * static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    }
    return v;
}

// Variances whose inverse square roots are exact, so that alpha and beta do not depend on the power function.
std::vector<float> variances(size_t n)
{
    const float choice[] = {0.25f, 1.0f, 4.0f, 16.0f};
    std::vector<float> v(n);
    for (size_t i = 0; i < n; i++) {
        v[i] = choice[i % 4];
    }
    return v;
}

// The layers of a case. Every tensor is frames x kOutputs (x the input frames x kWidth).
struct Net {
    bool tdnn = true;            // else a fully connected layer over each frame
    float slope = 0.0f;          // the ReLU's negative slope
    bool relu = true;            // a ReLU reads the layer's output ("dense")
    bool norm = true;            // a batch normalisation reads the ReLU's output ("act"), or "dense" without one
    bool tap = false;            // a second ReLU ("tap") also reads "dense"
    bool actOutput = false;      // "act" is a model output too
    bool normOverInput = false;  // "dense" reads a tensor of slot 1 ("pre" of x), where "norm" goes
};

struct Weights {
    std::vector<float> w = values(static_cast<size_t>(kOutputs) * kWidth * kContext.size(), 1, -0.6f, 0.6f);
    std::vector<float> b = values(kOutputs, 2, -0.3f, 0.3f);
    std::vector<float> mean = values(kOutputs, 3, -0.2f, 0.2f);
    std::vector<float> variance = variances(kOutputs);
};

TensorDesc input_desc()
{
    return tensor3df(DT_F32, DF_MTK, 1, kFrames, kWidth);
}

GraphSpecBuilder build(const Net &net, Weights *weights)
{
    GraphSpecBuilder b;
    b.input("x", input_desc());
    std::string in = "x";
    I32 inSlot = -1;
    if (net.normOverInput) {
        b.relu("pre", "x", "pre", -1, 1);
        in = "pre";
        inSlot = 1;
    }
    if (net.tdnn) {
        OperatorSpec &op = b.op("dense", OT_Tdnn, {in}, {"dense"}, {inSlot, 0});
        for (size_t j = 0; j < kContext.size(); j++) {
            op.param.tdnn_spec.context[j] = kContext[j];
        }
        op.param.tdnn_spec.num_context = static_cast<U32>(kContext.size());
        op.param.tdnn_spec.num_outputs = kOutputs;
        op.param.tdnn_spec.activation_type = AM_None;
        b.weight("dense", weights->w, weights->b);
    } else {
        OperatorSpec &op = b.op("dense", OT_FC, {in}, {"dense"}, {inSlot, 0});
        op.param.fc_spec.num_outputs = kOutputs;
        op.param.fc_spec.num_slices = 1;
        weights->w.resize(static_cast<size_t>(kOutputs) * kWidth);
        b.weight("dense", weights->w, weights->b);
    }
    std::string last = "dense";
    if (net.relu) {
        OperatorSpec &op = b.op("relu", OT_Relu, {"dense"}, {"act"}, {0, 2});
        op.param.relu_spec.neg_slope = net.slope;
        last = "act";
    }
    if (net.norm) {
        OperatorSpec &op = b.op("bn", OT_BatchNorm, {last}, {"norm"}, {net.relu ? 2 : 0, net.normOverInput ? 1 : 3});
        op.param.bn_spec.axis = -1;
        op.param.bn_spec.gama = 1;
        b.weight("bn", weights->mean, weights->variance);
        last = "norm";
    }
    if (net.tap) {
        b.relu("tap", "dense", "tap", 0, -1);
        b.output("tap");
    }
    b.output(last);
    if (net.actOutput) {
        b.output("act");
    }
    return b;
}

// Rows of kOutputs after each layer: "dense", "act", "norm", "tap" (the ones the case has).
std::map<std::string, std::vector<float>> scalar_model(const Net &net, const Weights &weights, std::vector<float> x)
{
    if (net.normOverInput) {
        for (float &v : x) {
            float z = 0.0f * v;
            v = (z > v) ? z : v;
        }
    }
    std::vector<I32> context = net.tdnn ? kContext : std::vector<I32>{0};
    I32 lo = net.tdnn ? -2 : 0, hi = net.tdnn ? 2 : 0;
    U32 K = kWidth * static_cast<U32>(context.size());
    std::map<std::string, std::vector<float>> out;
    for (I32 t = -lo; t + hi < static_cast<I32>(kFrames); t++) {
        for (U32 n = 0; n < kOutputs; n++) {
            float s = 0.0f;
            for (size_t j = 0; j < context.size(); j++) {
                for (U32 f = 0; f < kWidth; f++) {
                    float p = x[(t + context[j]) * kWidth + f] * weights.w[n * K + j * kWidth + f];
                    s = s + p;
                }
            }
            float v = s + weights.b[n];
            out["dense"].push_back(v);
            float tap = 0.0f * v;
            out["tap"].push_back(tap > v ? tap : v);
            if (net.relu) {
                float a = net.slope * v;
                v = (a > v) ? a : v;
                out["act"].push_back(v);
            }
            float alpha = 1.0f / std::sqrt(weights.variance[n]);
            float beta = alpha * -weights.mean[n];
            float p = alpha * v;
            out["norm"].push_back(p + beta);
        }
    }
    return out;
}

struct FoldCase {
    const char *name;
    Net net;
    std::vector<std::string> layers;  // the layers left after preparation
};

void PrintTo(const FoldCase &c, std::ostream *os)
{
    *os << c.name;
}

class StoreEpilogueFold : public ::testing::TestWithParam<FoldCase> {};

TEST_P(StoreEpilogueFold, LeavesTheLayersItCannotTakeOverAndKeepsEveryBit)
{
    const FoldCase &c = GetParam();
    Weights weights;
    GraphSpecBuilder b = build(c.net, &weights);
    std::unique_ptr<CNN> cnn;
    std::vector<float> x = values(static_cast<size_t>(kFrames) * kWidth, 4, -2.0f, 2.0f);
    {
        AffinityGuard guard;
        ModelSpec *ms = b.get();
        cnn.reset(new CNN(POLICY_HIGH_PERFORMANCE, ms->dt, ms->model_name));
        cnn->collect_operator_names(ms);
        cnn->build_graph(ms);
        cnn->prepare({{"x", input_desc()}});
        cnn->mark_model_io();
        // Preparing leaves no tensor that reads the model's weight records (the TDNN and fully connected layers
        // bind theirs in place until their kernel-layout copies replace them): the runs below see them spoilt.
        for (I32 i = 0; i < ms->num_weights; i++) {
            if (ms->weights[i].weight != nullptr) {
                memset(ms->weights[i].weight, 0xff, ms->weights[i].weight_bytes);
            }
            if (ms->weights[i].vec != nullptr) {
                memset(ms->weights[i].vec, 0xff, ms->weights[i].vec_bytes);
            }
        }
    }
    EXPECT_EQ(c.layers, cnn->operator_names());
    std::map<std::string, std::vector<float>> want = scalar_model(c.net, weights, x);
    for (int run = 0; run < 2; run++) {
        cnn->set_input_by_pointer({{"x", std::shared_ptr<U8>(reinterpret_cast<U8 *>(x.data()), [](U8 *) {})}});
        cnn->run();
        for (const std::string &name : cnn->output_names()) {
            Tensor t = cnn->get_tensor(name);
            const std::vector<float> &expected = want[name];
            ASSERT_EQ(expected.size() * sizeof(float), t.bytes()) << name;
            const float *got =
                static_cast<const float *>(std::static_pointer_cast<CpuMemory>(t.get_memory())->get_ptr());
            for (size_t i = 0; i < expected.size(); i++) {
                ASSERT_EQ(0, std::memcmp(&expected[i], got + i, sizeof(float)))
                    << name << " element " << i << ": " << got[i] << " instead of " << expected[i];
            }
        }
    }
}

Net with(std::function<void(Net *)> change)
{
    Net net;
    change(&net);
    return net;
}

INSTANTIATE_TEST_SUITE_P(Graph, StoreEpilogueFold,
    ::testing::Values(FoldCase{"tdnn_relu_norm", Net(), {"dense"}},
        FoldCase{"fc_relu_norm", with([](Net *n) { n->tdnn = false; }), {"dense"}},
        FoldCase{"tdnn_norm", with([](Net *n) { n->relu = false; }), {"dense"}},
        FoldCase{"fc_relu", with([](Net *n) {
                     n->tdnn = false;
                     n->norm = false;
                 }),
            {"dense"}},
        FoldCase{"relu_output_is_a_model_output", with([](Net *n) { n->actOutput = true; }), {"dense", "bn"}},
        FoldCase{"dense_output_read_twice", with([](Net *n) { n->tap = true; }), {"dense", "relu", "bn", "tap"}},
        FoldCase{"leaky_relu", with([](Net *n) { n->slope = 0.25f; }), {"dense", "relu", "bn"}},
        FoldCase{"result_slot_is_the_input_slot", with([](Net *n) { n->normOverInput = true; }),
            {"pre", "dense", "relu", "bn"}}),
    [](const ::testing::TestParamInfo<FoldCase> &paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
