// Statistics pooling, copy, quantize and dequantize front-ends.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "fatal_check.h"
#include "frontend_util.h"

namespace {

// Each pair is {begin, end} with end exclusive. The pairs are laid out flat as begin, end, begin,
// end, and counts receives end - begin, so {2, 6} at position 1 fills forward_indexes[2] = 2,
// forward_indexes[3] = 6 and counts[1] = 4. The helper does not limit the number of windows, so
// callers must stay within the 8 that the front-end accepts.
ExtractPoolingParamSpec pooling(I32 stddev, I32 logCount, std::vector<std::pair<I32, I32>> windows)
{
    ExtractPoolingParamSpec p;
    // Clears the slots past num_windows too, so a record does not depend on what was on the stack.
    std::memset(&p, 0, sizeof(p));
    p.output_stddev = stddev;
    p.log_count_dim = logCount;
    p.variance_floor = 1e-10f;
    p.num_windows = static_cast<I32>(windows.size());
    for (size_t i = 0; i < windows.size(); i++) {
        p.forward_indexes[2 * i] = windows[i].first;
        p.forward_indexes[2 * i + 1] = windows[i].second;
        p.counts[i] = static_cast<float>(windows[i].second - windows[i].first);
    }
    return p;
}

struct PoolShapeCase {
    std::vector<U32> input;  // innermost first
    I32 stddev, logCount;
    std::vector<std::pair<I32, I32>> windows;
    std::vector<U32> output;
};

// Checks shape inference alone: the input gets a descriptor but no values, and the output starts
// empty and is described by the call.
class ExtractPoolingShape : public ::testing::TestWithParam<PoolShapeCase> {};

TEST_P(ExtractPoolingShape, OutputDescriptor)
{
    const PoolShapeCase &c = GetParam();
    TensorDesc d = desc_innermost_first(DT_F32, DF_MTK, c.input);
    Tensor input;
    input.resize(d);
    Tensor output;
    ArchInfo info = arch_info(CPU_GENERAL);
    ASSERT_EQ(
        extract_pooling_infer_output_size(&input, &output, pooling(c.stddev, c.logCount, c.windows), &info), SUCCESS);
    TensorDesc o = output.get_desc();
    // Must stop the test on a mismatch, because the loop below indexes both lists by the expected
    // rank.
    ASSERT_EQ(o.nDims, c.output.size());
    for (size_t i = 0; i < c.output.size(); i++) {
        EXPECT_EQ(o.dims[i], c.output[i]);
    }
    EXPECT_EQ(o.df, DF_MTK);
}

// The inner size is logCount plus the feature count, doubled when stddev is set: 1 + 2 x 3 = 7 for
// the first record, 2 x 384 = 768 for the second and 2 + 4 = 6 for the third. The next size is the
// number of windows, so the record without windows gives 0 there. An outer batch dimension passes
// through.
INSTANTIATE_TEST_SUITE_P(Records, ExtractPoolingShape,
    ::testing::Values(PoolShapeCase{{3, 10}, 1, 1, {{0, 10}}, {7, 1}},
        PoolShapeCase{{384, 400}, 1, 0, {{0, 400}}, {768, 1}},
        PoolShapeCase{{4, 6, 2}, 0, 2, {{0, 3}, {3, 6}}, {6, 2, 2}}, PoolShapeCase{{4, 6}, 1, 0, {}, {8, 0}}));

TEST(ExtractPooling, LogCountMeansAndDeviations)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    U32 F = 3, T = 10;
    std::vector<float> x(F * T);
    for (U32 t = 0; t < T; t++) {
        for (U32 f = 0; f < F; f++) {
            // Gives small whole numbers from -2 to 4 that vary along both axes, so swapping frames
            // and features would change the results. For t = 1, f = 1 the value is 8 % 7 - 2 = -1.
            x[t * F + f] = static_cast<float>((t * 3 + f * 5) % 7) - 2.0f;
        }
    }
    Tensor input = tensor_with(tensor2df(DT_F32, DF_NORMAL, T, F), x);
    // The second window lies inside the first, so frames 2 to 5 must count in both rows.
    ExtractPoolingParamSpec p = pooling(1, 1, {{0, 10}, {2, 6}});
    Tensor output;
    ASSERT_EQ(extract_pooling_infer_output_size(&input, &output, p, &info), SUCCESS);
    // The allocation has to follow the inference call, which is what gives the output its shape.
    output.alloc();
    ASSERT_EQ(extract_pooling(input, p, output, &info), SUCCESS);
    std::vector<float> y = values_of<float>(output);
    ASSERT_EQ(y.size(), 2u * 7);
    for (int j = 0; j < 2; j++) {
        I32 b = p.forward_indexes[2 * j], e = p.forward_indexes[2 * j + 1];
        float c = 1.0f / p.counts[j];
        // A row of 7 holds the log count at 0, the three means at 1 to 3 and the three deviations
        // at 4 to 6.
        EXPECT_FLOAT_EQ(y[j * 7], logf(p.counts[j]));
        for (U32 f = 0; f < F; f++) {
            double s = 0, q = 0;
            for (I32 t = b; t < e; t++) {
                s += x[t * F + f];
                q += x[t * F + f] * x[t * F + f];
            }
            double mean = c * s;
            EXPECT_NEAR(y[j * 7 + 1 + f], mean, 1e-5);
            // The deviation is the root of E[x^2] - mean^2, with the floor applied before the
            // root. The difference of two close numbers loses digits, hence a wider tolerance than
            // for the mean.
            EXPECT_NEAR(y[j * 7 + 4 + f], std::sqrt(std::max(c * q - mean * mean, 1e-10)), 1e-4);
        }
    }
    // An x86 kind is turned down with a status and does not end the process, unlike the malformed
    // records tested further down.
    ArchInfo x86 = arch_info(X86_AVX2);
    EXPECT_EQ(extract_pooling(input, p, output, &x86), NOT_SUPPORTED);
}

TEST(ExtractPooling, EqualFramesGiveTheFloor)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    // Eight equal values give a variance of 9 - 9 = 0, so the floor of 0.01 decides and the
    // deviation is sqrt(0.01) = 0.1. With no log count the row is two means followed by two
    // deviations, which is why indexes 2 and 3 are read.
    Tensor input = tensor_with(tensor2df(DT_F32, DF_NORMAL, 4, 2), std::vector<float>(8, 3.0f));
    ExtractPoolingParamSpec p = pooling(1, 0, {{0, 4}});
    p.variance_floor = 0.01f;
    Tensor output;
    ASSERT_EQ(extract_pooling_infer_output_size(&input, &output, p, &info), SUCCESS);
    output.alloc();
    ASSERT_EQ(extract_pooling(input, p, output, &info), SUCCESS);
    std::vector<float> y = values_of<float>(output);
    EXPECT_FLOAT_EQ(y[2], 0.1f);
    EXPECT_FLOAT_EQ(y[3], 0.1f);
}

// Each record breaks one rule and must end the process with the text of the failed check. The
// patterns are regular expressions, so brackets, stars and plus signs in that text are escaped.
TEST(ExtractPooling, RecordsThatDoNotFitTheInput)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    Tensor input = tensor_of(tensor2df(DT_F32, DF_NORMAL, 10, 3));
    Tensor output;
    ExtractPoolingParamSpec wrongCount = pooling(1, 1, {{0, 10}});
    wrongCount.counts[0] = 9;
    EXPECT_FATAL(extract_pooling_infer_output_size(&input, &output, wrongCount, &info),
        "static_cast<int32_t>\\(p.counts\\[i\\]\\) == p.forward_indexes\\[2 \\* i \\+ 1\\] - p.forward_indexes\\[2 \\* "
        "i\\]");
    EXPECT_FATAL(extract_pooling_infer_output_size(&input, &output, pooling(1, 1, {{0, 11}}), &info),
        "static_cast<U32>\\(end\\) <= frames");
    EXPECT_FATAL(extract_pooling_infer_output_size(&input, &output, pooling(1, 1, {{-1, 3}}), &info), "begin >= 0");
    // The record is built with one valid window and the count is raised afterwards, so the helper
    // itself does not write nine windows.
    ExtractPoolingParamSpec many = pooling(1, 1, {{0, 1}});
    many.num_windows = 9;
    EXPECT_FATAL(extract_pooling_infer_output_size(&input, &output, many, &info), "p.num_windows <= 8");
    EXPECT_FATAL(
        extract_pooling_infer_output_size(&input, &output, pooling(1, -4, {{0, 1}}), &info), "p.log_count_dim >= 0");
    Tensor oneDim;
    oneDim.resize(tensor1d(DT_F32, 5));
    EXPECT_FATAL(extract_pooling_infer_output_size(&oneDim, &output, pooling(1, 1, {}), &info), "inputDesc.nDims >= 2");
    EXPECT_FATAL(extract_pooling_infer_output_size(nullptr, &output, pooling(1, 1, {}), &info), "Null Pointer");
    // A compute call whose output does not have the record's shape.
    Tensor small = tensor_of(tensor2df(DT_F32, DF_NORMAL, 1, 3));
    // One window over 3 features with log count and deviations needs a width of 1 + 2 x 3 = 7, but
    // this tensor has 3.
    EXPECT_FATAL(extract_pooling(input, pooling(1, 1, {{0, 10}}), small, &info), "outputDesc.dims\\[0\\] == width");
}

TEST(CopyFrontEnd, RangesAreCheckedInBytes)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    std::vector<float> src = {1, 2, 3, 4, 5, 6};
    Tensor a = tensor_with(tensor1d(DT_F32, 6), src);
    Tensor b = tensor_with(tensor1d(DT_F32, 6), std::vector<float>(6, 0));
    // Indexes and length count elements here: four floats from index 2 land at index 1. The zeros
    // left at both ends of b show that nothing outside the range was written.
    ASSERT_EQ(copy({a, b}, 2, 1, 0, 0, 4, &info), SUCCESS);
    EXPECT_EQ(values_of<float>(b), (std::vector<float>{0, 3, 4, 5, 6, 0}));
    // Element 3 starts at byte 12, and 12 + 16 = 28 passes the 24 bytes of the tensor. The next
    // call makes the same overrun on the destination side.
    EXPECT_FATAL(copy({a, b}, 3, 0, 0, 0, 4, &info), "copy 16 bytes from src tensor\\(12\\) beyond size\\(24\\)");
    EXPECT_FATAL(copy({a, b}, 0, 3, 0, 0, 4, &info), "copy 16 bytes to dst tensor\\(12\\) beyond size\\(24\\)");
    // Offsets that would wrap around 32 bits are still refused.
    EXPECT_FATAL(copy({a, b}, 0x40000000u, 0, 0, 0, 1, &info), "from src tensor");
    // 0x40000001 x 4 is 2^32 + 4, which would look like a harmless 4 bytes in 32-bit arithmetic.
    EXPECT_FATAL(copy({a, b}, 0, 0, 0, 0, 0x40000001u, &info), "beyond size");
    EXPECT_FATAL(copy({a}, 0, 0, 0, 0, 1, &info), "inputTensors.size\\(\\) >= 2");
    ArchInfo gpu = arch_info(MALI);
    EXPECT_EQ(copy({a, b}, 0, 0, 0, 0, 1, &gpu), NOT_SUPPORTED);
    // Raw bytes: a float source into a half destination moves 4 x length bytes to byte 2 x dstIndex.
    Tensor h = tensor_with(tensor1d(DT_F16, 8), std::vector<U16>(8, 0));
    ASSERT_EQ(copy({a, h}, 0, 2, 0, 0, 2, &info), SUCCESS);
    std::vector<U16> hv = values_of<U16>(h);
    float f[2];
    // Two halves make up one float, so the bytes are copied out instead of reading the U16 storage
    // through a float pointer.
    std::memcpy(f, hv.data() + 2, 8);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], 2.0f);
}

TEST(QuantizeFrontEnd, ResizesTheOutputInEveryCase)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    Tensor input = tensor_with(tensor1d(DT_F32, 3), std::vector<float>{-0.5f, 0.25f, 1.0f});
    Tensor output = tensor_of(tensor1d(DT_I8, 3));
    F32 scale = 0;
    // The call fills in the scale: the largest magnitude is 1, giving 127 / 1 = 127. Then -0.5 x
    // 127 = -63.5 becomes -64 and 0.25 x 127 = 31.75 becomes 32.
    ASSERT_EQ(quantize(input, &output, &scale, &info), SUCCESS);
    EXPECT_EQ(scale, 127.0f);
    EXPECT_EQ(values_of<I8>(output), (std::vector<I8>{-64, 32, 127}));
    EXPECT_EQ(output.get_desc().dt, DT_I8);
    ArchInfo gpu = arch_info(MALI);
    Tensor other;
    TensorDesc before = tensor1d(DT_F16, 5);
    other.resize(before);
    EXPECT_EQ(quantize(input, &other, &scale, &gpu), NOT_SUPPORTED);
    // A refused call must leave the caller's descriptor as it was.
    EXPECT_EQ(other.get_desc(), before);
    // X86 kinds belong to the CPU class and reach the CPU layer (which has no helper table for them).
    ArchInfo x86 = arch_info(X86_AVX512);
    // Puts back the starting value, since the first call stored 127 here.
    scale = 0;
    EXPECT_FATAL(quantize(input, &output, &scale, &x86), "func != nullptr");
}

TEST(DequantizeFrontEnd, ScaleAndBroadcastBias)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    // int32 [2 rows, 3] with a bias of 3 values.
    Tensor input = tensor_with(tensor2df(DT_I32, DF_NORMAL, 2, 3), std::vector<I32>{10, 20, 30, -10, -20, -30});
    Tensor bias = tensor_with(tensor1d(DT_F32, 3), std::vector<float>{1, 2, 3});
    Tensor output = tensor_of(tensor2df(DT_F32, DF_NORMAL, 2, 3));
    // The scale divides: 10 / 10 + 1 = 2 for the first element and -10 / 10 + 1 = 0 below it. The
    // same three bias values serve both rows.
    F32 scale = 10;
    ASSERT_EQ(dequantize(input, &scale, bias, output, &info), SUCCESS);
    EXPECT_EQ(values_of<float>(output), (std::vector<float>{2, 4, 6, 0, 0, 0}));
    // An empty tensor stands for no bias, leaving the plain quotients.
    ASSERT_EQ(dequantize(input, &scale, Tensor(), output, &info), SUCCESS);
    EXPECT_EQ(values_of<float>(output), (std::vector<float>{1, 2, 3, -1, -2, -3}));
    ArchInfo x86 = arch_info(X86_AVX2);
    EXPECT_EQ(dequantize(input, &scale, bias, output, &x86), NOT_SUPPORTED);
}

}  // namespace
