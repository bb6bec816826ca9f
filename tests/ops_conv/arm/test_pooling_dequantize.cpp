// The ARM pooling and dequantisation dispatchers and their fp32 and fp16 kernels.
//
// Pooling: against a scalar model of the window loop (windows clipped to the input, the mean divided by the number
// of values inside the input, the max started at the lowest finite value), bit for bit, and against the portable
// pooling wherever it computes (every window holds a value of the input; windows reaching into the padding too). Dequantisation: fp32 bit-identical to the portable
// kernel; fp16 bit for bit against a model of its half-precision steps and within their rounding of the portable
// kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "arm/arm_pooling_dequantize.h"
#include "arm/fp16/dequantize_pooling_fp16.h"
#include "arm/fp32/dequantize_pooling_fp32.h"
#include "arm_test_util.h"
#include "dequantize_general.h"
#include "fatal_check.h"
#include "half_model.h"
#include "pooling_general.h"
#include "tensor_computing.h"

namespace {

using namespace halfmodel;

PoolingParamSpec pooling(U32 kt, U32 kh, U32 kw, U32 st, U32 sh, U32 sw, U32 pt, U32 ph, U32 pw, U32 mode)
{
    PoolingParamSpec p = {};
    p.kernel_t = kt;
    p.kernel_h = kh;
    p.kernel_w = kw;
    p.stride_t = st;
    p.stride_h = sh;
    p.stride_w = sw;
    p.pad_before = pt;
    p.pad_after = pt;
    p.pad_top = ph;
    p.pad_bottom = ph;
    p.pad_left = pw;
    p.pad_right = pw;
    p.mode = mode;
    return p;
}

// A pooling shape: input n, c, t, h, w (t = 0: a 4-D tensor), the record, and the output extents, which the
// front-end's rounding decides; here the floor rule plus `extra` positions (windows past the input's end).
struct PoolCase {
    U32 n, c, t, h, w;
    PoolingParamSpec p;
    U32 extra;
};

U32 out_extent(U32 in, U32 k, U32 s, U32 pad, U32 extra)
{
    return (in + 2 * pad - k) / s + 1 + extra;
}

struct PoolShape {
    TensorDesc in, out;
    U32 it, ot, oh, ow;
};

PoolShape shape_of(const PoolCase &c, DataType dt)
{
    PoolShape s;
    s.it = c.t ? c.t : 1;
    s.ot = c.t ? out_extent(c.t, c.p.kernel_t, c.p.stride_t, c.p.pad_before, c.extra) : 1;
    s.oh = out_extent(c.h, c.p.kernel_h, c.p.stride_h, c.p.pad_top, c.extra);
    s.ow = out_extent(c.w, c.p.kernel_w, c.p.stride_w, c.p.pad_left, c.extra);
    if (c.t) {
        s.in = tensor5df(dt, DF_NCHWC8, c.n, c.c, c.t, c.h, c.w);
        s.out = tensor5df(dt, DF_NCHWC8, c.n, c.c, s.ot, s.oh, s.ow);
    } else {
        s.in = tensor4df(dt, DF_NCHWC8, c.n, c.c, c.h, c.w);
        s.out = tensor4df(dt, DF_NCHWC8, c.n, c.c, s.oh, s.ow);
    }
    return s;
}

// [start, end) of the window of output position o along one axis.
void bounds(I64 o, I64 stride, I64 pad, I64 kernel, I64 extent, I64 *start, I64 *end)
{
    I64 s = o * stride - pad;
    *end = std::min(s + kernel, extent);
    *start = std::max<I64>(s, 0);
}

// The model of the window loop: value (n, block, t, h, w, lane); `window` reduces the values of one lane.
template <typename T, typename Reduce>
std::vector<T> model_pooling(const PoolCase &c, const PoolShape &s, const std::vector<T> &in, Reduce reduce)
{
    PoolingParamSpec p = c.p;
    if (!c.t) {
        p.kernel_t = p.stride_t = 1;
        p.pad_before = 0;
    }
    std::vector<T> out;
    U32 blocks = c.c / 8;
    for (U32 b = 0; b < c.n * blocks; b++) {
        const T *block = in.data() + static_cast<size_t>(b) * s.it * c.h * c.w * 8;
        for (U32 ot = 0; ot < s.ot; ot++) {
            for (U32 oh = 0; oh < s.oh; oh++) {
                for (U32 ow = 0; ow < s.ow; ow++) {
                    I64 t0, t1, h0, h1, w0, w1;
                    bounds(ot, p.stride_t, p.pad_before, p.kernel_t, s.it, &t0, &t1);
                    bounds(oh, p.stride_h, p.pad_top, p.kernel_h, c.h, &h0, &h1);
                    bounds(ow, p.stride_w, p.pad_left, p.kernel_w, c.w, &w0, &w1);
                    for (U32 lane = 0; lane < 8; lane++) {
                        std::vector<T> values;
                        for (I64 t = t0; t < t1; t++) {
                            for (I64 h = h0; h < h1; h++) {
                                for (I64 w = w0; w < w1; w++) {
                                    values.push_back(block[((t * c.h + h) * c.w + w) * 8 + lane]);
                                }
                            }
                        }
                        out.push_back(reduce(values, p.kernel_t * p.kernel_h * p.kernel_w));
                    }
                }
            }
        }
    }
    return out;
}

// The window reductions of both types: the IEEE maximum from the lowest finite value; the sum in F32 divided by
// the number of values inside the input (padding positions are not counted; an empty window gives 0).
template <typename T>
T window_max(const std::vector<T> &v, T lowest)
{
    T m = lowest;
    for (T x : v) {
        m = T(ieee_max(float(m), float(x)));
    }
    return m;
}

template <typename T>
T window_mean(const std::vector<T> &v, U32)
{
    float s = 0;
    for (T x : v) {
        s += float(x);
    }
    return T(s / static_cast<float>(v.empty() ? 1 : v.size()));
}

float max_f32(const std::vector<float> &v, U32)
{
    return window_max(v, -3.4028234663852886e38f);
}

F16 max_f16(const std::vector<F16> &v, U32)
{
    return window_max(v, F16::from_bits(0xFBFF));
}

// The portable pooling computes every case whose windows each hold a value of the input, padded ones included.
bool portable_computes(const PoolCase &c)
{
    return c.extra == 0;
}

const PoolCase kPoolCases[] = {
    {1, 8, 0, 1, 1, pooling(1, 1, 1, 1, 1, 1, 0, 0, 0, 0), 0},
    {1, 8, 0, 7, 9, pooling(1, 3, 3, 1, 1, 1, 0, 1, 1, 0), 0},
    {2, 16, 0, 12, 17, pooling(1, 2, 2, 1, 2, 2, 0, 0, 0, 0), 0},
    {1, 24, 0, 33, 1, pooling(1, 3, 1, 1, 2, 1, 0, 1, 0, 0), 0},
    {1, 8, 0, 8, 9, pooling(1, 3, 3, 1, 3, 3, 0, 0, 0, 0), 1},  // windows past the end, some wholly outside
    {1, 8, 0, 17, 12, pooling(1, 5, 4, 1, 1, 3, 0, 2, 1, 0), 0},
    {1, 8, 5, 6, 7, pooling(3, 2, 3, 2, 1, 2, 1, 1, 0, 0), 0},
    {2, 8, 9, 8, 1, pooling(2, 2, 1, 2, 2, 1, 0, 0, 0, 0), 0},
    {1, 64, 0, 56, 56, pooling(1, 3, 3, 1, 2, 2, 0, 1, 1, 0), 0},  // a layer
};

TEST(ArmPoolingFp32, WindowsOfEveryShape)
{
    for (const PoolCase &base : kPoolCases) {
        for (U32 mode : {0u, 1u}) {
            PoolCase c = base;
            c.p.mode = mode;
            PoolShape s = shape_of(c, DT_F32);
            std::vector<float> in = random_f32(tensorNumElements(s.in), c.h * 31 + c.w, -10, 10);
            std::vector<float> out(tensorNumElements(s.out), 12345.0f);
            F32 scale[2] = {1, 1};
            ASSERT_EQ(pooling_arm(s.in, in.data(), c.p, scale, s.out, out.data()), SUCCESS);
            std::vector<float> want = model_pooling<float>(c, s, in, mode ? window_mean<float> : max_f32);
            ASSERT_EQ(out.size(), want.size());
            for (size_t i = 0; i < out.size(); i++) {
                ASSERT_EQ(f32_bits(out[i]), f32_bits(want[i]))
                    << "case h " << c.h << " w " << c.w << " mode " << mode << " output " << i;
            }
            if (portable_computes(c)) {
                std::vector<float> general(out.size());
                ASSERT_EQ(pooling_general(s.in, in.data(), c.p, s.out, general.data()), SUCCESS);
                EXPECT_EQ(out, general) << "case h " << c.h << " w " << c.w << " mode " << mode;
            }
        }
    }
}

TEST(ArmPoolingFp16, WindowsOfEveryShape)
{
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    for (const PoolCase &base : kPoolCases) {
        for (U32 mode : {0u, 1u}) {
            PoolCase c = base;
            c.p.mode = mode;
            PoolShape s = shape_of(c, DT_F16);
            std::vector<F16> in = to_half(random_f32(tensorNumElements(s.in), c.h * 37 + c.w, -10, 10));
            std::vector<F16> out(tensorNumElements(s.out), F16(1234.0f));
            F32 scale[2] = {1, 1};
            ASSERT_EQ(pooling_arm(s.in, in.data(), c.p, scale, s.out, out.data()), SUCCESS);
            std::vector<F16> want = model_pooling<F16>(c, s, in, mode ? window_mean<F16> : max_f16);
            for (size_t i = 0; i < out.size(); i++) {
                ASSERT_EQ(out[i].bits(), want[i].bits())
                    << "case h " << c.h << " w " << c.w << " mode " << mode << " output " << i;
            }
            if (portable_computes(c)) {
                // The portable mean sums in half precision: each of the kernelVolume additions rounds by half an
                // ulp of a partial sum (|sum| <= 10 * kernelVolume), then the mean is rounded once more.
                std::vector<F16> general(out.size());
                ASSERT_EQ(pooling_general(s.in, in.data(), c.p, s.out, general.data()), SUCCESS);
                float kv = static_cast<float>(c.p.kernel_h * c.p.kernel_w * (c.t ? c.p.kernel_t : 1));
                for (size_t i = 0; i < out.size(); i++) {
                    float tol =
                        mode ? (kv * 10.0f * std::ldexp(1.0f, -11)) + std::fabs(float(general[i])) * 1e-3f : 0.0f;
                    ASSERT_LE(std::fabs(float(out[i]) - float(general[i])), tol) << "output " << i;
                }
            }
        }
    }
}

TEST(ArmPooling, CornerMeanCountsTheValuesInsideTheInputAndEmptyWindows)
{
    // One 8-channel block of 2 x 2, every lane holding 1, 2, 3, 4; a 3 x 3 window with padding 1.
    TensorDesc in = tensor4df(DT_F32, DF_NCHWC8, 1, 8, 2, 2), out = tensor4df(DT_F32, DF_NCHWC8, 1, 8, 1, 1);
    std::vector<float> x(32);
    for (int i = 0; i < 32; i++) {
        x[i] = static_cast<float>(i / 8 + 1);
    }
    std::vector<float> y(8);
    ASSERT_EQ(pooling_arm(in, x.data(), pooling(1, 3, 3, 1, 1, 1, 0, 1, 1, 1), nullptr, out, y.data()), SUCCESS);
    EXPECT_EQ(y[0], 10.0f / 4.0f);
    std::vector<float> general(8);
    ASSERT_EQ(pooling_general(in, x.data(), pooling(1, 3, 3, 1, 1, 1, 0, 1, 1, 1), out, general.data()), SUCCESS);
    EXPECT_EQ(y, general);
    // Max of -1 and -5; a window wholly past the input (output extent 2 over an input of 1 with stride 2).
    TensorDesc in1 = tensor4df(DT_F32, DF_NCHWC8, 1, 8, 1, 2), out2 = tensor4df(DT_F32, DF_NCHWC8, 1, 8, 1, 2);
    std::vector<float> v(16, -5.0f);
    v[0] = -1.0f;
    std::vector<float> m(16);
    ASSERT_EQ(pooling_arm(in1, v.data(), pooling(1, 1, 2, 1, 1, 2, 0, 0, 0, 0), nullptr, out2, m.data()), SUCCESS);
    EXPECT_EQ(m[0], -1.0f);
    EXPECT_EQ(m[8], -3.4028234663852886e38f);
    ASSERT_EQ(pooling_arm(in1, v.data(), pooling(1, 1, 2, 1, 1, 2, 0, 0, 0, 1), nullptr, out2, m.data()), SUCCESS);
    EXPECT_EQ(m[0], -3.0f);
    EXPECT_EQ(m[8], 0.0f);
}

TEST(ArmPooling, RefusalsAndRecordFields)
{
    TensorDesc in = tensor4df(DT_F32, DF_NCHWC8, 1, 8, 4, 4), out = tensor4df(DT_F32, DF_NCHWC8, 1, 8, 2, 2);
    std::vector<float> x(128, 1.0f), y(32, 7.0f);
    PoolingParamSpec p = pooling(1, 2, 2, 1, 2, 2, 0, 0, 0, 0);
    EXPECT_EQ(pooling_arm(in, nullptr, p, nullptr, out, y.data()), NULL_POINTER);
    EXPECT_EQ(pooling_arm(in, x.data(), p, nullptr, out, nullptr), NULL_POINTER);
    EXPECT_EQ(pooling_arm(tensor3df(DT_F32, DF_NCHWC8, 8, 4, 4), x.data(), p, nullptr, out, y.data()), NOT_SUPPORTED);
    // Record fields: leading paddings not below the kernel, an unknown mode and a kernel volume beyond 32 bits
    // (which would wrap to a divisor of 0) are refused; a trailing padding larger than the kernel computes; a 4-D
    // tensor ignores the time fields. Every input is 1, so every computed output is 1.
    struct RecordCase {
        const char *what;
        void (*edit)(PoolingParamSpec *);
        Status want;
    };
    const RecordCase records[] = {
        {"pad_top = kernel_h", [](PoolingParamSpec *r) { r->pad_top = 2; }, NOT_SUPPORTED},
        {"pad_left = kernel_w", [](PoolingParamSpec *r) { r->pad_left = 2; }, NOT_SUPPORTED},
        {"mode 2", [](PoolingParamSpec *r) { r->mode = 2; }, NOT_SUPPORTED},
        {"kernel volume 2^32",
            [](PoolingParamSpec *r) {
                r->kernel_h = 65536;
                r->kernel_w = 65536;
                r->mode = 1;
            },
            NOT_SUPPORTED},
        {"pad_bottom 5", [](PoolingParamSpec *r) { r->pad_bottom = 5; }, SUCCESS},
        {"time fields",
            [](PoolingParamSpec *r) {
                r->kernel_t = 0;
                r->pad_before = 5;
                r->stride_t = 0;
                r->mode = 1;
            },
            SUCCESS},
    };
    for (const RecordCase &c : records) {
        PoolingParamSpec q = p;
        c.edit(&q);
        std::vector<float> z(32, 7.0f);
        EXPECT_EQ(pooling_arm(in, x.data(), q, nullptr, out, z.data()), c.want) << c.what;
        EXPECT_EQ(z, std::vector<float>(32, c.want == SUCCESS ? 1.0f : 7.0f)) << c.what;
    }
    EXPECT_EQ(pooling_arm(tensor4df(DT_U8, DF_NCHWC8, 1, 8, 4, 4), x.data(), p, nullptr, out, y.data()), NOT_SUPPORTED);
    // Layout, n, c and type must agree.
    EXPECT_EQ(pooling_arm(tensor4df(DT_F32, DF_NCHW, 1, 8, 4, 4), x.data(), p, nullptr, out, y.data()), NOT_MATCH);
    EXPECT_EQ(pooling_arm(in, x.data(), p, nullptr, tensor4df(DT_F32, DF_NCHW, 1, 8, 2, 2), y.data()), NOT_MATCH);
    EXPECT_EQ(pooling_arm(in, x.data(), p, nullptr, tensor4df(DT_F32, DF_NCHWC8, 2, 8, 2, 2), y.data()), NOT_MATCH);
    EXPECT_EQ(pooling_arm(in, x.data(), p, nullptr, tensor4df(DT_F32, DF_NCHWC8, 1, 16, 2, 2), y.data()), NOT_MATCH);
    EXPECT_EQ(pooling_arm(in, x.data(), p, nullptr, tensor4df(DT_F16, DF_NCHWC8, 1, 8, 2, 2), y.data()), NOT_MATCH);
    // A channel count that is not a multiple of 8 would leave output channels unwritten: refused.
    TensorDesc in12 = tensor4df(DT_F32, DF_NCHWC8, 1, 12, 4, 4), out12 = tensor4df(DT_F32, DF_NCHWC8, 1, 12, 2, 2);
    EXPECT_EQ(pooling_arm(in12, x.data(), p, nullptr, out12, y.data()), NOT_SUPPORTED);
    EXPECT_EQ(y, std::vector<float>(32, 7.0f));
    // No window at all.
    EXPECT_EQ(pooling_arm(tensor4df(DT_F32, DF_NCHWC8, 0, 8, 4, 4), x.data(), p, nullptr,
                  tensor4df(DT_F32, DF_NCHWC8, 0, 8, 2, 2), y.data()),
        SUCCESS);
}

TEST(ArmPooling, HalfPrecisionNeedsTheProcessorsArithmetic)
{
    TensorDesc in = tensor4df(DT_F16, DF_NCHWC8, 1, 8, 2, 2), out = tensor4df(DT_F16, DF_NCHWC8, 1, 8, 1, 1);
    std::vector<F16> x(32, F16(-INFINITY)), y(8, F16(3.0f));
    Status status = pooling_arm(in, x.data(), pooling(1, 2, 2, 1, 2, 2, 0, 0, 0, 0), nullptr, out, y.data());
    if (!armtest::caps(ARM_A76).fp16) {
        EXPECT_EQ(status, NOT_SUPPORTED);
        EXPECT_EQ(y[0].bits(), F16(3.0f).bits());
    } else {
        EXPECT_EQ(status, SUCCESS);
        EXPECT_EQ(float(y[0]), -65504.0f);  // the start value survives a window of -infinity
    }
}

TEST(ArmPoolingBackward, MeanWindowsSpreadTheirGradient)
{
    // One channel block of 3 x 3 gradient positions; two 2 x 2 windows overlapping in the middle column.
    std::vector<float> grad(3 * 3 * 8, 0.0f);
    std::vector<float> g1(8), g2(8);
    for (int l = 0; l < 8; l++) {
        g1[l] = static_cast<float>(l + 1);
        g2[l] = -2.0f * static_cast<float>(l);
    }
    PoolingParamSpec mean = pooling(1, 2, 2, 1, 1, 1, 0, 0, 0, 1), max = mean;
    max.mode = 0;
    EXPECT_EQ(pooling_mean_backward_fp32(g1.data(), 0, 2, 0, 2, grad.data(), 3, &mean), SUCCESS);
    EXPECT_EQ(pooling_mean_backward_fp32(g2.data(), 0, 2, 1, 3, grad.data(), 3, &max), NOT_SUPPORTED);
    EXPECT_EQ(pooling_mean_backward_fp32(g2.data(), 1, 1, 0, 3, grad.data(), 3, &mean), SUCCESS);  // empty
    for (int h = 0; h < 3; h++) {
        for (int w = 0; w < 3; w++) {
            for (int l = 0; l < 8; l++) {
                float want = 0;
                if (h < 2 && w < 2) {
                    want += g1[l] / 4.0f;
                }
                if (h < 2 && w >= 1) {
                    want += g2[l] / 4.0f;  // added although the record is not a mean pooling
                }
                EXPECT_EQ(grad[(h * 3 + w) * 8 + l], want) << h << " " << w << " " << l;
            }
        }
    }
}

TEST(ArmPoolingDeathTest, FatalCases)
{
    std::vector<float> x(128), y(128);
    PoolingParamSpec p = pooling(1, 2, 2, 1, 2, 2, 0, 0, 0, 0);
    EXPECT_FATAL(pooling_arm(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 4, 4), x.data(), p, nullptr,
                     tensor5df(DT_F32, DF_NCHWC8, 1, 8, 1, 2, 2), y.data()),
        "tensor4dGet\\(outputDesc, &odt, &odf, &on, &oc, &oh, &ow\\)");
    EXPECT_FATAL(pooling_arm(tensor5df(DT_F32, DF_NCHWC8, 1, 8, 1, 4, 4), x.data(), p, nullptr,
                     tensor4df(DT_F32, DF_NCHWC8, 1, 8, 2, 2), y.data()),
        "tensor5dGet\\(outputDesc, &odt, &odf, &on, &oc, &ot, &oh, &ow\\)");
}

TEST(ArmPooling, Int8WindowsNeedTheScalePair)
{
    std::vector<INT8> x(128), y(128, 0x55);
    PoolingParamSpec p = pooling(1, 2, 2, 1, 2, 2, 0, 0, 0, 0);
    TensorDesc in8 = tensor4df(DT_I8, DF_NCHWC8, 1, 8, 4, 4), out8 = tensor4df(DT_I8, DF_NCHWC8, 1, 8, 2, 2);
    for (U32 mode : {0u, 1u}) {
        p.mode = mode;
        EXPECT_EQ(NULL_POINTER, pooling_arm(in8, x.data(), p, nullptr, out8, y.data()));
        EXPECT_EQ(0x55, y[0]);
    }
}

// ---- dequantisation ----

const U32 kLengths[] = {1, 7, 8, 9, 12, 16, 17, 33, 1500};

std::vector<INT8> random_codes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<INT8> v(n);
    for (INT8 &x : v) {
        x = static_cast<INT8>(static_cast<int>(gen() % 256) - 128);
    }
    return v;
}

std::vector<I32> random_ints(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<I32> dist(-1000000, 1000000);  // within the half range after the scale
    std::vector<I32> v(n);
    for (I32 &x : v) {
        x = dist(gen);
    }
    return v;
}

TEST(ArmDequantizeFp32, BitIdenticalToPortable)
{
    const F32 scale = 37.25f;
    for (U32 len : kLengths) {
        std::vector<INT8> codes = random_codes(len, len);
        std::vector<float> out(len), want(len);
        TensorDesc none = tensor0d(), outDesc = tensor1d(DT_F32, len);
        ASSERT_EQ(
            dequantize_arm(tensor1d(DT_I8, len), codes.data(), &scale, none, nullptr, outDesc, out.data()), SUCCESS);
        ASSERT_EQ(dequantize_general(tensor1d(DT_I8, len), codes.data(), &scale, none, nullptr, outDesc, want.data()),
            SUCCESS);
        EXPECT_EQ(out, want) << len;
        std::vector<I32> acc = random_ints(len, len + 1);
        for (U32 biasLen : {0u, 1u, 3u, 4u, 5u, 8u, len}) {
            if (biasLen != 0 && len % biasLen != 0) {
                continue;
            }
            std::vector<float> bias = random_f32(biasLen, biasLen, -2, 2);
            TensorDesc b = biasLen ? tensor1d(DT_F32, biasLen) : tensor0d();
            const void *bp = biasLen ? bias.data() : nullptr;
            ASSERT_EQ(dequantize_arm(tensor1d(DT_I32, len), acc.data(), &scale, b, bp, outDesc, out.data()), SUCCESS);
            ASSERT_EQ(
                dequantize_general(tensor1d(DT_I32, len), acc.data(), &scale, b, bp, outDesc, want.data()), SUCCESS);
            EXPECT_EQ(out, want) << len << " bias " << biasLen;
        }
    }
    std::vector<I32> three = {3};
    std::vector<float> six(1);
    const F32 half = 0.5f;
    ASSERT_EQ(
        dequantize_arm(tensor1d(DT_I32, 1), three.data(), &half, tensor0d(), nullptr, tensor1d(DT_F32, 1), six.data()),
        SUCCESS);
    EXPECT_EQ(six[0], 6.0f);
}

TEST(ArmDequantize, Refusals)
{
    std::vector<U8> in(8);
    std::vector<float> out(8, 1.0f);
    const F32 scale = 2;
    EXPECT_EQ(
        dequantize_arm(tensor1d(DT_U8, 8), in.data(), &scale, tensor0d(), nullptr, tensor1d(DT_F32, 8), out.data()),
        NOT_SUPPORTED);
    EXPECT_EQ(
        dequantize_arm(tensor1d(DT_I8, 8), in.data(), &scale, tensor0d(), nullptr, tensor1d(DT_I32, 8), out.data()),
        NOT_SUPPORTED);
    EXPECT_EQ(out, std::vector<float>(8, 1.0f));
    Status status =
        dequantize_arm(tensor1d(DT_I8, 8), in.data(), &scale, tensor0d(), nullptr, tensor1d(DT_F16, 8), out.data());
    EXPECT_EQ(status, armtest::caps(ARM_A76).fp16 ? SUCCESS : NOT_SUPPORTED);
}

TEST(ArmDequantizeDeathTest, FatalChecks)
{
    std::vector<I32> in(8);
    std::vector<float> out(8), bias(3);
    const F32 scale = 2;
    TensorDesc o = tensor1d(DT_F32, 8);
    EXPECT_FATAL(
        dequantize_arm(tensor1d(DT_I32, 8), nullptr, &scale, tensor0d(), nullptr, o, out.data()), "Null Pointer");
    EXPECT_FATAL(
        dequantize_arm(tensor1d(DT_I32, 8), in.data(), nullptr, tensor0d(), nullptr, o, out.data()), "Null Pointer");
    EXPECT_FATAL(
        dequantize_arm(tensor1d(DT_I32, 8), in.data(), &scale, tensor0d(), nullptr, o, nullptr), "Null Pointer");
    // An int8 input with a bias descriptor ends the process even when the bias pointer is null.
    EXPECT_FATAL(dequantize_arm(tensor1d(DT_I8, 8), in.data(), &scale, tensor1d(DT_F32, 4), nullptr, o, out.data()),
        "biasLength == 0");
    EXPECT_FATAL(dequantize_arm(tensor1d(DT_I32, 8), in.data(), &scale, tensor1d(DT_F32, 4), nullptr, o, out.data()),
        "nullptr != biasPtr");
    EXPECT_FATAL(
        dequantize_arm(tensor1d(DT_I32, 8), in.data(), &scale, tensor1d(DT_F32, 3), bias.data(), o, out.data()),
        "len % biasLen == 0");
}

// The fp16 kernel's steps: int8 blocks of 16 multiply by s rounded to half in half precision, the rest in F32;
// int32 values scaled in F32 and rounded to half; a bias added in half precision, except for the last
// (length mod 4) values of each run of a bias whose length is not a multiple of 4, which add it in F32.
F16 model_fp16_int8(INT8 x, U32 i, U32 len, F32 s)
{
    F16 sh(s);
    return (i < len - len % 16) ? hmul(F16(static_cast<float>(x)), sh) : F16(static_cast<float>(x) * float(sh));
}

F16 model_fp16_int32(I32 x, U32 i, F32 s, const std::vector<F16> &bias)
{
    float p = static_cast<float>(x) * s;
    U32 biasLen = static_cast<U32>(bias.size());
    if (biasLen == 0) {
        return F16(p);
    }
    U32 k = i % biasLen;
    if (biasLen % 4 == 0 || k < biasLen - biasLen % 4) {
        return hadd(F16(p), bias[k]);
    }
    return F16(p + float(bias[k]));
}

TEST(ArmDequantizeFp16, HalfPrecisionSteps)
{
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    const F32 scale = 37.25f, s = 1.0f / scale;
    for (U32 len : kLengths) {
        std::vector<INT8> codes = random_codes(len, len + 5);
        std::vector<F16> out(len), general(len);
        TensorDesc outDesc = tensor1d(DT_F16, len);
        ASSERT_EQ(dequantize_arm(tensor1d(DT_I8, len), codes.data(), &scale, tensor0d(), nullptr, outDesc, out.data()),
            SUCCESS);
        ASSERT_EQ(dequantize_general(
                      tensor1d(DT_I8, len), codes.data(), &scale, tensor0d(), nullptr, outDesc, general.data()),
            SUCCESS);
        for (U32 i = 0; i < len; i++) {
            ASSERT_EQ(out[i].bits(), model_fp16_int8(codes[i], i, len, s).bits()) << len << " " << i;
            // s rounded to half (2^-11 relative) and the product rounded: within one ulp of the portable value.
            ASSERT_LE(half_ulps(out[i], general[i]), 1) << len << " " << i;
        }
        std::vector<I32> acc = random_ints(len, len + 6);
        for (U32 biasLen : {0u, 1u, 3u, 4u, 5u, 8u, len}) {
            if (biasLen != 0 && len % biasLen != 0) {
                continue;
            }
            std::vector<F16> bias = to_half(random_f32(biasLen, biasLen + 1, -20000, 20000));
            TensorDesc b = biasLen ? tensor1d(DT_F16, biasLen) : tensor0d();
            const void *bp = biasLen ? bias.data() : nullptr;
            ASSERT_EQ(dequantize_arm(tensor1d(DT_I32, len), acc.data(), &scale, b, bp, outDesc, out.data()), SUCCESS);
            ASSERT_EQ(
                dequantize_general(tensor1d(DT_I32, len), acc.data(), &scale, b, bp, outDesc, general.data()), SUCCESS);
            for (U32 i = 0; i < len; i++) {
                ASSERT_EQ(out[i].bits(), model_fp16_int32(acc[i], i, s, bias).bits()) << len << " bias " << biasLen;
                // The value rounded to half before the bias is added: half an ulp of p more than the portable
                // kernel's single rounding of p + bias, besides that rounding.
                float p = static_cast<float>(acc[i]) * s;
                float tol = std::ldexp(std::fabs(p), -11) + std::ldexp(std::fabs(float(general[i])), -10);
                ASSERT_LE(std::fabs(float(out[i]) - float(general[i])), tol) << len << " bias " << biasLen;
            }
        }
    }
    // -128 with scale 0.5 is -256 exactly; no values: nothing written.
    std::vector<INT8> m(16, -128);
    std::vector<F16> r(16);
    const F32 half = 0.5f;
    ASSERT_EQ(dequantize_arm(tensor1d(DT_I8, 16), m.data(), &half, tensor0d(), nullptr, tensor1d(DT_F16, 16), r.data()),
        SUCCESS);
    EXPECT_EQ(float(r[0]), -256.0f);
    std::vector<F16> untouched(4, F16(9.0f));
    ASSERT_EQ(dequantize_arm(
                  tensor1d(DT_I32, 0), m.data(), &half, tensor0d(), nullptr, tensor1d(DT_F16, 0), untouched.data()),
        SUCCESS);
    EXPECT_EQ(untouched[0].bits(), F16(9.0f).bits());
}

// The dequantize front-end over 16 int8 codes with scale 4 and no bias.
class ArmDequantizeFrontEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        input = make_tensor_from_desc(tensor1d(DT_I8, 16));
        codes = random_codes(16, 3);
        std::memcpy(get_ptr_from_tensor(input, CPU_GENERAL), codes.data(), 16);
    }
    Status run(Tensor output, Arch arch)
    {
        ArchInfo info = {arch, nullptr};
        return dequantize(input, &scale, bias, output, &info);
    }
    Tensor input, bias;
    std::vector<INT8> codes;
    F32 scale = 4;
};

TEST_F(ArmDequantizeFrontEnd, ClassesWithoutHalfPrecisionRefuseHalfOutput)
{
    Tensor output = make_tensor_from_desc(tensor1d(DT_F16, 16));
    Tensor output32 = make_tensor_from_desc(tensor1d(DT_F32, 16));
    EXPECT_EQ(run(output, ARM_V8), NOT_SUPPORTED);
    ASSERT_EQ(run(output32, ARM_V8), SUCCESS);
    const F32 *y = static_cast<const F32 *>(get_ptr_from_tensor(output32, CPU_GENERAL));
    EXPECT_EQ(y[3], static_cast<float>(codes[3]) * 0.25f);
}

TEST_F(ArmDequantizeFrontEnd, HalfOutputOnAnArmv82Class)
{
    ARM_SKIP_UNLESS(ARM_A55, fp16);
    Tensor output = make_tensor_from_desc(tensor1d(DT_F16, 16));
    ASSERT_EQ(run(output, ARM_A55), SUCCESS);
    const F16 *h = static_cast<const F16 *>(get_ptr_from_tensor(output, CPU_GENERAL));
    EXPECT_EQ(h[3].bits(), hmul(F16(static_cast<float>(codes[3])), F16(0.25f)).bits());
}

}  // namespace
