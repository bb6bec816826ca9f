// Quantisation of the CPU layer: quantize_cpu, the Winograd filter quantiser and apply_scale_round.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cpu_functions.h"
#include "fatal_check.h"

namespace {

// Scalar model: round to nearest, ties away from zero, keep the low 8 bits.
I8 code_of(float v)
{
    // lround rounds halves away from zero whatever the current rounding mode is, unlike rint.
    // Values past 127 wrap here: 200 has the low byte 200, which as I8 is 200 - 256 = -56.
    long r = std::lround(v);
    return static_cast<I8>(static_cast<U32>(r) & 0xFF);
}

TEST(QuantizeCpu, ComputedScaleAndTiesAwayFromZero)
{
    std::vector<float> data = {-0.5f, 0.25f, 1.0f};
    std::vector<I8> q(3, 99);
    TensorDesc d = tensor1d(DT_F32, 3);
    TensorDesc qd;
    // A scale of 0 on entry asks the function to measure the data, and the scale it used is
    // written back.
    F32 scale = 0;
    ASSERT_EQ(quantize_cpu(d, data.data(), &qd, q.data(), &scale, CPU_GENERAL), SUCCESS);
    EXPECT_EQ(scale, 127.0f);
    // With scale 127 the products are -63.5, 31.75 and 127. The first is a tie and goes to -64;
    // rounding halves upward would give -63.
    EXPECT_EQ(q, (std::vector<I8>{-64, 32, 127}));
    EXPECT_EQ(qd.dt, DT_I8);
    EXPECT_EQ(qd.nDims, 1u);
    EXPECT_EQ(qd.dims[0], 3u);
}

TEST(QuantizeCpu, RandomFloatsAgainstScalarModel)
{
    std::vector<float> data;
    // 257 is one more than 256, so a kernel working in blocks of 8 or 16 is left with a single
    // element for its tail.
    for (int i = 0; i < 257; i++) {
        data.push_back(std::sin(i * 0.37f) * 3.7f);
    }
    for (DataType dt : {DT_F32, DT_F16}) {
        std::vector<F16> half;
        for (float v : data) {
            half.push_back(F16(v));
        }
        const void *src = (dt == DT_F32) ? static_cast<const void *>(data.data()) : half.data();
        TensorDesc d = tensor2df(dt, DF_NORMAL, 1, 257);
        std::vector<I8> q(257);
        TensorDesc qd;
        // For float data a negative scale asks for measuring just as 0 does.
        F32 scale = -1;
        ASSERT_EQ(quantize_cpu(d, src, &qd, q.data(), &scale, CPU_GENERAL), SUCCESS);
        float absMax = 0;
        for (size_t i = 0; i < data.size(); i++) {
            // For F16 the model has to start from the rounded halves, because those are the values
            // the function sees. The original floats could give a slightly different absMax, and
            // so a different scale in the exact comparison below.
            float v = (dt == DT_F32) ? data[i] : float(half[i]);
            absMax = std::fmax(absMax, std::fabs(v));
        }
        EXPECT_EQ(scale, 127.0f / absMax);
        for (size_t i = 0; i < data.size(); i++) {
            float v = (dt == DT_F32) ? data[i] : float(half[i]);
            EXPECT_EQ(q[i], code_of(scale * v)) << i;
        }
    }
}

TEST(QuantizeCpu, GivenScaleWrapsWithoutClamp)
{
    std::vector<float> data = {20.0f, -1.0f};
    std::vector<I8> q(2);
    TensorDesc d = tensor1d(DT_F32, 2), qd;
    F32 scale = 10;
    ASSERT_EQ(quantize_cpu(d, data.data(), &qd, q.data(), &scale, CPU_GENERAL), SUCCESS);
    EXPECT_EQ(scale, 10.0f);
    // 20 * 10 = 200 wraps to -56, where a clamp would give 127. A positive scale is taken as
    // given, so its caller has to choose one that keeps the codes in range.
    EXPECT_EQ(q[0], -56);
    EXPECT_EQ(q[1], -10);
}

TEST(QuantizeCpu, AllZeroAndEmptyData)
{
    for (DataType dt : {DT_F32, DT_I32}) {
        // One I32 buffer serves both types, since zero bits also read as 0.0f.
        std::vector<I32> zeros(5, 0);
        std::vector<I8> q(5, 7);
        TensorDesc d = tensor1d(dt, 5), qd;
        F32 scale[2] = {0, 3};
        ASSERT_EQ(quantize_cpu(d, zeros.data(), &qd, q.data(), scale, CPU_GENERAL), SUCCESS);
        // 127 / absMax would divide by zero here, so a scale of 1 is reported instead. For I32
        // this differs from nonzero data, where a 0 on entry stays 0; the 3 in scale[1] plays no
        // part.
        EXPECT_EQ(scale[0], 1.0f);
        EXPECT_EQ(q, std::vector<I8>(5, 0));
    }
    float dummy = 0;
    I8 qdummy = 5;
    TensorDesc empty = tensor1d(DT_F32, 0), qd;
    F32 scale = 0;
    ASSERT_EQ(quantize_cpu(empty, &dummy, &qd, &qdummy, &scale, CPU_GENERAL), SUCCESS);
    // Without elements the scale is the one an absMax of 1 would give, 127 / 1, and no code is
    // written.
    EXPECT_EQ(scale, 127.0f);
    EXPECT_EQ(qdummy, 5);
    TensorDesc emptyI = tensor1d(DT_I32, 0);
    F32 scales[2] = {-1, 2};
    ASSERT_EQ(quantize_cpu(emptyI, &dummy, &qd, &qdummy, scales, CPU_GENERAL), SUCCESS);
    // The I32 path multiplies that same 127 by scale[1]: 127 * 2 = 254.
    EXPECT_EQ(scales[0], 254.0f);
}

// For I32 data scale[1] belongs to the input and scale[0] selects the path: positive is a target
// to requantise to, 0 asks for codes only, and negative asks for a measured scale to be written
// back.
TEST(QuantizeCpu, Int32Cases)
{
    std::vector<I32> data = {100, -50, 25, 7};
    TensorDesc d = tensor1d(DT_I32, 4), qd;
    std::vector<I8> q(4);
    // Requantisation to a given scale: m = s0 / s1, scale[0] stays.
    F32 req[2] = {4, 2};
    ASSERT_EQ(quantize_cpu(d, data.data(), &qd, q.data(), req, CPU_GENERAL), SUCCESS);
    EXPECT_EQ(req[0], 4.0f);
    // The factor is 4 / 2 = 2, giving 200, -100, 50 and 14, and 200 wraps to -56 as in the float
    // case.
    EXPECT_EQ(q, (std::vector<I8>{code_of(200), -100, 50, 14}));
    // No target: codes use 127 / absMax, scale[0] stays 0.
    F32 none[2] = {0, 2};
    ASSERT_EQ(quantize_cpu(d, data.data(), &qd, q.data(), none, CPU_GENERAL), SUCCESS);
    EXPECT_EQ(none[0], 0.0f);
    float s = 127.0f / 100.0f;
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(q[i], code_of(s * data[i]));
    }
    // Measured target: scale[0] = s * scale[1].
    F32 measured[2] = {-1, 2};
    ASSERT_EQ(quantize_cpu(d, data.data(), &qd, q.data(), measured, CPU_GENERAL), SUCCESS);
    // 127 / 100 = 1.27 maps the integers to codes. Multiplying by the input's own scale 2 gives
    // 2.54.
    EXPECT_EQ(measured[0], s * 2.0f);
    EXPECT_EQ(q[0], 127);
}

TEST(QuantizeCpu, UnsupportedAndRefusedInputs)
{
    std::vector<I8> data = {1, 2};
    std::vector<I8> q(2);
    TensorDesc d = tensor1d(DT_I8, 2), qd;
    F32 scale = 1;
    EXPECT_EQ(quantize_cpu(d, data.data(), &qd, q.data(), &scale, CPU_GENERAL), NOT_SUPPORTED);
    // With scale 0 the data has to be measured first, so the unsupported type now stops in the
    // min/max step. With the positive scale above it came back as a status.
    scale = 0;
    EXPECT_FATAL(quantize_cpu(d, data.data(), &qd, q.data(), &scale, CPU_GENERAL),
        "minmax_value_func\\(dt, data, numData, 3, minmax\\)");
    EXPECT_FATAL(quantize_cpu(d, nullptr, &qd, q.data(), &scale, CPU_GENERAL), "Null Pointer");
    EXPECT_FATAL(quantize_cpu(tensor1d(DT_F32, 2), data.data(), &qd, q.data(), &scale, MALI), "func != nullptr");
}

#ifndef __aarch64__
// The AArch64 build carries the kernel (tests/ops_math/arm).
TEST(QuantizeCpu, ArmInt32KernelIsNamedWhenMissing)
{
    std::vector<I32> data(20, 3);
    std::vector<I8> q(20);
    TensorDesc d = tensor1d(DT_I32, 20), qd;
    F32 scale[2] = {0, 1};
    // Scale 0 needs a min/max pass before quantising, so the message may name either kernel,
    // depending on which one is reached first.
    EXPECT_FATAL(quantize_cpu(d, data.data(), &qd, q.data(), scale, ARM_A76),
        "quantize_int32_to_int8_arm|array_minmax_value_arm");
}
#endif

TEST(QuantizeWinograd, OneScalePerTilePoint)
{
    // n = 8 output channels (one block), c = 2 input channels, 6 x 6 tile points.
    U32 c = 2;
    // Memory holds the 36 tile points one after another, each with 8 * c = 16 coefficients.
    // Coefficient k of point p is therefore at p * 8 * c + k.
    TensorDesc d = tensor4df(DT_F32, DF_HWNCN8C4, 8, c, 6, 6);
    std::vector<float> data(36 * 8 * c);
    for (size_t i = 0; i < data.size(); i++) {
        // The integer division yields the tile point, so the amplitude grows from 1 at point 0 to
        // 36 at point 35. One scale shared by all points would therefore fail the check.
        data[i] = std::cos(i * 0.1f) * (1 + (i / (8 * c)));
    }
    std::vector<I8> q(data.size());
    // The caller has to provide room for 36 scales here, not the one or two of the plain paths.
    std::vector<F32> scales(36);
    TensorDesc qd;
    ASSERT_EQ(quantize_cpu(d, data.data(), &qd, q.data(), scales.data(), CPU_GENERAL), SUCCESS);
    EXPECT_EQ(qd.dt, DT_I8);
    for (U32 p = 0; p < 36; p++) {
        float absMax = 0;
        for (U32 k = 0; k < 8 * c; k++) {
            absMax = std::fmax(absMax, std::fabs(data[p * 8 * c + k]));
        }
        EXPECT_EQ(scales[p], 127.0f / absMax) << p;
        for (U32 k = 0; k < 8 * c; k++) {
            EXPECT_EQ(q[p * 8 * c + k], code_of(scales[p] * data[p * 8 * c + k]));
        }
    }
}

TEST(QuantizeWinograd, Refusals)
{
    std::vector<float> data(32 * 8, 1.0f);
    std::vector<I8> q(data.size());
    std::vector<F32> scales(36);
    TensorDesc qd;
    // 4 * 8 = 32 points do not form a 6 x 6 tile, and that is fatal. The wrong rank further down
    // returns a status instead.
    TensorDesc bad = tensor4df(DT_F32, DF_HWNCN8C4, 8, 1, 4, 8);
    EXPECT_FATAL(quantize_cpu(bad, data.data(), &qd, q.data(), scales.data(), CPU_GENERAL), "h \\* w == 36");
    TensorDesc rank5 = tensor5df(DT_F32, DF_HWNCN8C4, 1, 1, 1, 6, 6);
    EXPECT_EQ(quantize_cpu(rank5, data.data(), &qd, q.data(), scales.data(), CPU_GENERAL), NOT_SUPPORTED);
}

TEST(QuantizeWinograd, PointsZeroInEveryFilterGetZeroCodesAndScaleOne)
{
    // Two blocks of 8 output channels, one input channel. Point 0 is zero in every filter of both blocks (a
    // pruned corner tap); point 5 is zero in the first block only; the other points carry values.
    const U32 n = 16;
    TensorDesc d = tensor4df(DT_F32, DF_HWNCN8C4, n, 1, 6, 6);
    std::vector<float> data(2 * 288, 0.0f);
    for (U32 b = 0; b < 2; b++) {
        for (U32 p = 1; p < 36; p++) {
            for (U32 k = 0; k < 8; k++) {
                // The values run from -0.75 to 1.0, so absMax is exactly 1. Each block takes 36 *
                // 8 = 288 entries.
                data[b * 288 + p * 8 + k] = (p == 5 && b == 0) ? 0.0f : 0.25f * (1 + k) - 1.0f;
            }
        }
    }
    std::vector<I8> q(data.size(), 99);
    std::vector<F32> scales(36, -1.0f);
    TensorDesc qd;
    ASSERT_EQ(quantize_cpu(d, data.data(), &qd, q.data(), scales.data(), CPU_GENERAL), SUCCESS);
    EXPECT_EQ(scales[0], 1.0f);
    // A scale is shared by all blocks of a tile point. The first block is zero at point 5, but the
    // second reaches 1.0, so the point gets 127 and not the fallback of 1.
    EXPECT_EQ(scales[5], 127.0f / 1.0f);
    for (U32 b = 0; b < 2; b++) {
        for (U32 k = 0; k < 8; k++) {
            EXPECT_EQ(q[b * 288 + k], 0) << b << " " << k;
            EXPECT_EQ(q[b * 288 + 5 * 8 + k], b == 0 ? 0 : code_of(127.0f * (0.25f * (1 + k) - 1.0f))) << k;
        }
    }
    // An all-zero filter quantises to zero codes.
    std::vector<float> zeros(36 * 8, 0.0f);
    TensorDesc z = tensor4df(DT_F32, DF_HWNCN8C4, 8, 1, 6, 6);
    std::vector<I8> qz(zeros.size(), 99);
    // The scales array still holds the previous results, such as 127, and has to come back as all
    // ones. Its contents on entry are not taken as given scales.
    ASSERT_EQ(quantize_cpu(z, zeros.data(), &qd, qz.data(), scales.data(), CPU_GENERAL), SUCCESS);
    EXPECT_EQ(qz, std::vector<I8>(zeros.size(), 0));
    EXPECT_EQ(scales, std::vector<F32>(36, 1.0f));
}

TEST(ApplyScaleRound, TypesAndRefusal)
{
    std::vector<I32> iv = {3, -3};
    std::vector<I8> q(2);
    EXPECT_EQ(apply_scale_round(DT_I32, iv.data(), q.data(), 2, 0.5f, false), SUCCESS);
    // 3 * 0.5 = 1.5 and -3 * 0.5 = -1.5 both round away from zero, to 2 and -2.
    EXPECT_EQ(q, (std::vector<I8>{2, -2}));
    std::vector<U8> bytes(2);
    EXPECT_EQ(apply_scale_round(DT_U8, bytes.data(), q.data(), 2, 1.0f, false), NOT_SUPPORTED);
}

}  // namespace
