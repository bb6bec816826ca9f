// Fully connected front-end: shapes, scratch and filter sizes, the filter transform and the product with the
// weights in both stored orientations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "blas_enhance.h"
#include "fatal_check.h"
#include "frontend_util.h"

namespace {

// K is the filter's input width and N its output count. output and df are read just for cases that
// succeed.
struct ShapeCase {
    std::vector<U32> input;  // innermost first
    U32 K, N;
    Status status;
    std::vector<U32> output;  // innermost first
    DataFormat df;
};

class FullyConnectedShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(FullyConnectedShape, OutputDescriptor)
{
    const ShapeCase &c = GetParam();
    TensorDesc in = desc_innermost_first(DT_F32, DF_NCHW, c.input);
    Tensor input;
    // The tensors get descriptors and no memory, because shape inference works on descriptors
    // alone.
    input.resize(in);
    Tensor filter;
    filter.resize(tensor2df(DT_F32, DF_TRANSPOSE, c.N, c.K));
    Tensor output;
    // A descriptor that no case produces, so a refusal that altered the output would be noticed.
    TensorDesc before = tensor1d(DT_F16, 77);
    output.resize(before);
    ArchInfo info = arch_info(CPU_GENERAL);
    EXPECT_EQ(fully_connected_infer_output_size(&input, filter, &output, &info), c.status);
    TensorDesc out = output.get_desc();
    if (c.status != SUCCESS) {
        EXPECT_EQ(out, before);  // the output is still resized, to its own descriptor
        return;
    }
    ASSERT_EQ(out.nDims, c.output.size());
    for (size_t i = 0; i < c.output.size(); i++) {
        EXPECT_EQ(out.dims[i], c.output[i]) << i;
    }
    EXPECT_EQ(out.df, c.df);
    EXPECT_EQ(out.dt, DT_F32);
}

// In the passing cases, the innermost dims whose product is K give way to N and the outer ones
// stay: 4 * 2 * 3 = 24 turns {4, 2, 3, 4, 5} into {7, 4, 5}. {3, 5} is refused because neither 3
// nor 15 is 4.
INSTANTIATE_TEST_SUITE_P(Inputs, FullyConnectedShape,
    ::testing::Values(ShapeCase{{1, 1, 256, 1}, 256, 512, SUCCESS, {512, 1}, DF_NORMAL},
        ShapeCase{{40, 100}, 40, 64, SUCCESS, {64, 100}, DF_NORMAL},
        ShapeCase{{40, 100, 1}, 40, 64, SUCCESS, {64, 100, 1}, DF_MTK},
        ShapeCase{{8, 2, 3, 4}, 8, 5, SUCCESS, {5, 2, 3, 4}, DF_NCHW},
        ShapeCase{{4, 2, 3, 4, 5}, 24, 7, SUCCESS, {7, 4, 5}, DF_MTK},
        ShapeCase{{768}, 768, 256, SUCCESS, {256}, DF_NORMAL}, ShapeCase{{3, 5}, 4, 6, NOT_MATCH, {}, DF_NORMAL},
        ShapeCase{{}, 4, 6, NOT_MATCH, {}, DF_NORMAL}));

TEST(FullyConnectedShapeRefusals, FilterMustBeTwoDimensionalAndTransposed)
{
    Tensor input;
    input.resize(tensor2df(DT_F32, DF_NORMAL, 3, 4));
    Tensor output;
    ArchInfo info = arch_info(CPU_GENERAL);
    Tensor filter3d;
    filter3d.resize(tensor3df(DT_F32, DF_NCHW, 1, 4, 4));
    EXPECT_FATAL(fully_connected_infer_output_size(&input, filter3d, &output, &info), "tensorIs2d\\(filterDesc\\)");
    Tensor normal;
    normal.resize(tensor2df(DT_F32, DF_NORMAL, 4, 4));
    // Rank and orientation are separate conditions: this filter has two dimensions but is not
    // marked as transposed.
    EXPECT_FATAL(fully_connected_infer_output_size(&input, normal, &output, &info), "Not Match");
    EXPECT_FATAL(fully_connected_infer_output_size(nullptr, normal, &output, &info), "Null Pointer");
    ArchInfo gpu = arch_info(MALI);
    // The same filter that is fatal on the CPU gives a plain status here, so the processor kind is
    // decided before the filter is examined.
    EXPECT_EQ(fully_connected_infer_output_size(&input, normal, &output, &gpu), NOT_SUPPORTED);
}

TEST(FullyConnectedFilterBytes, AlignmentByProcessorKind)
{
    Tensor filter;
    filter.resize(tensor2df(DT_F32, DF_TRANSPOSE, 3, 10));  // K = 10, N = 3
    U32 bytes = 0;
    ArchInfo arm = arch_info(ARM_A76), general = arch_info(CPU_GENERAL), x86 = arch_info(X86_AVX2);
    ASSERT_EQ(fully_connected_transform_filter_bytes(filter, &bytes, &arm), SUCCESS);
    // K = 10 counts as 12 on ARM: (12 * 3 + 32) * 4 = 272.
    EXPECT_EQ(bytes, 272u);
    ASSERT_EQ(fully_connected_transform_filter_bytes(filter, &bytes, &general), SUCCESS);
    // The portable kind does not round K: (10 * 3 + 32) * 4 = 248.
    EXPECT_EQ(bytes, 248u);
    ASSERT_EQ(fully_connected_transform_filter_bytes(filter, &bytes, &x86), SUCCESS);
    // K counts as 16 here, and 40 further elements are added: 120 floats, 480 bytes.
    EXPECT_EQ(bytes, (16u * 3 + 32 + 40) * 4);
    Tensor normal;
    // In the normal orientation the rows are K and the columns N, so the dims swap roles while the
    // formula stays that of the ARM case, with 2 bytes per element.
    normal.resize(tensor2df(DT_F16, DF_NORMAL, 10, 3));  // N = 3, K = 10
    ASSERT_EQ(fully_connected_transform_filter_bytes(normal, &bytes, &arm), SUCCESS);
    EXPECT_EQ(bytes, (12u * 3 + 32) * 2);
    Tensor other;
    other.resize(tensor2df(DT_F32, DF_NKN16, 10, 3));
    EXPECT_EQ(fully_connected_transform_filter_bytes(other, &bytes, &general), NOT_SUPPORTED);
    ArchInfo gpu = arch_info(QUALCOMM);
    // The query succeeds for this processor kind without storing a size, which the marker 5
    // proves.
    bytes = 5;
    EXPECT_EQ(fully_connected_transform_filter_bytes(filter, &bytes, &gpu), SUCCESS);
    EXPECT_EQ(bytes, 5u);
}

// The model's weights: N rows of K values (row n is output n), small integers so that every summation order
// gives the same result.
std::vector<float> weights(U32 N, U32 K)
{
    std::vector<float> w(N * K);
    for (U32 n = 0; n < N; n++) {
        for (U32 k = 0; k < K; k++) {
            // The cast to int comes before the subtraction because U32 would wrap below zero. The
            // results are quarters from -1.25 to 1.25, exact in binary: n = 1, k = 2 gives 13 % 11
            // = 2, then -3, then -0.75.
            w[n * K + k] = static_cast<float>(static_cast<int>((n * 7 + k * 3) % 11) - 5) * 0.25f;
        }
    }
    return w;
}

std::vector<float> inputs(U32 M, U32 K)
{
    std::vector<float> x(M * K);
    for (U32 i = 0; i < M * K; i++) {
        // Whole numbers from -4 to 4, so products with the quarter weights and their sums stay
        // exact for the sizes used here.
        x[i] = static_cast<float>(static_cast<int>((i * 5) % 9) - 4);
    }
    return x;
}

// The plain definition of the layer: each output starts from its bias, or from 0 when b is empty,
// and adds K products. x has M rows of K and the result M rows of N.
std::vector<float> model(
    const std::vector<float> &w, const std::vector<float> &x, const std::vector<float> &b, U32 M, U32 N, U32 K)
{
    std::vector<float> y(M * N);
    for (U32 m = 0; m < M; m++) {
        for (U32 n = 0; n < N; n++) {
            float s = b.empty() ? 0.0f : b[n];
            for (U32 k = 0; k < K; k++) {
                s += w[n * K + k] * x[m * K + k];
            }
            y[m * N + n] = s;
        }
    }
    return y;
}

// Selects whether the filter is passed as the model stores it, N rows of K, or goes through
// fully_connected_transform_filter first.
enum class Orientation { ModelTransposed, TransformedByFrontEnd };

struct ComputeCase {
    U32 M, N, K;
    bool bias;
    Orientation orientation;
};

class FullyConnectedCompute : public ::testing::TestWithParam<ComputeCase> {};

TEST_P(FullyConnectedCompute, MatchesTheScalarModel)
{
    ComputeCase c = GetParam();
    ArchInfo info = arch_info(CPU_GENERAL);
    std::vector<float> w = weights(c.N, c.K), x = inputs(c.M, c.K), b;
    if (c.bias) {
        for (U32 n = 0; n < c.N; n++) {
            // Biases count up from -1.5 in steps of 1, so a bias added to the wrong column changes
            // the result.
            b.push_back(static_cast<float>(n) - 1.5f);
        }
    }
    Tensor input = tensor_with(tensor2df(DT_F32, DF_NORMAL, c.M, c.K), x);
    Tensor filter = tensor_with(tensor2df(DT_F32, DF_TRANSPOSE, c.N, c.K), w);
    if (c.orientation == Orientation::TransformedByFrontEnd) {
        U32 bytes = 0;
        ASSERT_EQ(fully_connected_transform_filter_bytes(filter, &bytes, &info), SUCCESS);
        // The transformed filter starts as a plain byte buffer of the size asked for; the
        // transform then gives it its real descriptor, which is checked next.
        Tensor ftm = make_tensor_from_desc(tensor1d(DT_U8, bytes));
        ASSERT_EQ(fully_connected_transform_filter(input, filter, &ftm, &info), SUCCESS);
        TensorDesc fd = ftm.get_desc();
        EXPECT_EQ(fd.df, DF_NORMAL);
        // For a single row the values keep their order and just the description changes, with dims
        // innermost first.
        if (c.M < 2) {
            EXPECT_EQ(fd.dims[0], c.K);
            EXPECT_EQ(fd.dims[1], c.N);
            EXPECT_EQ(values_of<float>(ftm), w);
        } else {
            EXPECT_EQ(fd.dims[0], c.N);
            EXPECT_EQ(fd.dims[1], c.K);
            std::vector<float> t = values_of<float>(ftm);
            for (U32 n = 0; n < c.N; n++) {
                for (U32 k = 0; k < c.K; k++) {
                    // With two or more rows the values are really transposed: w[n * K + k] moves
                    // to t[k * N + n].
                    EXPECT_EQ(t[k * c.N + n], w[n * c.K + k]);
                }
            }
        }
        filter = ftm;
    }
    // A default-constructed tensor stands for no bias.
    Tensor bias;
    if (c.bias) {
        bias = tensor_with(tensor1d(DT_F32, c.N), b);
    }
    Tensor output;
    // Shape inference accepts just the transposed orientation, so it gets the model's filter even
    // when the product below uses the transformed one.
    ASSERT_EQ(fully_connected_infer_output_size(
                  &input, tensor_with(tensor2df(DT_F32, DF_TRANSPOSE, c.N, c.K), w), &output, &info),
        SUCCESS);
    output.alloc();
    // Fills the output with a value that is not a result, so an element left unwritten or added
    // onto old contents fails the comparison.
    std::fill_n(static_cast<float *>(get_ptr_from_tensor(output, CPU_GENERAL)), c.M * c.N, 1234.0f);
    U32 tmpBytes = 0;
    // Scratch depends on the filter's format, so the query must see the same filter that the
    // product will use.
    ASSERT_EQ(fully_connected_infer_forward_tmp_bytes(input, filter, output, &tmpBytes, &info), SUCCESS);
    std::vector<Tensor> tmp = {scratch(tmpBytes)};
    ASSERT_EQ(fully_connected(input, filter, bias, tmp, output, &info), SUCCESS);
    // Exact equality is justified because the inputs, weights and biases are exact in binary and
    // so are their sums.
    EXPECT_EQ(values_of<float>(output), model(w, x, b, c.M, c.N, c.K));
}

// The cases cover one and several rows, with and without bias, a single output, and sizes of 13,
// 17 and 19.
INSTANTIATE_TEST_SUITE_P(Shapes, FullyConnectedCompute,
    ::testing::Values(ComputeCase{1, 5, 7, true, Orientation::ModelTransposed},
        ComputeCase{1, 5, 7, false, Orientation::ModelTransposed},
        ComputeCase{1, 5, 7, true, Orientation::TransformedByFrontEnd},
        ComputeCase{4, 6, 3, true, Orientation::ModelTransposed},
        ComputeCase{4, 6, 3, false, Orientation::TransformedByFrontEnd},
        ComputeCase{2, 1, 9, true, Orientation::TransformedByFrontEnd},
        ComputeCase{13, 17, 19, true, Orientation::TransformedByFrontEnd}));

TEST(FullyConnectedTransform, RefusalsAndEmptyOutputs)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    Tensor input = tensor_of(tensor2df(DT_F32, DF_NORMAL, 3, 4));
    Tensor ftm = make_tensor_from_desc(tensor1d(DT_U8, 256));
    Tensor normal = tensor_of(tensor2df(DT_F32, DF_NORMAL, 2, 4));
    // A filter already in the normal orientation is not transformed again but reported as a
    // mismatch.
    EXPECT_EQ(fully_connected_transform_filter(input, normal, &ftm, &info), NOT_MATCH);
    Tensor i8 = tensor_of(tensor2df(DT_I8, DF_TRANSPOSE, 2, 4));
    // The orientation is right here, so the refusal is due to the int8 type.
    EXPECT_EQ(fully_connected_transform_filter(input, i8, &ftm, &info), NOT_SUPPORTED);
    ArchInfo gpu = arch_info(MALI);
    Tensor f = tensor_of(tensor2df(DT_F32, DF_TRANSPOSE, 2, 4));
    EXPECT_EQ(fully_connected_transform_filter(input, f, &ftm, &gpu), NOT_SUPPORTED);
    Tensor f3 = tensor_of(tensor3df(DT_F32, DF_TRANSPOSE, 1, 2, 4));
    EXPECT_FATAL(
        fully_connected_transform_filter(input, f3, &ftm, &info), "tensor2dGet\\(filterDesc, &fdt, &fdf, &fh, &fw\\)");
    // N = 0 with several rows: dims [0, K].
    Tensor empty = tensor_of(tensor1d(DT_F16, 4));
    empty.resize(tensor2df(DT_F16, DF_TRANSPOSE, 0, 4));
    ASSERT_EQ(fully_connected_transform_filter(input, empty, &ftm, &info), SUCCESS);
    // The dims still swap to [N, K] and the type is carried over, although no value moves.
    EXPECT_EQ(ftm.get_desc().dims[0], 0u);
    EXPECT_EQ(ftm.get_desc().dims[1], 4u);
    EXPECT_EQ(ftm.get_desc().dt, DT_F16);
}

TEST(FullyConnectedCompute, BlockedInputIsUsedInPlainOrder)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    U32 C = 16, H = 2, W = 2, N = 3, K = C * H * W;
    std::vector<float> w = weights(N, K), plain = inputs(1, K);
    // The same input in NCHWC8 order.
    std::vector<float> blocked(K);
    for (U32 c = 0; c < C; c++) {
        for (U32 s = 0; s < H * W; s++) {
            // Channels are grouped by eight with the lane innermost. With H * W = 4, channel 9 at
            // position 1 goes to (1 * 4 + 1) * 8 + 1 = 41 and comes from plain index 37.
            blocked[((c / 8) * H * W + s) * 8 + c % 8] = plain[c * H * W + s];
        }
    }
    Tensor input = tensor_with(tensor4df(DT_F32, DF_NCHWC8, 1, C, H, W), blocked);
    Tensor filter = tensor_with(tensor2df(DT_F32, DF_TRANSPOSE, N, K), w);
    Tensor output;
    ASSERT_EQ(fully_connected_infer_output_size(&input, filter, &output, &info), SUCCESS);
    output.alloc();
    U32 tmpBytes = 0;
    ASSERT_EQ(fully_connected_infer_forward_tmp_bytes(input, filter, output, &tmpBytes, &info), SUCCESS);
    // The blocked input has to be reordered first, so the scratch must hold at least a copy of K =
    // 64 floats.
    EXPECT_GE(tmpBytes, K * 4);
    std::vector<Tensor> tmp = {scratch(tmpBytes)};
    ASSERT_EQ(fully_connected(input, filter, Tensor(), tmp, output, &info), SUCCESS);
    // The weights refer to plain order, so the result matches the model just when the blocks were
    // undone.
    EXPECT_EQ(values_of<float>(output), model(w, plain, {}, 1, N, K));

    // One pixel per channel block: used as it is, no copy asked for.
    Tensor pixel = tensor_of(tensor4df(DT_F32, DF_NCHWC8, 1, 16, 1, 1));
    Tensor filter16 = tensor_of(tensor2df(DT_F32, DF_TRANSPOSE, N, 16));
    Tensor out16;
    ASSERT_EQ(fully_connected_infer_output_size(&pixel, filter16, &out16, &info), SUCCESS);
    U32 small = 0;
    ASSERT_EQ(fully_connected_infer_forward_tmp_bytes(pixel, filter16, out16, &small, &info), SUCCESS);
    // With a 1 x 1 image, (c / 8) * 8 + c % 8 equals c: blocked and plain order coincide and no
    // scratch is needed.
    EXPECT_EQ(small, 0u);
}

// One input row with a filter packed in the matrix-matrix panel layout (packed for several rows, run with one): the
// run takes the matrix-matrix product, and the scratch that the size query asks for must cover that product.
TEST(FullyConnectedCompute, OneRowWithAPanelFilterRunsInTheScratchItAskedFor)
{
#if !defined(__aarch64__)
    GTEST_SKIP() << "the panel layouts are packed and multiplied by the ARM kernels";
#else
    ArchInfo info = arch_info(ARM_V8);
    U32 N = 24, K = 8;
    std::vector<float> w = weights(N, K), x = inputs(1, K), b(N, 0.5f);
    std::vector<float> rows(K * N);  // B = the transposed filter: K rows of N values
    for (U32 n = 0; n < N; n++) {
        for (U32 k = 0; k < K; k++) {
            rows[k * N + n] = w[n * K + k];
        }
    }
    // Described as K rows of N, the right-hand matrix of x * B.
    Tensor plain = tensor_with(tensor2df(DT_F32, DF_NORMAL, K, N), rows);
    U32 packedBytes = 0;
    ASSERT_EQ(fully_connected_transform_filter_bytes(plain, &packedBytes, &info), SUCCESS);
    Tensor packed = make_tensor_from_desc(tensor1d(DT_U8, packedBytes));
    TensorDesc packedDesc;
    // Packs through the matrix-matrix function directly, because the front-end's own transform
    // keeps plain row order when the input has one row.
    ASSERT_EQ(matrix_matrix_multiply_transform_rhs(plain.get_desc(), get_ptr_from_tensor(plain, ARM_V8), &packedDesc,
                  get_ptr_from_tensor(packed, ARM_V8), ARM_V8),
        SUCCESS);
    ASSERT_EQ(packedDesc.df, matrix_matrix_multiply_rhs_format(DT_F32));
    // The packed descriptor carries the panel format, by which the following calls recognise the
    // layout.
    packed.resize(packedDesc);
    Tensor input = tensor_with(tensor2df(DT_F32, DF_NORMAL, 1, K), x);
    Tensor output;
    ASSERT_EQ(fully_connected_infer_output_size(
                  &input, tensor_with(tensor2df(DT_F32, DF_TRANSPOSE, N, K), w), &output, &info),
        SUCCESS);
    output.alloc();
    U32 tmpBytes = 0;
    // The query gets the packed filter and the one-row input, the same combination as the run. The
    // scratch below has exactly the size returned.
    ASSERT_EQ(fully_connected_infer_forward_tmp_bytes(input, packed, output, &tmpBytes, &info), SUCCESS);
    std::vector<Tensor> tmp = {scratch(tmpBytes)};
    ASSERT_EQ(fully_connected(input, packed, tensor_with(tensor1d(DT_F32, N), b), tmp, output, &info), SUCCESS);
    std::vector<float> want = model(w, x, b, 1, N, K), got = values_of<float>(output);
    ASSERT_EQ(got.size(), want.size());
    for (U32 n = 0; n < N; n++) {
        // The tolerance is relative with a floor of 1e-5 near zero: an expected value of 3 allows
        // 4e-5.
        EXPECT_NEAR(got[n], want[n], 1e-5f * (1.0f + std::fabs(want[n]))) << n;
    }
#endif
}

// A bias whose type is not the output's would start each output row with the wrong number of bytes (part of a row
// left from the previous run, or writes past the output): refused, whatever its width.
struct BiasTypeCase {
    DataType dt;
    // Used as a regular expression, hence the escaped full stop in the cases.
    const char *message;
};

class FullyConnectedBiasType : public ::testing::TestWithParam<BiasTypeCase> {};

TEST_P(FullyConnectedBiasType, OfAnotherTypeThanTheOutputIsFatal)
{
    const BiasTypeCase &c = GetParam();
    ArchInfo info = arch_info(CPU_GENERAL);
    U32 M = 3, N = 4, K = 2;
    Tensor input = tensor_with(tensor2df(DT_F32, DF_NORMAL, M, K), inputs(M, K));
    Tensor filter = tensor_with(tensor2df(DT_F32, DF_TRANSPOSE, N, K), weights(N, K));
    Tensor output = tensor_of(tensor2df(DT_F32, DF_NORMAL, M, N));
    std::vector<Tensor> tmp = {scratch(64)};
    // The bias has the right length N, so its type is the one thing wrong. DT_I32 is as wide as
    // DT_F32, which shows that equal width is not enough.
    Tensor bias = tensor_of(tensor1d(c.dt, N));
    EXPECT_FATAL(fully_connected(input, filter, bias, tmp, output, &info), c.message);
}

INSTANTIATE_TEST_SUITE_P(Types, FullyConnectedBiasType,
    ::testing::Values(BiasTypeCase{DT_F16, "a bias of DT_F16 cannot start rows of DT_F32\\."},
        BiasTypeCase{DT_U8, "a bias of DT_U8 cannot start rows of DT_F32\\."},
        BiasTypeCase{DT_I32, "a bias of DT_I32 cannot start rows of DT_F32\\."}),
    [](const ::testing::TestParamInfo<BiasTypeCase> &paramInfo) {
        return std::string(DataTypeName[paramInfo.param.dt]);
    });

TEST(FullyConnectedCompute, Refusals)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    Tensor input = tensor_with(tensor2df(DT_F32, DF_NORMAL, 2, 4), inputs(2, 4));
    Tensor filter = tensor_with(tensor2df(DT_F32, DF_TRANSPOSE, 3, 4), weights(3, 4));
    Tensor output = tensor_of(tensor2df(DT_F32, DF_NORMAL, 2, 3));
    std::vector<Tensor> tmp = {scratch(64)};
    // Two biases for three outputs: the type is right and the length is not.
    Tensor badBias = tensor_with(tensor1d(DT_F32, 2), std::vector<float>{1, 2});
    EXPECT_FATAL(fully_connected(input, filter, badBias, tmp, output, &info), "Not Match");
    // This bias has the right three values but two dimensions; a bias must be one-dimensional.
    Tensor bias2d = tensor_with(tensor2df(DT_F32, DF_NORMAL, 1, 3), std::vector<float>{1, 2, 3});
    EXPECT_FATAL(
        fully_connected(input, filter, bias2d, tmp, output, &info), "tensor1dGet\\(biasDesc, &bdt, &bdf, &bw\\)");
    // The output has room for one row of three while the input has two rows, so 3 elements stand
    // against the 6 needed.
    Tensor small = tensor_of(tensor2df(DT_F32, DF_NORMAL, 1, 3));
    EXPECT_FATAL(fully_connected(input, filter, Tensor(), tmp, small, &info), "tensorNumElements\\(outputDesc\\)");
    EXPECT_FATAL(fully_connected(Tensor(), filter, Tensor(), tmp, output, &info), "Null Pointer");
    ArchInfo gpu = arch_info(MALI);
    EXPECT_EQ(fully_connected(input, filter, Tensor(), tmp, output, &gpu), NOT_SUPPORTED);
    U32 bytes;
    EXPECT_EQ(fully_connected_infer_forward_tmp_bytes(input, filter, output, &bytes, &gpu), NOT_SUPPORTED);
    EXPECT_FATAL(fully_connected_infer_forward_tmp_bytes(input, filter, output, nullptr, &info), "Null Pointer");
}

}  // namespace

namespace {

// Scalar model of the int8 layer: the input quantised with 127 / max |x| (ties away from zero), int32 products,
// then the result divided by input scale x filter scale.
struct Int8Model {
    // acc holds the M x N integer sums before any bias. They are scaled by scaleI times the
    // filter's scale, which the callers have to divide out.
    F32 scaleI;
    std::vector<I32> acc;
};

Int8Model int8_model(const std::vector<float> &x, const std::vector<I8> &w, U32 M, U32 N, U32 K)
{
    float absMax = 0;
    for (float v : x) {
        absMax = std::fmax(absMax, std::fabs(v));
    }
    Int8Model r;
    // Needs at least one non-zero input, since absMax is a divisor. One row of the test data has
    // absMax 2, so the scale is 63.5 and 0.5 becomes 31.75, rounded to 32.
    r.scaleI = 127.0f / absMax;
    std::vector<I32> qx;
    for (float v : x) {
        qx.push_back(static_cast<I32>(std::lround(v * r.scaleI)));
    }
    r.acc.assign(M * N, 0);
    for (U32 m = 0; m < M; m++) {
        for (U32 n = 0; n < N; n++) {
            for (U32 k = 0; k < K; k++) {
                // For that row the input codes are 32, -79, 127, 48, -19, and the first output
                // sums to 32 + 158 + 381 - 192 - 95 = 284.
                r.acc[m * N + n] += w[n * K + k] * qx[m * K + k];
            }
        }
    }
    return r;
}

// The int8 layer of these tests: M rows of K = 5 inputs, N = 3 outputs, an int8 filter of scale 2, run with a bias
// into an output of the given type (an int8 output measures its scale).
struct Int8Layer {
    explicit Int8Layer(U32 rows) : M(rows)
    {
        // x starts with ten values, enough for two rows; one row keeps the first five.
        x.resize(M * K);
    }

    // Uses EXPECT and not ASSERT because a fatal assertion cannot be used in a function that
    // returns a value.
    Tensor run(Tensor bias, DataType outputDt)
    {
        ArchInfo info = arch_info(CPU_GENERAL);
        // Kept as a member so that a test can read the scale the layer stores on its input.
        input = tensor_with(tensor2df(DT_F32, DF_NORMAL, M, K), x);
        Tensor filter = tensor_with(tensor2df(DT_I8, DF_TRANSPOSE, N, K), w);
        filter.set_scale(2.0f);
        Tensor output;
        EXPECT_EQ(fully_connected_infer_output_size(&input, filter, &output, &info), SUCCESS);
        TensorDesc od = output.get_desc();
        // Shape inference supplies the dims, and just the type is replaced by the one under test.
        od.dt = outputDt;
        output.resize(od);
        output.alloc();
        // A scale of -1 supplies no output scale, so the one read after an int8 run was computed
        // by the layer.
        output.set_scale(-1);
        U32 tmpBytes = 0;
        EXPECT_EQ(fully_connected_infer_forward_tmp_bytes(input, filter, output, &tmpBytes, &info), SUCCESS);
        std::vector<Tensor> tmp = {scratch(tmpBytes)};
        EXPECT_EQ(fully_connected(input, filter, bias, tmp, output, &info), SUCCESS);
        return output;
    }

    U32 M, N = 3, K = 5;
    std::vector<float> x = {0.5f, -1.25f, 2.0f, 0.75f, -0.3f, 1.1f, -2.2f, 0.05f, 0.9f, -1.0f};
    std::vector<I8> w = {1, -2, 3, -4, 5, 6, -7, 8, -9, 10, -11, 12, -13, 14, -15};
    Tensor input;
};

class FullyConnectedInt8 : public ::testing::TestWithParam<U32> {};

TEST_P(FullyConnectedInt8, FloatOutputDequantisesWithTheBias)
{
    Int8Layer layer(GetParam());
    U32 M = layer.M, N = layer.N;
    std::vector<float> b = {0.5f, -1.0f, 2.0f};
    Tensor output = layer.run(tensor_with(tensor1d(DT_F32, N), b), DT_F32);
    Int8Model r = int8_model(layer.x, layer.w, M, N, layer.K);
    EXPECT_EQ(layer.input.get_scale(), r.scaleI);
    // A sum carries both scales. For one row that is 63.5 * 2 = 127, so 284 stands for about 2.24
    // and the bias of 0.5 brings it to about 2.74.
    F32 scaleO = r.scaleI * 2.0f;
    std::vector<float> y = values_of<float>(output);
    for (U32 i = 0; i < M * N; i++) {
        EXPECT_FLOAT_EQ(y[i], static_cast<float>(r.acc[i]) * (1.0f / scaleO) + b[i % N]) << i;
    }
}

TEST_P(FullyConnectedInt8, Int8OutputFoldsAnInt32BiasAndRequantises)
{
    Int8Layer layer(GetParam());
    U32 M = layer.M, N = layer.N;
    std::vector<F16> b = {F16(0.5f), F16(-1.0f), F16(2.0f)};
    Tensor output = layer.run(tensor_with(tensor1d(DT_F16, N), b), DT_I8);
    Int8Model r = int8_model(layer.x, layer.w, M, N, layer.K);
    F32 scaleO = r.scaleI * 2.0f;
    std::vector<I32> acc = r.acc;
    I32 absMax = 0;
    for (U32 i = 0; i < M * N; i++) {
        // The bias is brought to the scale of the sums before it is added. In the one-row case 0.5
        // * 127 = 63.5 rounds to 64, and 284 becomes 348.
        acc[i] += static_cast<I32>(std::lround(float(b[i % N]) * scaleO));
        absMax = std::max(absMax, std::abs(acc[i]));
    }
    // The largest sum after the bias maps to 127. For one row that is 1740, so 348, a fifth of it,
    // becomes 25.4 and is stored as 25.
    F32 s = 127.0f / static_cast<F32>(absMax);
    // The output's scale combines both steps, so dividing a code by it gives back the real value.
    EXPECT_EQ(output.get_scale(), s * scaleO);
    std::vector<I8> q = values_of<I8>(output);
    for (U32 i = 0; i < M * N; i++) {
        EXPECT_EQ(q[i], static_cast<I8>(std::lround(s * static_cast<F32>(acc[i])))) << i;
    }
}

// The int32 bias of an int8 output comes from the bias's own values, fp16 or fp32 alike; a bias of another type is
// refused.
TEST_P(FullyConnectedInt8, Int8OutputTakesTheBiasInItsOwnType)
{
    Int8Layer layer(GetParam());
    U32 N = layer.N;
    std::vector<float> b = {0.5f, -1.0f, 2.0f};  // exact in both types
    std::vector<F16> bHalf = {F16(b[0]), F16(b[1]), F16(b[2])};
    // Both runs use the same layer values, so a difference in codes or scale could just come from
    // how the bias type is read.
    Tensor fromHalf = layer.run(tensor_with(tensor1d(DT_F16, N), bHalf), DT_I8);
    Tensor fromSingle = layer.run(tensor_with(tensor1d(DT_F32, N), b), DT_I8);
    EXPECT_EQ(values_of<I8>(fromSingle), values_of<I8>(fromHalf));
    EXPECT_EQ(fromSingle.get_scale(), fromHalf.get_scale());
    // An int32 bias is refused although the sums are int32, because the layer expects real values
    // that it can scale itself.
    EXPECT_FATAL(layer.run(tensor_of(tensor1d(DT_I32, N)), DT_I8), "an int8 layer cannot scale a bias of DT_I32\\.");
}

INSTANTIATE_TEST_SUITE_P(Rows, FullyConnectedInt8, ::testing::Values(1u, 2u));

}  // namespace

namespace {

// Copies the bits so that -0 differs from 0 and a NaN can equal itself, neither of which holds for
// a float comparison.
std::vector<U32> bit_patterns(const std::vector<float> &v)
{
    std::vector<U32> b(v.size());
    std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
    return b;
}

}  // namespace

// A ReLU that the product applies as it stores its outputs (a weight packed once for the portable tile) gives the
// bits of the product followed by the activation layer: negative sums become -0, NaN stays,
// on full and partial strips of columns.
TEST(FullyConnectedCompute, ReluInTheProductGivesTheActivationsBits)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    for (U32 N : {3u, 16u, 37u}) {
        U32 M = 7, K = 5;
        SCOPED_TRACE(N);
        std::vector<float> w = weights(N, K), x = inputs(M, K), b(N);
        for (U32 n = 0; n < N; n++) {
            // The biases cycle through -2, -1, 0, 1, 2, which gives the zero row results on both
            // sides of the ReLU's threshold.
            b[n] = static_cast<float>(static_cast<int>(n % 5) - 2);
        }
        b[0] = -0.0f;
        // NaN times any weight, zero included, is NaN, so one input value spoils the whole row.
        x[0] = std::nanf("");  // row 0 is NaN throughout
        for (U32 k = 0; k < K; k++) {
            x[K + k] = 0.0f;  // row 1 is the bias alone: -0, zeros and negatives among it
        }
        TensorDesc weightDesc = tensor2df(DT_F32, DF_TRANSPOSE, N, K);
        U32 packedBytes = matrix_matrix_multiply_packed_rhs_bytes(weightDesc, CPU_GENERAL);
        // A size of 0 would mean that there is no packed form for this weight.
        ASSERT_NE(packedBytes, 0u);
        Tensor packed = make_tensor_from_desc(tensor1d(DT_U8, packedBytes));
        TensorDesc packedDesc;
        ASSERT_EQ(matrix_matrix_multiply_pack_rhs(
                      weightDesc, w.data(), &packedDesc, get_ptr_from_tensor(packed, CPU_GENERAL), CPU_GENERAL),
            SUCCESS);
        // The buffer takes on the packed descriptor, so both runs below use one and the same
        // packed weight.
        packed.resize(packedDesc);
        Tensor input = tensor_with(tensor2df(DT_F32, DF_NORMAL, M, K), x);
        Tensor bias = tensor_with(tensor1d(DT_F32, N), b);
        ActivationParamSpec relu = {};
        relu.mode = AM_Relu;
        std::vector<std::vector<float>> results;
        // The separate activation runs first and the fused one second, so results[0] is the
        // reference and results[1] the fused output.
        for (bool fused : {false, true}) {
            Tensor output;
            ASSERT_EQ(fully_connected_infer_output_size(&input, tensor_with(weightDesc, w), &output, &info), SUCCESS);
            output.alloc();
            U32 tmpBytes = 0;
            ASSERT_EQ(fully_connected_infer_forward_tmp_bytes(input, packed, output, &tmpBytes, &info), SUCCESS);
            std::vector<Tensor> tmp = {scratch(tmpBytes)};
            if (fused) {
                ASSERT_EQ(fully_connected_activation(input, packed, bias, tmp, output, relu, &info), SUCCESS);
            } else {
                ASSERT_EQ(fully_connected(input, packed, bias, tmp, output, &info), SUCCESS);
                // The activation works in place: the product's output is both its source and its
                // destination.
                ASSERT_EQ(activation(output, relu, output, &info), SUCCESS);
            }
            results.push_back(values_of<float>(output));
        }
        EXPECT_EQ(bit_patterns(results[0]), bit_patterns(results[1]));
        // N + 1 is row 1, column 1, whose bias is -1. Since -0 equals 0, this check cannot see the
        // sign, and the next one tests it.
        EXPECT_EQ(results[1][N + 1], 0.0f);  // the bias -1 alone: ReLU(negative) is -0
        EXPECT_TRUE(std::signbit(results[1][N + 1]));
        EXPECT_TRUE(std::isnan(results[1][0]));
    }
}
