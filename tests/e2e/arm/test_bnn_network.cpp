// The writer's binary convolution network ("bnn-small": an fp16 convolution, an XNOR binary convolution, a DoReFa
// binary convolution) through the engine's C interface, on the classes with half-precision arithmetic (ARM_A55,
// ARM_A76), each chosen by the engine's own detection from a phone's processor files, against the same layers
// computed here from the fixture's stored weights: the first layer in double precision (its inputs and weights are
// multiples of 1/4, so every fp16 sum of the engine is exact), each binary layer by binarising its input (XNOR:
// x >= 0, DoReFa: x >= 0.5; a padded tap is bit 0), counting the agreeing (XNOR) or jointly set (DoReFa) bit pairs
// of the 3x3 window exactly, and rounding bias + value x scale once to fp16. The engine's outputs must equal that
// bit for bit. A model run twice on different inputs gives for the second what a fresh model gives for it alone.
//
// A binary layer of convolution type 1 (ordinary, computing in the model's type) is the same convolution with the
// same scale and bias per output channel: the same exact results. A depthwise binary layer has no kernel and is
// refused on every schedule with a message naming it.
//
// The binary kernels need half-precision feature maps, which a class without the fp16 capability (ARM_V8, the
// portable schedule) does not keep: there the model's feature maps are fp32 and preparing the network ends the
// process with a message that says so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "arm_model_run.h"
#include "arm_phone.h"
#include "arm_test_util.h"
#include "convolution_types.h"
#include "engine_network.h"
#include "fatal_check.h"
#include "half_model.h"
#include "model_writer.h"

namespace {

using armphone::Phone;
namespace mw = qiv_model_writer;

constexpr U32 kImageChannels = 3, kImageSize = 12, kOutputChannels = 16, kOutputSize = 6;

// A record's fp16 values widened.
std::vector<float> halves_of(const mw::Bytes &bytes)
{
    std::vector<float> v(bytes.size() / 2);
    for (size_t i = 0; i < v.size(); i++) {
        U16 h = static_cast<U16>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        v[i] = static_cast<float>(F16::from_bits(h));
    }
    return v;
}

const mw::WeightRecord &record_of(const mw::ModelDescription &m, const std::string &owner)
{
    for (const mw::WeightRecord &r : m.weights) {
        if (r.owner == owner) {
            return r;
        }
    }
    ADD_FAILURE() << "no weight record for " << owner;
    return m.weights.front();
}

// A feature map in NCHW order, one image.
struct Map {
    U32 c, h, w;
    std::vector<float> v;
    float at(U32 ch, int y, int x) const
    {
        return v[(static_cast<size_t>(ch) * h + y) * w + x];
    }
};

// 3x3 convolution with padding 1 in double precision.
Map float_conv(const Map &in, const std::vector<float> &weights, const std::vector<float> &bias, U32 oc)
{
    Map out{oc, in.h, in.w, std::vector<float>(static_cast<size_t>(oc) * in.h * in.w)};
    for (U32 o = 0; o < oc; o++) {
        for (U32 y = 0; y < out.h; y++) {
            for (U32 x = 0; x < out.w; x++) {
                double acc = bias[o];
                for (U32 c = 0; c < in.c; c++) {
                    for (int kh = 0; kh < 3; kh++) {
                        for (int kw = 0; kw < 3; kw++) {
                            const int iy = static_cast<int>(y) + kh - 1, ix = static_cast<int>(x) + kw - 1;
                            if (iy >= 0 && ix >= 0 && iy < static_cast<int>(in.h) && ix < static_cast<int>(in.w)) {
                                acc +=
                                    static_cast<double>(in.at(c, iy, ix)) * weights[((o * in.c + c) * 3 + kh) * 3 + kw];
                            }
                        }
                    }
                }
                out.v[(static_cast<size_t>(o) * out.h + y) * out.w + x] = static_cast<float>(acc);
            }
        }
    }
    return out;
}

// 3x3 binary convolution with padding 1 and the given stride: the exact count of the window's 9 x ic bit pairs,
// then bias + value x scale rounded once to fp16.
Map binary_conv(const Map &in, const mw::WeightRecord &r, U32 oc, U32 stride)
{
    const bool xnor = r.dt == DT_BIN11;
    const std::vector<float> vec = halves_of(r.vec);  // oc scales, then oc biases
    const U32 oh = (in.h + 2 - 3) / stride + 1, ow = (in.w + 2 - 3) / stride + 1;
    const int K = static_cast<int>(9 * in.c);
    Map out{oc, oh, ow, std::vector<float>(static_cast<size_t>(oc) * oh * ow)};
    for (U32 o = 0; o < oc; o++) {
        for (U32 y = 0; y < oh; y++) {
            for (U32 x = 0; x < ow; x++) {
                int count = 0;
                for (U32 c = 0; c < in.c; c++) {
                    for (int kh = 0; kh < 3; kh++) {
                        for (int kw = 0; kw < 3; kw++) {
                            const int iy = static_cast<int>(y * stride) + kh - 1;
                            const int ix = static_cast<int>(x * stride) + kw - 1;
                            int a = 0;
                            if (iy >= 0 && ix >= 0 && iy < static_cast<int>(in.h) && ix < static_cast<int>(in.w)) {
                                const float v = in.at(c, iy, ix);
                                a = xnor ? (v >= 0.0f) : (v >= 0.5f);
                            }
                            const size_t bit = ((static_cast<size_t>(o) * in.c + c) * 3 + kh) * 3 + kw;
                            const int f = (r.weight[bit / 8] >> (7 - bit % 8)) & 1;
                            count += xnor ? (a == f) : (a & f);
                        }
                    }
                }
                // XNOR: agreements minus disagreements.
                const int value = xnor ? 2 * count - K : count;
                const F16 rounded = halfmodel::hfma(F16(static_cast<float>(value)), F16(vec[o]), F16(vec[oc + o]));
                out.v[(static_cast<size_t>(o) * oh + y) * ow + x] = static_cast<float>(rounded);
            }
        }
    }
    return out;
}

// The network's output computed from the model description.
std::vector<float> reference(const mw::ModelDescription &m, const std::vector<float> &image)
{
    Map x{kImageChannels, kImageSize, kImageSize, image};
    const mw::WeightRecord &conv1 = record_of(m, "conv1");
    Map c1 = float_conv(x, halves_of(conv1.weight), halves_of(conv1.vec), 32);
    for (float &v : c1.v) {
        v = static_cast<float>(F16(v));  // exact: a multiple of 1/16 below 16 in magnitude
    }
    Map b2 = binary_conv(c1, record_of(m, "xnor2"), 32, 1);
    return binary_conv(b2, record_of(m, "dorefa3"), kOutputChannels, 2).v;
}

// Multiples of 1/4 in [-1, 1].
std::vector<float> quarter_input(uint32_t seed)
{
    mw::Random random(seed);
    std::vector<float> x(kImageChannels * kImageSize * kImageSize);
    for (float &v : x) {
        v = 0.25f * static_cast<float>(static_cast<int>(random.next() % 9) - 4);
    }
    return x;
}

struct BnnCase {
    const char *name;
    Phone phone;
    Arch arch;
    U32 binaryType;  // the convolution type of the two binary layers
};

// bnn-small with its binary layers of convolution type `type`.
mw::ModelDescription bnn_small(uint32_t seed, U32 type)
{
    mw::ModelDescription model;
    EXPECT_TRUE(mw::build_network("bnn-small", seed, &model));
    for (mw::OperatorRecord &op : model.operators) {
        if (op.name == "xnor2" || op.name == "dorefa3") {
            ConvolutionParamSpec p;
            std::memcpy(&p, op.param.data(), sizeof(p));
            p.convolution_type = type;
            if (type == CONV_TYPE_DEPTHWISE) {
                p.group = 32;
            }
            op.param = mw::param_bytes(p);
        }
    }
    return model;
}

void PrintTo(const BnnCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArmBnnNetwork : public ::testing::TestWithParam<BnnCase> {};

TEST_P(ArmBnnNetwork, EqualsTheExactBinaryComputationAndKeepsNoStateBetweenRuns)
{
    const BnnCase &c = GetParam();
    if (!armtest::caps(c.arch).fp16) {
        GTEST_SKIP() << "fp16 not available to the class on this processor";
    }
    const mw::ModelDescription model = bnn_small(5, c.binaryType);
    const std::vector<uint8_t> image = mw::model_bytes(model);
    const std::vector<float> first = quarter_input(21), second = quarter_input(22);
    armphone::Runs runs = armphone::run_each(c.phone, image, {first, second});
    armphone::Runs secondAlone = armphone::run_each(c.phone, image, {second});
    EXPECT_EQ(c.arch, runs.schedule);
    EXPECT_EQ(TYPE_F16, runs.dt);
    ASSERT_EQ(2u, runs.outputs.size());
    ASSERT_EQ(1u, secondAlone.outputs.size());
    const std::vector<float> *inputs[] = {&first, &second};
    for (size_t r = 0; r < 2; r++) {
        const std::vector<float> want = reference(model, *inputs[r]);
        ASSERT_EQ(kOutputChannels * kOutputSize * kOutputSize, want.size());
        ASSERT_EQ(want.size(), runs.outputs[r].size());
        // The fixture keeps the binary layers busy: outputs of many values (each DoReFa count its own).
        EXPECT_GT(armphone::max_abs(want), 0.5);
        EXPECT_GT(std::set<float>(want.begin(), want.end()).size(), want.size() / 4);
        size_t mismatches = 0;
        for (size_t i = 0; i < want.size(); i++) {
            mismatches += runs.outputs[r][i] != want[i];
        }
        EXPECT_EQ(0u, mismatches) << "run " << r + 1 << " differs from the exact computation";
        const double similarity = armphone::cosine(runs.outputs[r], want);
        RecordProperty("cosine_similarity_" + std::to_string(r + 1), std::to_string(similarity));
        EXPECT_GE(similarity, 0.999999);
    }
    ASSERT_EQ(secondAlone.outputs[0].size(), runs.outputs[1].size());
    EXPECT_EQ(secondAlone.outputs[0], runs.outputs[1]) << "the second run differs from a run alone";
}

INSTANTIATE_TEST_SUITE_P(Classes, ArmBnnNetwork,
    ::testing::Values(BnnCase{"a55", armphone::kArmA55Phone, ARM_A55, CONV_TYPE_POINTWISE},
        BnnCase{"a76", armphone::kArmA76Phone, ARM_A76, CONV_TYPE_POINTWISE},
        BnnCase{"a55_type_1", armphone::kArmA55Phone, ARM_A55, CONV_TYPE_POINTWISE_FLOAT},
        BnnCase{"a76_type_1", armphone::kArmA76Phone, ARM_A76, CONV_TYPE_POINTWISE_FLOAT}),
    [](const ::testing::TestParamInfo<BnnCase> &p) { return std::string(p.param.name); });

// Without the fp16 capability the model's feature maps are fp32, which no binary kernel reads.
void run_bnn_small_on(const Phone &phone, U32 type = CONV_TYPE_POINTWISE)
{
    armphone::use_phone(phone);
    enginetest::run_network(mw::model_bytes(bnn_small(5, type)), {enginetest::raw_bytes(quarter_input(21))});
}

TEST(ArmBnnNetworkRefusal, ArmV8EndsThePreparationWithAClearMessage)
{
    EXPECT_FATAL(run_bnn_small_on(armphone::kArmV8Phone),
        "xnor2: a binary convolution computes on fp16 feature maps, but this model's are DT_F32");
}

TEST(ArmBnnNetworkRefusal, ThePortableScheduleEndsThePreparationWithAClearMessage)
{
    EXPECT_FATAL(run_bnn_small_on(armphone::kPortableHost),
        "xnor2: a binary convolution computes on fp16 feature maps, but this model's are DT_F32");
}

// Binary filters serve the ordinary convolution only: depthwise binary layers are refused when the network is
// created, on every class and on the portable schedule alike, whatever their feature-map type.
class ArmBnnDepthwiseRefusal : public ::testing::TestWithParam<Phone> {};

TEST_P(ArmBnnDepthwiseRefusal, NamesTheLayer)
{
    EXPECT_FATAL(run_bnn_small_on(GetParam(), CONV_TYPE_DEPTHWISE),
        "layer xnor2 \\(OT_Conv\\), computing in DT_F(16|32), can not read its weight record of DT_BIN11 values");
}

INSTANTIATE_TEST_SUITE_P(Classes, ArmBnnDepthwiseRefusal,
    ::testing::Values(armphone::kPortableHost, armphone::kArmV8Phone, armphone::kArmA55Phone, armphone::kArmA76Phone),
    [](const ::testing::TestParamInfo<Phone> &p) { return std::string(p.param.name); });

}  // namespace
