// ARM scale (fp32, int32, fp16) through the dispatcher and the scale front-end, against a model over logical
// coordinates (the coefficient of an element is its coordinate along the axis) and against the portable scale.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "arm/fp32/operator_kernels_fp32.h"
#include "arm/int32/operator_kernels_int32.h"
#include "arm/operators_arm.h"
#include "scale_case.h"
#include "arm_op_test_util.h"
#include "fatal_check.h"
#include "scale_general.h"
#include "tensor_computing.h"

namespace {

using namespace armop;
using scale_case::ScaleCase;

size_t product(const std::vector<U32> &d)
{
    return std::accumulate(d.begin(), d.end(), size_t(1), std::multiplies<size_t>());
}

// Where element idx of the output sits: its coordinate along the axis, its input element, and whether the fp16
// kernel computes it in a vector block (its position along the vector dimension of its form is below the last whole
// block of 8).
struct Place {
    size_t coefficient;
    size_t input;
    bool block;
};

Place place_of(const ScaleCase &c, size_t idx)
{
    U32 n = static_cast<U32>(c.outDims.size());
    U32 a = (n + static_cast<U32>(c.axis)) % n;
    size_t len = c.outDims[a];
    size_t stride = product(std::vector<U32>(c.outDims.begin() + a + 1, c.outDims.end()));
    Place p;
    if (c.df == DF_NCHWC8 && a == 1 && len != 1) {
        size_t spatial = stride;  // h * w
        p.coefficient = (idx / (8 * spatial)) % (len / 8) * 8 + idx % 8;
        p.input = idx;
        p.block = true;
        return p;
    }
    p.coefficient = (idx / stride) % len;
    bool broadcast = c.inDims[a] != c.outDims[a];
    p.input = broadcast ? (idx / (stride * len)) * stride + idx % stride : idx;
    if (a == n - 1 && a >= 2 && len != 1) {
        p.block = p.coefficient < len - len % 8;  // innermost form: vectors along the axis
    } else {
        size_t inner = (len == 1) ? product(c.outDims) / (a == 0 ? 1 : c.outDims[0]) : stride;
        size_t e = idx % inner;
        p.block = e < inner - inner % 8;  // per-channel form: vectors along the positions of one channel
    }
    return p;
}

// One case in one element type: input, coefficients, descriptors and the portable result.
template <typename T>
struct ScaleRun {
    const ScaleCase &c;
    DataType dt;
    std::vector<T> in, alpha, beta, portable;
    TensorDesc inDesc, outDesc;
    size_t count;
    ScaleRun(const ScaleCase &sc, DataType t, std::vector<T> (*make)(size_t, unsigned))
        : c(sc), dt(t), inDesc(desc_outermost_first(t, sc.df, sc.inDims)),
          outDesc(desc_outermost_first(t, sc.df, sc.outDims)), count(product(sc.outDims))
    {
        U32 n = static_cast<U32>(c.outDims.size());
        size_t len = c.outDims[(n + static_cast<U32>(c.axis)) % n];
        in = make(product(c.inDims), 1);
        alpha = make(len, 2);
        beta = make(len, 3);
        portable.resize(count);
        EXPECT_EQ(SUCCESS, scale_general(inDesc, in.data(), a(), b(), {c.axis, 0}, outDesc, portable.data()));
    }
    const T *a() const
    {
        return c.withAlpha ? alpha.data() : nullptr;
    }
    const T *b() const
    {
        return c.withBeta ? beta.data() : nullptr;
    }
    // The ARM result on one class, with a guard behind it.
    Guarded<T> run(Arch arch, T fill)
    {
        Guarded<T> out(count, fill);
        EXPECT_EQ(SUCCESS,
            scale_arm(
                inDesc, in.data(), const_cast<T *>(a()), const_cast<T *>(b()), {c.axis, 0}, outDesc, out.ptr(), arch));
        EXPECT_TRUE(out.intact()) << c.name;
        return out;
    }
};

std::vector<F32> make_f32(size_t n, unsigned seed)
{
    return random_f32(n, seed);
}
std::vector<F16> make_f16(size_t n, unsigned seed)
{
    return random_f16(n, seed);
}
std::vector<I32> make_i32(size_t n, unsigned seed)
{
    std::vector<I32> v(n);
    for (size_t i = 0; i < n; i++) {
        v[i] = static_cast<I32>((i + 1) * 2654435761u * seed);  // large values: the products wrap
    }
    return v;
}

// fp32: a fused multiply-add, or a x, x + b, x.
F32 model_f32(F32 x, const F32 *a, const F32 *b, size_t k)
{
    if (a && b) {
        return std::fma(a[k], x, b[k]);
    }
    if (a) {
        return a[k] * x;
    }
    return b ? x + b[k] : x;
}

// fp16: blocks fuse (one rounding of a x + b) or round a x, x + b, x + 0 once; the rest rounds b + a x computed in
// fp32 (b = 0 without beta), or x + b.
F16 model_f16(F16 x, const F16 *a, const F16 *b, size_t k, bool block)
{
    double xv = static_cast<double>(x);
    double bv = b ? static_cast<double>(b[k]) : 0.0;
    if (!a) {
        return F16(static_cast<F32>(x) + static_cast<F32>(bv));
    }
    double av = static_cast<double>(a[k]);
    if (block) {
        return b ? f16_from_double(av * xv + bv) : F16(static_cast<F32>(av * xv));
    }
    return F16(static_cast<F32>(bv) + static_cast<F32>(av) * static_cast<F32>(xv));
}

const ScaleCase kCases[] = {
    {"ChannelAxis7x9", {2, 7, 3, 3}, {2, 7, 3, 3}, DF_NCHW, 1, true, true},
    {"ChannelAxis12x17", {1, 12, 1, 17}, {1, 12, 1, 17}, DF_NCHW, 1, true, true},
    {"ChannelAxisWholeBlocks", {3, 5, 4, 2}, {3, 5, 4, 2}, DF_NCHW, -3, true, true},
    {"ChannelAxis33x12", {1, 33, 2, 6}, {1, 33, 2, 6}, DF_NCHW, 1, true, false},
    {"ChannelAxisOnePosition", {2, 9, 1, 1}, {2, 9, 1, 1}, DF_NCHW, 1, false, true},
    {"ChannelAxisNeither", {1, 8, 3, 3}, {1, 8, 3, 3}, DF_NCHW, 1, false, false},
    {"ChannelAxisBroadcastInput", {2, 1, 3, 3}, {2, 7, 3, 3}, DF_NCHW, 1, true, true},
    {"Innermost5x7", {2, 5, 7}, {2, 5, 7}, DF_MTK, -1, true, true},
    {"Innermost12", {1, 3, 12}, {1, 3, 12}, DF_MTK, 2, true, true},
    {"Innermost17NoBeta", {2, 2, 17}, {2, 2, 17}, DF_MTK, -1, true, false},
    {"Innermost33NoAlpha", {1, 2, 33}, {1, 2, 33}, DF_MTK, -1, false, true},
    {"InnermostBroadcastInput", {2, 5, 1}, {2, 5, 9}, DF_MTK, -1, true, true},
    {"FrameBatchNorm", {1, 400, 128}, {1, 400, 128}, DF_MTK, -1, true, true},
    {"SegmentBatchNorm", {1, 256}, {1, 256}, DF_NORMAL, -1, true, true},
    {"FramesTwoDims", {9, 17}, {9, 17}, DF_NORMAL, 1, true, true},
    {"Blocked16", {2, 16, 3, 5}, {2, 16, 3, 5}, DF_NCHWC8, 1, true, true},
    {"Blocked8OnePixel", {1, 8, 1, 1}, {1, 8, 1, 1}, DF_NCHWC8, 1, true, false},
    {"Blocked24", {1, 24, 2, 3}, {1, 24, 2, 3}, DF_NCHWC8, 1, false, true},
    {"OutermostAxis", {3, 2, 5}, {3, 2, 5}, DF_NCHW, 0, true, true},
    {"OutermostAxisBlocked", {3, 8, 1, 2}, {3, 8, 1, 2}, DF_NCHWC8, 0, true, true},
    {"AxisOfLengthOne", {2, 3, 1, 5}, {2, 3, 1, 5}, DF_NCHW, 2, true, true},
    {"OneDim", {33}, {33}, DF_NORMAL, 0, true, true},
};

class ScaleArmTable : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleArmTable, Fp32MatchesFusedModelBitExactlyAndPortableWithinTheProductRounding)
{
    ScaleRun<F32> r(GetParam(), DT_F32, make_f32);
    for (Arch arch : kAllClasses) {
        Guarded<F32> out = r.run(arch, -5.0f);
        for (size_t i = 0; i < r.count; i++) {
            Place p = place_of(r.c, i);
            F32 x = r.in[p.input];
            F32 expected = model_f32(x, r.a(), r.b(), p.coefficient);
            ASSERT_EQ(bits_of(expected), bits_of(out.data[i])) << class_name(arch) << " element " << i;
            // The portable scale rounds the product before the sum: at most half a unit of the product apart,
            // plus the final rounding.
            F32 ax = r.a() ? r.alpha[p.coefficient] * x : x;
            ASSERT_LE(std::fabs(static_cast<double>(r.portable[i]) - out.data[i]), ulp32(ax) + ulp32(expected))
                << class_name(arch) << " element " << i;
        }
    }
}

TEST_P(ScaleArmTable, Int32MatchesPortableBitExactly)
{
    const ScaleCase &c = GetParam();
    if (c.df == DF_NCHWC8 && c.axis == 1) {
        return;  // the int32 kernel has no channel blocks (a death test below)
    }
    ScaleRun<I32> r(c, DT_I32, make_i32);
    Guarded<I32> out = r.run(ARM_V8, 77);
    expect_bits_equal(r.portable, out.ptr(), r.count, c.name);
}

TEST_P(ScaleArmTable, Fp16MatchesModelBitExactlyAndPortableWithinOneUnit)
{
    ScaleRun<F16> r(GetParam(), DT_F16, make_f16);
    for (Arch arch : kFp16Classes) {
        if (!armtest::caps(arch).fp16) {
            GTEST_SKIP() << "fp16 not available to " << class_name(arch) << " on this processor";
        }
        Guarded<F16> out = r.run(arch, F16(-5.0f));
        for (size_t i = 0; i < r.count; i++) {
            Place p = place_of(r.c, i);
            F16 expected = model_f16(r.in[p.input], r.a(), r.b(), p.coefficient, p.block);
            ASSERT_EQ(expected.bits(), out.data[i].bits()) << class_name(arch) << " element " << i;
            // The portable scale rounds a x + b from fp32: the fused blocks may round the other way once.
            ASSERT_LE(std::fabs(static_cast<double>(r.portable[i]) - static_cast<double>(out.data[i])),
                ulp16(static_cast<double>(expected)))
                << class_name(arch) << " element " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ScaleArmTable, ::testing::ValuesIn(kCases), [](const auto &paramInfo) { return paramInfo.param.name; });

// The batch normalisation of the network (frames x features, along the innermost axis) runs through the batch-norm
// and scale front-ends on every ARM class.
TEST(ScaleArm, BatchNormFrontEndRunsTheArmKernelOnEveryClass)
{
    const U32 frames = 400, features = 128;
    TensorDesc d = desc_outermost_first(DT_F32, DF_NORMAL, {frames, features});
    std::vector<F32> x = random_f32(frames * features, 7), alpha = random_f32(features, 8),
                     beta = random_f32(features, 9);
    auto tensor = [](TensorDesc desc, const std::vector<F32> &v) {
        Tensor t = make_tensor_from_desc(desc);
        memcpy(get_ptr_from_tensor(t, CPU_GENERAL), v.data(), v.size() * sizeof(F32));
        return t;
    };
    Tensor in = tensor(d, x);
    Tensor alphaT = tensor(tensor1d(DT_F32, features), alpha), betaT = tensor(tensor1d(DT_F32, features), beta);
    BatchNormParamSpec p = {};
    p.axis = -1;
    for (Arch arch : kAllClasses) {
        ArchInfo info = {arch, nullptr};
        Tensor viaScale = make_tensor_from_desc(d), viaBatchNorm = make_tensor_from_desc(d);
        ASSERT_EQ(SUCCESS, scale(in, alpha.data(), beta.data(), {-1, 0}, viaScale, &info));
        ASSERT_EQ(SUCCESS, batch_norm(in, alphaT, betaT, p, viaBatchNorm, &info));
        const F32 *y = static_cast<const F32 *>(get_ptr_from_tensor(viaScale, arch));
        const F32 *z = static_cast<const F32 *>(get_ptr_from_tensor(viaBatchNorm, arch));
        for (size_t i = 0; i < x.size(); i++) {
            U32 expected = bits_of(std::fma(alpha[i % features], x[i], beta[i % features]));
            ASSERT_EQ(expected, bits_of(y[i])) << class_name(arch) << " element " << i;
            ASSERT_EQ(expected, bits_of(z[i])) << class_name(arch) << " element " << i;
        }
    }
}

TEST(ScaleArm, WithoutCoefficientsFp32CopiesAndFp16AddsZero)
{
    // fp32 without alpha and beta is y = x (a negative zero stays); fp16 adds 0 in fp16 (it becomes +0), in the
    // blocks of 8 and in the rest alike.
    std::vector<F32> x(9, -0.0f), y(9, 1.0f);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {1, 1, 1, 9});
    ASSERT_EQ(SUCCESS, scale_arm(d, x.data(), nullptr, nullptr, {-1, 0}, d, y.data(), ARM_V8));
    for (F32 v : y) {
        EXPECT_EQ(bits_of(-0.0f), bits_of(v));
    }
    if (armtest::caps(ARM_A76).fp16) {
        std::vector<F16> hx(9, F16::from_bits(0x8000)), hy(9, F16(1.0f));
        TensorDesc h = desc_outermost_first(DT_F16, DF_NCHW, {1, 1, 1, 9});
        ASSERT_EQ(SUCCESS, scale_arm(h, hx.data(), nullptr, nullptr, {-1, 0}, h, hy.data(), ARM_A76));
        for (F16 v : hy) {
            EXPECT_EQ(0x0000, v.bits());
        }
    }
}

TEST(ScaleArm, RefusalsAndNothingToDo)
{
    std::vector<F32> in(64, 1.0f), alpha(16, 2.0f);
    std::vector<F32> out(64, 3.0f);
    // Another type, fp16 on a plain ARMv8 class, and a channel-blocked tensor along a spatial axis.
    struct Row {
        DataType dt;
        DataFormat df;
        I32 axis;
        Arch arch;
    };
    const Row rows[] = {{DT_I8, DF_NCHW, 1, ARM_V8}, {DT_U8, DF_NCHW, 1, ARM_A76}, {DT_F16_8Q, DF_NCHW, 1, ARM_A76},
        {DT_F16, DF_NCHW, 1, ARM_V8}, {DT_F32, DF_NCHWC8, 2, ARM_V8}, {DT_F32, DF_NCHWC8, -1, ARM_A55}};
    for (const Row &r : rows) {
        TensorDesc d = desc_outermost_first(r.dt, r.df, {1, 8, 2, 4});
        EXPECT_EQ(NOT_SUPPORTED, scale_arm(d, in.data(), alpha.data(), nullptr, {r.axis, 0}, d, out.data(), r.arch))
            << DataTypeName[r.dt] << " axis " << r.axis;
        EXPECT_EQ(std::vector<F32>(64, 3.0f), out);
    }
    // fp16 along a middle axis of length > 1.
    if (armtest::caps(ARM_A76).fp16) {
        TensorDesc h = desc_outermost_first(DT_F16, DF_NCHW, {1, 2, 4, 8});
        EXPECT_EQ(NOT_SUPPORTED, scale_arm(h, in.data(), alpha.data(), nullptr, {2, 0}, h, out.data(), ARM_A76));
        EXPECT_EQ(std::vector<F32>(64, 3.0f), out);
    }
    // No dimensions, or an empty axis: nothing written.
    TensorDesc none = tensor0d();
    none.dt = DT_F32;
    EXPECT_EQ(SUCCESS, scale_arm(none, in.data(), alpha.data(), nullptr, {0, 0}, none, out.data(), ARM_V8));
    TensorDesc empty = desc_outermost_first(DT_F32, DF_NCHW, {0, 8, 2, 4});
    EXPECT_EQ(SUCCESS, scale_arm(empty, in.data(), alpha.data(), nullptr, {1, 0}, empty, out.data(), ARM_V8));
    EXPECT_EQ(std::vector<F32>(64, 3.0f), out);
}

TEST(ScaleArmDeathTest, FatalChecks)
{
    std::vector<F32> in(512, 1.0f), alpha(64, 2.0f), out(512);
    std::vector<I32> iin(512, 1), ialpha(64, 2), iout(512);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {1, 4, 2, 8});
    // Null data.
    EXPECT_FATAL(scale_arm(d, nullptr, alpha.data(), nullptr, {1, 0}, d, out.data(), ARM_V8),
        "\\(Null Pointer\\) = NULL_POINTER");
    EXPECT_FATAL(
        scale_fp32(in.data(), 1, 4, alpha.data(), nullptr, 1, 4, 16, 4, nullptr), "\\(Null Pointer\\) = NULL_POINTER");
    // A middle axis of an NCHW tensor: fp32 "Not Supported", int32 its axis message.
    EXPECT_FATAL(scale_arm(d, in.data(), alpha.data(), nullptr, {2, 0}, d, out.data(), ARM_V8),
        "\\(Not Supported\\) = NOT_SUPPORTED");
    TensorDesc di = desc_outermost_first(DT_I32, DF_NCHW, {1, 4, 2, 8});
    EXPECT_FATAL(scale_arm(di, iin.data(), ialpha.data(), nullptr, {2, 0}, di, iout.data(), ARM_V8),
        "axis \\(2\\) is not supported by scale int32");
    TensorDesc bi = desc_outermost_first(DT_I32, DF_NCHWC8, {1, 16, 2, 8});
    EXPECT_FATAL(scale_arm(bi, iin.data(), ialpha.data(), nullptr, {1, 0}, bi, iout.data(), ARM_V8),
        "axis \\(4\\) is not supported by scale int32");
    // An input axis that is neither the output's nor 1.
    TensorDesc in3 = desc_outermost_first(DT_F32, DF_MTK, {2, 4, 3}),
               out8 = desc_outermost_first(DT_F32, DF_MTK, {2, 4, 8});
    EXPECT_FATAL(scale_arm(in3, in.data(), alpha.data(), nullptr, {-1, 0}, out8, out.data(), ARM_V8),
        "failed: Expected true = \\(ic == oc\\)");
    TensorDesc in3i = desc_outermost_first(DT_I32, DF_MTK, {2, 4, 3}),
               out8i = desc_outermost_first(DT_I32, DF_MTK, {2, 4, 8});
    EXPECT_FATAL(scale_arm(in3i, iin.data(), ialpha.data(), nullptr, {-1, 0}, out8i, iout.data(), ARM_V8),
        "failed: Expected true = \\(ic == oc\\)");
    // Channel blocks need whole blocks of 8 and an input laid out as the output.
    TensorDesc b12 = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 12, 2, 2});
    EXPECT_FATAL(scale_arm(b12, in.data(), alpha.data(), nullptr, {1, 0}, b12, out.data(), ARM_V8),
        "axisLen % 8 == 0 && ic == oc");
    // The axis must exist in the input.
    TensorDesc in1 = desc_outermost_first(DT_F32, DF_NORMAL, {8}),
               out2 = desc_outermost_first(DT_F32, DF_NORMAL, {2, 8});
    EXPECT_FATAL(
        scale_arm(in1, in.data(), alpha.data(), nullptr, {-1, 0}, out2, out.data(), ARM_V8), "a < inputDesc.nDims");
}

}  // namespace
