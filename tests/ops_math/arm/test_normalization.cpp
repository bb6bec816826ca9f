// ARM layer normalisation (fp32 and fp16): bit-exact against a scalar model of the kernels' own summation order and
// block split, and within a stated tolerance of the portable kernel (which sums in index order and divides last).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "arm/operators_arm.h"
#include "arm_op_test_util.h"
#include "fatal_check.h"
#include "normalization_general.h"

namespace {

using namespace armop;

const F32 kEps = 1e-6f;

// fp32: the sum in four lanes reduced (l0 + l1) + (l2 + l3), then the rest; the squares of each block of 4 reduced
// pairwise onto a running sum; blocks of 4 normalise (x - mean) / std and fuse alpha and beta, the rest computes
// alpha (x - mean) / std + beta.
std::vector<F32> model_f32(
    const std::vector<F32> &x, const std::vector<F32> &alpha, const std::vector<F32> &beta, U32 width)
{
    std::vector<F32> y(x.size());
    for (size_t r = 0; r < x.size() / width; r++) {
        const F32 *row = x.data() + r * width;
        F32 lane[4] = {0, 0, 0, 0};
        U32 whole4 = width - width % 4;
        for (U32 k = 0; k < whole4; k++) {
            lane[k % 4] += row[k];
        }
        F32 sum = (lane[0] + lane[1]) + (lane[2] + lane[3]);
        for (U32 k = whole4; k < width; k++) {
            sum += row[k];
        }
        F32 mean = sum / static_cast<F32>(width);
        F32 sq = 0.0f;
        for (U32 k = 0; k < whole4; k += 4) {
            F32 d[4];
            for (int l = 0; l < 4; l++) {
                d[l] = (row[k + l] - mean) * (row[k + l] - mean);
            }
            sq += (d[0] + d[1]) + (d[2] + d[3]);
        }
        for (U32 k = whole4; k < width; k++) {
            sq += (row[k] - mean) * (row[k] - mean);
        }
        F32 stddev = std::sqrt(sq / static_cast<F32>(width) + kEps);
        for (U32 k = 0; k < width; k++) {
            y[r * width + k] = (k < whole4) ? std::fma((row[k] - mean) / stddev, alpha[k], beta[k])
                                            : alpha[k] * (row[k] - mean) / stddev + beta[k];
        }
    }
    return y;
}

// fp16: the lane sum of eight fp16 accumulators ((l0 + l4) + (l1 + l5)) + ((l2 + l6) + (l3 + l7)) and the rest in
// fp32; the squares in fp32 by blocks of 4; blocks of 8 in fp16 with mean and std rounded to fp16 and a fused
// alpha, beta; the rest fp16(((x - mean) alpha) / std + beta) in fp32.
std::vector<F16> model_f16(
    const std::vector<F16> &x, const std::vector<F16> &alpha, const std::vector<F16> &beta, U32 width)
{
    std::vector<F16> y(x.size());
    for (size_t r = 0; r < x.size() / width; r++) {
        const F16 *row = x.data() + r * width;
        U32 whole8 = (width >= 8) ? width - width % 8 : 0;
        F32 sum = 0.0f;
        if (width >= 8) {
            F16 lane[8];
            for (int l = 0; l < 8; l++) {
                lane[l] = F16(0.0f);
            }
            for (U32 k = 0; k < whole8; k++) {
                lane[k % 8] = lane[k % 8] + row[k];
            }
            F32 l[8];
            for (int i = 0; i < 8; i++) {
                l[i] = static_cast<F32>(lane[i]);
            }
            sum = ((l[0] + l[4]) + (l[1] + l[5])) + ((l[2] + l[6]) + (l[3] + l[7]));
        }
        for (U32 k = whole8; k < width; k++) {
            sum += static_cast<F32>(row[k]);
        }
        F32 mean = sum / static_cast<F32>(width);
        F32 sq = 0.0f;
        U32 whole4 = width - width % 4;
        for (U32 k = 0; k < whole4; k += 4) {
            F32 d[4];
            for (int l = 0; l < 4; l++) {
                F32 dl = static_cast<F32>(row[k + l]) - mean;
                d[l] = dl * dl;
            }
            sq += (d[0] + d[1]) + (d[2] + d[3]);
        }
        for (U32 k = whole4; k < width; k++) {
            F32 d = static_cast<F32>(row[k]) - mean;
            sq += d * d;
        }
        F32 stddev = std::sqrt(sq / static_cast<F32>(width) + kEps);
        F16 meanH(mean), stdH(stddev);
        for (U32 k = 0; k < width; k++) {
            if (k < whole8) {
                F16 t = (row[k] - meanH) / stdH;
                y[r * width + k] = f16_from_double(
                    static_cast<double>(t) * static_cast<double>(alpha[k]) + static_cast<double>(beta[k]));
            } else {
                F32 d = static_cast<F32>(row[k]) - mean;
                y[r * width + k] = F16((d * static_cast<F32>(alpha[k])) / stddev + static_cast<F32>(beta[k]));
            }
        }
    }
    return y;
}

// Widths covering every remainder of 4 and 8, with several rows, and the layer widths of the network.
struct Shape {
    U32 rows, width;
};
const Shape kShapes[] = {{3, 1}, {2, 7}, {2, 8}, {3, 9}, {2, 12}, {2, 17}, {2, 33}, {8, 512}, {2, 1500}};

TEST(LayerNormArm, Fp32MatchesModelBitExactlyAndPortableWithinTolerance)
{
    for (Arch arch : kAllClasses) {
        for (const Shape &s : kShapes) {
            size_t count = static_cast<size_t>(s.rows) * s.width;
            std::vector<F32> x = random_f32(count, s.width, -2.0f, 3.0f);
            std::vector<F32> alpha = random_f32(s.width, 2), beta = random_f32(s.width, 3);
            TensorDesc d = desc_outermost_first(DT_F32, DF_NORMAL, {s.rows, s.width});
            Guarded<F32> out(count, 9.0f);
            ASSERT_EQ(SUCCESS, layer_normalization_arm(d, x.data(), alpha.data(), beta.data(), d, out.ptr(), arch));
            std::string what = class_name(arch) + " width " + std::to_string(s.width);
            expect_bits_equal(model_f32(x, alpha, beta, s.width), out.ptr(), count, what);
            EXPECT_TRUE(out.intact()) << what;
            // Tolerance against the portable kernel: the same formulas in fp32, but the sums of up to 1500 terms run
            // in another order (mean and variance then differ by a few units of 2^-24 times sqrt(n), about 1e-6
            // relative), amplified by alpha / std in the normalisation, plus a fused against a separate final step
            // (one rounding). 1e-5 of the terms' scale leaves a margin of ten.
            std::vector<F32> portable(count);
            ASSERT_EQ(SUCCESS, layer_normalization_general(d, x.data(), alpha.data(), beta.data(), d, portable.data()));
            for (size_t i = 0; i < count; i++) {
                size_t k = i % s.width;
                double scale = std::fabs(alpha[k]) * (std::fabs(x[i]) + 3.0) + std::fabs(beta[k]);
                ASSERT_NEAR(portable[i], out.data[i], 1e-5 * scale) << what << " element " << i;
            }
        }
    }
}

class LayerNormArmFp16 : public ::testing::TestWithParam<Arch> {};

TEST_P(LayerNormArmFp16, MatchesModelBitExactlyAndPortableWithinTolerance)
{
    Arch arch = GetParam();
    ARM_SKIP_UNLESS(arch, fp16);
    for (const Shape &s : kShapes) {
        size_t count = static_cast<size_t>(s.rows) * s.width;
        std::vector<F16> x = random_f16(count, s.width, -2.0f, 3.0f);
        std::vector<F16> alpha = random_f16(s.width, 2), beta = random_f16(s.width, 3);
        TensorDesc d = desc_outermost_first(DT_F16, DF_NORMAL, {s.rows, s.width});
        Guarded<F16> out(count, F16(9.0f));
        ASSERT_EQ(SUCCESS, layer_normalization_arm(d, x.data(), alpha.data(), beta.data(), d, out.ptr(), arch));
        std::string what = class_name(arch) + " width " + std::to_string(s.width);
        expect_bits_equal(model_f16(x, alpha, beta, s.width), out.ptr(), count, what);
        EXPECT_TRUE(out.intact()) << what;
        // Tolerance against the portable kernel (fp32 throughout, one rounding): the blocks round the mean and the
        // deviation to fp16, then the subtraction, the division and the fused step, each within 2^-11 of its value,
        // and the lane sum accumulates in fp16. Eight such roundings of the terms' scale
        // |alpha| (|x| + |mean| + 1) / std + |beta| bound the difference; for data in [-2, 3) |mean| < 3 and
        // std > 0.5.
        std::vector<F16> portable(count);
        ASSERT_EQ(SUCCESS, layer_normalization_general(d, x.data(), alpha.data(), beta.data(), d, portable.data()));
        for (size_t i = 0; i < count; i++) {
            size_t k = i % s.width;
            double a = std::fabs(static_cast<double>(alpha[k])), b = std::fabs(static_cast<double>(beta[k]));
            double scale = a * (std::fabs(static_cast<double>(x[i])) + 3.0 + 1.0) / 0.5 + b;
            ASSERT_NEAR(static_cast<double>(portable[i]), static_cast<double>(out.data[i]), 8.0 * scale / 2048.0)
                << what << " element " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, LayerNormArmFp16, ::testing::ValuesIn(kFp16Classes),
    [](const auto &paramInfo) { return class_name(paramInfo.param); });

TEST(LayerNormArm, ConstantRowGivesBeta)
{
    // Mean = x, variance 0, std = sqrt(1e-6): the numerator is 0 and y = beta.
    std::vector<F32> x(12, 1.75f), alpha(12, 3.0f), beta(12), out(12);
    for (int k = 0; k < 12; k++) {
        beta[k] = 0.25f * k;
    }
    TensorDesc d = desc_outermost_first(DT_F32, DF_NORMAL, {1, 12});
    ASSERT_EQ(SUCCESS, layer_normalization_arm(d, x.data(), alpha.data(), beta.data(), d, out.data(), ARM_V8));
    EXPECT_EQ(beta, out);
}

TEST(LayerNormArm, DispatchTableAndEmptyRows)
{
    bool fp16 = armtest::caps(ARM_A76).fp16;
    struct Row {
        DataType dt;
        Arch arch;
        Status expected;
    };
    const Row rows[] = {{DT_F32, ARM_A55, SUCCESS}, {DT_F16, ARM_V8, NOT_SUPPORTED},
        {DT_F16, ARM_A76, fp16 ? SUCCESS : NOT_SUPPORTED}, {DT_I32, ARM_V8, NOT_SUPPORTED},
        {DT_U8, ARM_V8, NOT_SUPPORTED}};
    for (const Row &r : rows) {
        std::vector<U8> in(64, 0x3C), ab(64, 0x3C), out(64, 0xEE);
        TensorDesc d = desc_outermost_first(r.dt, DF_NORMAL, {2, 8});
        EXPECT_EQ(r.expected, layer_normalization_arm(d, in.data(), ab.data(), ab.data(), d, out.data(), r.arch))
            << DataTypeName[r.dt] << " on " << class_name(r.arch);
        if (r.expected != SUCCESS) {
            EXPECT_EQ(std::vector<U8>(64, 0xEE), out);
        }
    }
    // A row width of 0 has no rows.
    F32 untouched = 2.0f;
    TensorDesc empty = desc_outermost_first(DT_F32, DF_NORMAL, {3, 0});
    EXPECT_EQ(SUCCESS, layer_normalization_arm(empty, &untouched, &untouched, &untouched, empty, &untouched, ARM_V8));
    EXPECT_EQ(2.0f, untouched);
}

TEST(LayerNormArmDeathTest, NullDataIsFatal)
{
    std::vector<F32> buf(16);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NORMAL, {2, 8});
    EXPECT_FATAL(layer_normalization_arm(d, buf.data(), nullptr, buf.data(), d, buf.data(), ARM_V8),
        "\\(Null Pointer\\) = NULL_POINTER");
    EXPECT_FATAL(layer_normalization_arm(d, buf.data(), buf.data(), nullptr, d, buf.data(), ARM_V8),
        "\\(Null Pointer\\) = NULL_POINTER");
}

}  // namespace
