// Activation, scale and batch normalisation front-ends.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fatal_check.h"
#include "frontend_util.h"

namespace {

// Clears the whole record first, so the value slots this helper does not set are zero rather than
// stack contents. value[0] is the factor for negative inputs; the default of 0 gives a plain relu.
ActivationParamSpec relu(float slope = 0)
{
    ActivationParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.mode = AM_Relu;
    p.value[0] = slope;
    return p;
}

TEST(ActivationFrontEnd, ShapeIsTheInputDescriptor)
{
    Tensor input;
    TensorDesc d = tensor4df(DT_F16, DF_NCHWC8, 1, 16, 5, 5);
    input.resize(d);
    Tensor output;
    // A GPU kind passes here because only the input descriptor decides the result; the kind
    // matters once activation() itself is called.
    ArchInfo info = arch_info(MALI);  // not read
    ASSERT_EQ(activation_infer_output_size(&input, &output, &info), SUCCESS);
    EXPECT_EQ(output.get_desc(), d);
    EXPECT_FATAL(activation_infer_output_size(nullptr, &output, &info), "Null Pointer");
    EXPECT_FATAL(activation_infer_output_size(&input, nullptr, &info), "Null Pointer");
}

// The kind of processor leads to three different ends: a general CPU computes, a GPU gets a status
// back, and a CPU kind without helper tables stops the process.
TEST(ActivationFrontEnd, DispatchByProcessorClass)
{
    std::vector<float> x = {-2, -0.5f, 0, 3};
    Tensor input = tensor_with(tensor1d(DT_F32, 4), x);
    // Filled with 9, a value that no expected result contains, so an element the call skipped
    // would show.
    Tensor output = tensor_with(tensor1d(DT_F32, 4), std::vector<float>(4, 9));
    ArchInfo general = arch_info(CPU_GENERAL);
    ASSERT_EQ(activation(input, relu(0.5f), output, &general), SUCCESS);
    // Each result is the larger of 0.5 * x and x: -2 gives -1, -0.5 gives -0.25, while 0 and 3
    // come through unchanged.
    EXPECT_EQ(values_of<float>(output), (std::vector<float>{-1, -0.25f, 0, 3}));
    ArchInfo gpu = arch_info(MALI);
    Tensor untouched = tensor_with(tensor1d(DT_F32, 4), std::vector<float>(4, 9));
    EXPECT_EQ(activation(input, relu(), untouched, &gpu), NOT_SUPPORTED);
    // A refusal must come before the first write, so the nines have to survive the call.
    EXPECT_EQ(values_of<float>(untouched), std::vector<float>(4, 9));
    ArchInfo x86 = arch_info(X86_AVX2);  // a CPU kind without helper tables
    EXPECT_FATAL(activation(input, relu(), output, &x86), "func != nullptr");
    Tensor shorter = tensor_of(tensor1d(DT_F32, 3));
    // The lengths compared are element counts, here 4 against 3. The expected text is a regular
    // expression, hence the escaped parentheses.
    EXPECT_FATAL(activation(input, relu(), shorter, &general), "len == tensorNumElements\\(outputDesc\\)");
    ActivationParamSpec greater = relu();
    // A mode that the general CPU does not compute is reported through the status, unlike the
    // length mismatch above, which is fatal.
    greater.mode = AM_Greater;
    EXPECT_EQ(activation(input, greater, output, &general), NOT_SUPPORTED);
}

struct ScaleShapeCase {
    std::vector<U32> input;  // outermost first
    // A negative axis counts from the innermost dimension: -3 in a shape of four dimensions is
    // dimension 1.
    I32 axis;
    // Number of scale values along the axis. The input must have this length there, or length 1,
    // which then grows to it.
    U32 axisLen;
    std::vector<U32> output;
};

class ScaleShape : public ::testing::TestWithParam<ScaleShapeCase> {};

// Only the chosen axis may change. {2, 3, 1} with axis 2 and 5 scale values becomes {2, 3, 5};
// {400, 128} with 128 values already matches and stays as it is.
TEST_P(ScaleShape, BroadcastsAUnitAxis)
{
    const ScaleShapeCase &c = GetParam();
    Tensor input;
    input.resize(desc_outermost_first(DT_F32, DF_NCHW, c.input));
    Tensor output;
    ArchInfo info = arch_info(CPU_GENERAL);
    ScaleParamSpec p = {c.axis, 0};
    ASSERT_EQ(scale_infer_output_size(&input, p, c.axisLen, &output, &info), SUCCESS);
    EXPECT_EQ(dims_outermost_first(output.get_desc()), c.output);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ScaleShape,
    ::testing::Values(ScaleShapeCase{{1, 8, 4, 4}, 1, 8, {1, 8, 4, 4}},
        ScaleShapeCase{{1, 1, 4, 4}, 1, 8, {1, 8, 4, 4}}, ScaleShapeCase{{1, 8, 4, 4}, -3, 8, {1, 8, 4, 4}},
        ScaleShapeCase{{400, 128}, -1, 128, {400, 128}}, ScaleShapeCase{{2, 3, 1}, 2, 5, {2, 3, 5}}));

TEST(ScaleFrontEnd, MismatchAndDispatch)
{
    Tensor input;
    input.resize(desc_outermost_first(DT_F32, DF_NCHW, {1, 6, 4, 4}));
    Tensor output;
    ArchInfo info = arch_info(CPU_GENERAL);
    ScaleParamSpec p = {1, 0};
    // The axis holds 6 values, which is neither 8 nor 1, so it can be neither matched nor
    // broadcast.
    EXPECT_FATAL(scale_infer_output_size(&input, p, 8, &output, &info), "Not Match");
    EXPECT_FATAL(scale_infer_output_size(nullptr, p, 8, &output, &info), "Null Pointer");

    std::vector<float> x = {1, 2, 3, 4, 5, 6};
    Tensor in = tensor_with(desc_outermost_first(DT_F32, DF_NORMAL, {2, 3}), x);
    Tensor out = tensor_of(desc_outermost_first(DT_F32, DF_NORMAL, {2, 3}));
    // One factor and one offset per position of the last axis, reused for each row. The first row
    // gives 1*2+1 = 3, 2*3+0 = 6, 3*4-1 = 11; the second gives 9, 15 and 23.
    std::vector<float> alpha = {2, 3, 4}, beta = {1, 0, -1};
    ScaleParamSpec last = {-1, 0};
    ASSERT_EQ(scale(in, alpha.data(), beta.data(), last, out, &info), SUCCESS);
    EXPECT_EQ(values_of<float>(out), (std::vector<float>{3, 6, 11, 9, 15, 23}));
    ArchInfo x86 = arch_info(X86_AVX2);
    // Scale answers this CPU kind with a status, whereas activation() stops fatally on the same
    // kind.
    EXPECT_EQ(scale(in, alpha.data(), beta.data(), last, out, &x86), NOT_SUPPORTED);
}

// (x - mean) / sqrt(variance) is rewritten as alpha * x + beta, with alpha = variance^-0.5 and
// beta = -mean * alpha. The filter transform computes both lists once, and batch_norm then only
// scales and shifts.
TEST(BatchNormFrontEnd, MeanAndVarianceBecomeAScale)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    std::vector<float> var = {4, 0.25f, 1}, mean = {2, -1, 0.5f};
    Tensor variance = tensor_with(tensor1d(DT_F32, 3), var);
    Tensor meanT = tensor_with(tensor1d(DT_F32, 3), mean);
    BatchNormParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.axis = -1;
    // One size for each of the two result lists; three F32 values take 12 bytes.
    U32 bytes[2] = {0, 0};
    ASSERT_EQ(batch_norm_transform_filter_bytes(variance, meanT, p, bytes, &info), SUCCESS);
    EXPECT_EQ(bytes[0], 12u);
    EXPECT_EQ(bytes[1], 12u);
    Tensor alpha = tensor_of(tensor1d(DT_F32, 3));
    Tensor beta = tensor_of(tensor1d(DT_F32, 3));
    ASSERT_EQ(batch_norm_transform_filter(variance, meanT, p, alpha, beta, &info), SUCCESS);
    std::vector<float> a = values_of<float>(alpha), b = values_of<float>(beta);
    // The results are compared for exact equality, so the expected values go through the same
    // float steps in the same order. A formula that is merely equal in algebra could differ in the
    // last bit.
    for (int i = 0; i < 3; i++) {
        float ai = powf(var[i], -0.5f);
        float bi = -1.0f * mean[i] + 0.0f;
        EXPECT_EQ(a[i], ai);
        EXPECT_EQ(b[i], ai * bi);
    }
    // Variance 4 and mean 2 give alpha = 1/2 and beta = -2 * 1/2 = -1.
    EXPECT_EQ(a[0], 0.5f);
    EXPECT_EQ(b[0], -1.0f);
    // Frames of 3 features, normalised per feature.
    std::vector<float> x = {6, 1, 0.5f, 2, -1, 2.5f};
    Tensor in = tensor_with(desc_outermost_first(DT_F32, DF_NORMAL, {2, 3}), x);
    // Has no shape yet: the size inference sets the descriptor, and alloc() can only follow it.
    Tensor out;
    ASSERT_EQ(batch_norm_infer_output_size(&in, p, &out, &info), SUCCESS);
    out.alloc();
    ASSERT_EQ(batch_norm(in, alpha, beta, p, out, &info), SUCCESS);
    std::vector<float> y = values_of<float>(out);
    EXPECT_EQ(y[0], 2.0f);  // (6 - 2) / 2
    // Features are adjacent within a frame, so i % 3 picks the feature. For i = 4 the factor is 2
    // and the offset 2, giving 2 * -1 + 2 = 0.
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(y[i], a[i % 3] * x[i] + b[i % 3]);
    }
}

TEST(BatchNormFrontEnd, ZeroVarianceAndRefusals)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    Tensor variance = tensor_with(tensor1d(DT_F32, 2), std::vector<float>{0, 1});
    Tensor meanT = tensor_with(tensor1d(DT_F32, 2), std::vector<float>{1, 1});
    Tensor alpha = tensor_of(tensor1d(DT_F32, 2)), beta = tensor_of(tensor1d(DT_F32, 2));
    BatchNormParamSpec p;
    std::memset(&p, 0, sizeof(p));
    ASSERT_EQ(batch_norm_transform_filter(variance, meanT, p, alpha, beta, &info), SUCCESS);
    // 0 to the power -0.5 is infinity. The transform still returns SUCCESS, so a caller cannot
    // detect a zero variance from the status.
    EXPECT_TRUE(std::isinf(values_of<float>(alpha)[0]));
    // Here a null pointer comes back as a status, while the activation and scale shape functions
    // treat it as fatal.
    EXPECT_EQ(batch_norm_transform_filter_bytes(variance, meanT, p, nullptr, &info), NULL_POINTER);
    ArchInfo x86 = arch_info(X86_AVX2);
    EXPECT_FATAL(batch_norm_transform_filter(variance, meanT, p, alpha, beta, &x86), "func != nullptr");
    ArchInfo gpu = arch_info(MALI);
    EXPECT_EQ(batch_norm_transform_filter(variance, meanT, p, alpha, beta, &gpu), NOT_SUPPORTED);
    U32 bytes[2];
    EXPECT_EQ(batch_norm_transform_filter_bytes(variance, meanT, p, bytes, &gpu), NOT_SUPPORTED);
    Tensor out;
    EXPECT_EQ(batch_norm_infer_output_size(nullptr, p, &out, &info), NULL_POINTER);
    EXPECT_EQ(batch_norm_infer_output_size(&variance, p, &out, &gpu), NOT_SUPPORTED);
    // A mean list or results shorter than the variances, and a scale shorter than the channels.
    Tensor shortMean = tensor_with(tensor1d(DT_F32, 1), std::vector<float>{1});
    // Two variances need two means, 8 bytes, and this list holds only 4.
    EXPECT_FATAL(batch_norm_transform_filter(variance, shortMean, p, alpha, beta, &info), "meanTensor.bytes\\(\\)");
    Tensor in = tensor_of(desc_outermost_first(DT_F32, DF_NORMAL, {2, 3}));
    // Axis 1 of {2, 3} has three channels, so 12 bytes of factors are needed and alpha holds 8.
    p.axis = 1;
    EXPECT_FATAL(batch_norm(in, alpha, beta, p, in, &info), "alphaTensor.bytes\\(\\) >= needed");
}

}  // namespace
