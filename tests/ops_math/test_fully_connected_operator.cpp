// The fully connected operator: results against a scalar model for one and several rows, the weight and bias
// selectors, precision conversion of stored weights, INT8 weights, no tensor left on the model bytes after
// preparation, and the refusal of records that do not fit.
#include <cmath>

#include "fully_connected_cpu.hpp"
#include "op_harness.h"

using namespace qiv_test;

namespace {

// The memset gives every field not set here a defined zero, so a case differs from another only in
// its output count and slices. One slice is the plain layer; the "merge" refusal case passes two.
FullyConnectedParamSpec fc_spec(U32 N, U32 slices = 1)
{
    FullyConnectedParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.num_outputs = N;
    p.num_slices = slices;
    return p;
}

// y[m][n] = bias[n] + sum_k w[n][k] x[m][k], in double.
std::vector<double> fc_model(
    const std::vector<F32> &x, const std::vector<F32> &w, const std::vector<F32> &bias, U32 K, U32 N)
{
    // Dimensions outside a weight row fold into the row count: the 3 x 5 x 4 input of
    // "folded_dims" with K = 20 holds 60 values, giving M = 3. The division assumes x holds whole
    // rows.
    U32 M = static_cast<U32>(x.size() / K);
    std::vector<double> y(static_cast<size_t>(M) * N);
    for (U32 m = 0; m < M; m++) {
        for (U32 n = 0; n < N; n++) {
            double sum = bias.empty() ? 0.0 : bias[n];
            for (U32 k = 0; k < K; k++) {
                // The weight is stored as N rows of K values, so with K = 12, output 2 reads w[24]
                // to w[35]. The product is widened to double before it is added, which keeps the
                // reference's own rounding far below the tolerance.
                sum += static_cast<double>(w[n * K + k]) * x[m * K + k];
            }
            y[m * N + n] = sum;
        }
    }
    return y;
}

// The bound is absolute near zero and relative for large values: at the default tolerance an
// expected 0 allows 1e-5 and an expected 99 allows 1e-3. A failed ASSERT returns from this helper
// alone, so the calling test carries on. The size check must come first, as the loop indexes both
// vectors.
void expect_close(const std::vector<F32> &y, const std::vector<double> &expected, double tolerance = 1e-5)
{
    ASSERT_EQ(y.size(), expected.size());
    for (size_t i = 0; i < y.size(); i++) {
        ASSERT_NEAR(y[i], expected[i], tolerance * (1.0 + std::fabs(expected[i]))) << "element " << i;
    }
}

// One shape to run. K is the length of a weight row, which may span several input dimensions, and
// singleRow is the form the operator must choose during preparation.
struct FcCase {
    const char *name;
    TensorDesc input;
    U32 K, N;
    bool bias;
    std::vector<U32> outDims;  // innermost first
    bool singleRow;
};

class FullyConnectedRun : public ::testing::TestWithParam<FcCase> {};

// Prepares from a stored record, checks the inferred shape and the chosen form, then runs with the
// record already destroyed. The expected values are computed from the local vectors w, b and x,
// which outlive it.
TEST_P(FullyConnectedRun, MatchesTheScalarModel)
{
    const FcCase &c = GetParam();
    std::vector<F32> w = random_values(c.K * c.N, 21);
    // Without a bias the vector stays empty, so the record carries zero bias bytes and fc_model
    // starts each sum at 0.
    std::vector<F32> b = c.bias ? random_values(c.N, 22, -0.1f, 0.1f) : std::vector<F32>();
    std::vector<F32> x = random_values(tensorNumElements(c.input), 23);
    // Held by pointer so that the test can destroy it between prepare and run.
    auto record = std::make_unique<WeightRecord>(DT_F32, bytes_of(w), bytes_of(b));
    auto op = std::make_shared<FullyConnectedCPU>(DT_F32, fc_spec(c.N), 0);
    record->attach(op.get());
    Driver driver(op, {make_tensor(c.input, x)});
    driver.prepare();
    TensorDesc out = driver.outputs[0].get_desc();
    // Fatal on a mismatch, because the loop below indexes out.dims by the expected count.
    ASSERT_EQ(out.nDims, c.outDims.size());
    for (size_t i = 0; i < c.outDims.size(); i++) {
        EXPECT_EQ(out.dims[i], c.outDims[i]);
    }
    EXPECT_EQ(op->is_single_row(), c.singleRow);
    EXPECT_EQ(op->get_num_inputs(), c.K);
    // Preparation leaves nothing on the model bytes: release them before running (ASan reports any read).
    record.reset();
    driver.run();
    expect_close(values_of<F32>(driver.outputs[0]), fc_model(x, w, b, c.K, c.N));
}

// "folded_dims" folds 5 x 4 into rows of 20 and loses a dimension in the output, while "frames"
// keeps its three dimensions and counts as 7 rows although its outermost dimension is 1. Just the
// first two cases have a single row in total.
INSTANTIATE_TEST_SUITE_P(FullyConnected, FullyConnectedRun,
    ::testing::Values(FcCase{"one_row", tensor2df(DT_F32, DF_NORMAL, 1, 24), 24, 10, true, {10, 1}, true},
        FcCase{"nchw_vector", tensor4df(DT_F32, DF_NCHW, 1, 16, 1, 1), 16, 7, true, {7, 1}, true},
        FcCase{"rows", tensor2df(DT_F32, DF_NORMAL, 9, 12), 12, 5, true, {5, 9}, false},
        FcCase{"rows_without_bias", tensor2df(DT_F32, DF_NORMAL, 4, 8), 8, 3, false, {3, 4}, false},
        FcCase{"folded_dims", tensor3df(DT_F32, DF_MTK, 3, 5, 4), 20, 6, true, {6, 3}, false},
        FcCase{"frames", tensor3df(DT_F32, DF_MTK, 1, 7, 11), 11, 13, true, {13, 7, 1}, false}),
    [](const ::testing::TestParamInfo<FcCase> &paramInfo) { return std::string(paramInfo.param.name); });

// Takes the preparation steps one at a time instead of calling driver.prepare(), since the
// weight's address has to be seen both before and after packing.
TEST(FullyConnected, StoredWeightIsBoundInPlaceThenReplacedByThePackedCopy)
{
    std::vector<F32> w = random_values(6 * 4, 1);
    WeightRecord record(DT_F32, bytes_of(w), bytes_of(random_values(4, 2)));
    auto op = std::make_shared<FullyConnectedCPU>(DT_F32, fc_spec(4), 0);
    record.attach(op.get());
    Driver driver(op, {make_tensor(tensor2df(DT_F32, DF_NORMAL, 3, 6), random_values(18, 3))});
    driver.infer();
    ASSERT_EQ(op->init_weight_bias_from_model(nullptr), SUCCESS);
    // At this stage the weight tensor still points at the record's own bytes, so the record must
    // stay alive until transform_filter has run. The bias already lives elsewhere.
    EXPECT_EQ(ptr_of(op->get_weight_tensors()[0]), static_cast<void *>(record.weight.data()));
    EXPECT_NE(ptr_of(op->get_bias_tensors()[0]), static_cast<void *>(record.vec.data()));
    // The temporary memory is sized, allocated and handed to the operator before transform_filter
    // is called.
    driver.size_tmp();
    driver.tmp.alloc();
    op->set_temp(driver.tmp);
    ASSERT_EQ(op->transform_filter(), SUCCESS);
    const U8 *packed = static_cast<const U8 *>(ptr_of(op->get_weight_tensors()[0]));
    const U8 *begin = record.weight.data(), *end = begin + record.weight.size();
    // The packed range must lie wholly before or wholly after the record's bytes; comparing start
    // addresses alone would miss a partial overlap.
    EXPECT_TRUE(packed + op->get_weight_tensors()[0].bytes() <= begin || packed >= end);
}

// With no record attached, the weight is taken from input 1 and the bias from input 2. The same
// data runs with both, then without the bias, and last without either.
TEST(FullyConnected, WeightAndBiasFromInputs)
{
    const U32 K = 5, N = 3, M = 4;
    std::vector<F32> x = random_values(K * M, 1);
    std::vector<F32> w = random_values(K * N, 2);  // N rows of K
    std::vector<F32> b = random_values(N, 3);
    // As an input the weight is B of x·B: K rows of N values.
    std::vector<F32> wt(K * N);
    for (U32 n = 0; n < N; n++) {
        for (U32 k = 0; k < K; k++) {
            // Transposes w, so the scalar model can keep its N rows of K: for n = 2, k = 1 the
            // value w[11] moves to wt[5].
            wt[k * N + n] = w[n * K + k];
        }
    }
    Tensor input = make_tensor(tensor2df(DT_F32, DF_NORMAL, M, K), x);
    Tensor weight = make_tensor(tensor2df(DT_F32, DF_NORMAL, K, N), wt);
    Tensor bias = make_tensor(tensor1df(DT_F32, DF_NCHW, N), b);

    Driver three(std::make_shared<FullyConnectedCPU>(DT_F32, fc_spec(N), 0), {input, weight, bias});
    three.prepare();
    three.run();
    expect_close(values_of<F32>(three.outputs[0]), fc_model(x, w, b, K, N));

    Driver two(std::make_shared<FullyConnectedCPU>(DT_F32, fc_spec(N), 0), {input, weight});
    two.prepare();
    two.run();
    expect_close(values_of<F32>(two.outputs[0]), fc_model(x, w, {}, K, N));

    Driver one(std::make_shared<FullyConnectedCPU>(DT_F32, fc_spec(N), 0), {input});
    one.infer();
    // Shape inference passes without a weight; the lack of one shows when the temporary size is
    // asked for. The expected text is a pattern, hence the escaped parentheses.
    EXPECT_FATAL(one.op->infer_tmp_bytes(), "1 < this->inputTensors.size\\(\\)");
}

// Here input 1 is the bias, because the weight comes from the record. In the test above, the same
// position held the weight when no record was attached.
TEST(FullyConnected, StoredWeightWithABiasInput)
{
    const U32 K = 4, N = 2;
    std::vector<F32> w = random_values(K * N, 5), b = random_values(N, 6), x = random_values(K * 3, 7);
    WeightRecord record(DT_F32, bytes_of(w), {});
    auto op = std::make_shared<FullyConnectedCPU>(DT_F32, fc_spec(N), 0);
    record.attach(op.get());
    Driver driver(
        op, {make_tensor(tensor2df(DT_F32, DF_NORMAL, 3, K), x), make_tensor(tensor1df(DT_F32, DF_NCHW, N), b)});
    driver.prepare();
    driver.run();
    expect_close(values_of<F32>(driver.outputs[0]), fc_model(x, w, b, K, N));
}

TEST(FullyConnected, Int8WeightIsDequantisedWithTheWeightScale)
{
    const U32 K = 6, N = 3;
    std::vector<I8> codes(K * N);
    for (size_t i = 0; i < codes.size(); i++) {
        // Gives codes within -127 to 127, never -128: i = 0 gives -127, and i = 7 gives 259 % 255
        // - 127 = -123.
        codes[i] = static_cast<I8>(static_cast<int>(i * 37 % 255) - 127);
    }
    const F32 scale = 16.0f;
    std::vector<F32> w(codes.size());
    for (size_t i = 0; i < codes.size(); i++) {
        // A stored scale divides: code -127 at scale 16 stands for -7.9375. With a power of two
        // the quotient is exact in F32, so the reference weight adds no rounding of its own.
        w[i] = codes[i] / scale;
    }
    std::vector<F32> b = random_values(N, 2), x = random_values(K * 2, 3);
    WeightRecord record(DT_I8, bytes_of(codes), bytes_of(b));
    record.set_scale({scale});
    auto op = std::make_shared<FullyConnectedCPU>(DT_F32, fc_spec(N), 0);
    record.attach(op.get());
    Driver driver(op, {make_tensor(tensor2df(DT_F32, DF_NORMAL, 2, K), x)});
    driver.prepare();
    driver.run();
    expect_close(values_of<F32>(driver.outputs[0]), fc_model(x, w, b, K, N));
}

// Twelve codes make 3 rows of 4 and the bias has 3 floats, so the sizes fit the layer and the
// input; what the record lacks is the set_scale call.
TEST(FullyConnected, Int8WeightWithoutAScaleIsRefused)
{
    WeightRecord record(DT_I8, std::vector<U8>(12, 1), bytes_of(std::vector<F32>(3, 0.0f)));
    auto op = std::make_shared<FullyConnectedCPU>(DT_F32, fc_spec(3), 0);
    record.attach(op.get());
    Driver driver(op, {make_tensor(tensor2df(DT_F32, DF_NORMAL, 2, 4))});
    EXPECT_FATAL(driver.prepare(), "an INT8 weight without a weight scale");
}

// The layer is created as DT_F32, and the F16 input makes it switch during infer. From then on the
// weight spec reports the narrowed sizes, 8 * 4 * 2 = 64 weight bytes and 8 bias bytes, before
// init_weight_bias_from_model is called.
TEST(FullyConnected, F32WeightIsNarrowedForAnF16Input)
{
    const U32 K = 8, N = 4;
    std::vector<F32> w = random_values(K * N, 1), b = random_values(N, 2);
    WeightRecord record(DT_F32, bytes_of(w), bytes_of(b));
    auto op = std::make_shared<FullyConnectedCPU>(DT_F32, fc_spec(N), 0);
    record.attach(op.get());
    Driver driver(op, {make_tensor(tensor2df(DT_F16, DF_NORMAL, 2, K))});
    driver.infer();
    EXPECT_EQ(op->get_dt(), DT_F16);
    WeightSpec spec = op->get_weight_spec();
    EXPECT_EQ(spec.dt, DT_F16);
    EXPECT_EQ(spec.weight_bytes, K * N * 2);
    EXPECT_EQ(spec.vec_bytes, N * 2);
    EXPECT_EQ(op->get_num_inputs(), K);
    ASSERT_EQ(op->init_weight_bias_from_model(nullptr), SUCCESS);
    EXPECT_EQ(op->get_bias_tensors()[0].get_desc().dt, DT_F16);
    std::vector<U16> half = values_of<U16>(op->get_weight_tensors()[0]);
    for (size_t i = 0; i < w.size(); i++) {
        // Compared bit for bit, so the stored weight must be narrowed with the same truncation as
        // the portable conversion.
        ASSERT_EQ(half[i], float_to_half_simplified(w[i]));
    }
}

struct HalfCase {
    F32 value;
    U16 bits;
};

// 1.000732421875 is 1 + 0.75/1024, which rounding to nearest would take to 0x3c01. Likewise 65520
// would round to infinity but is cut to 0x7bff, which is 65504. Values down to 2^-24 become
// subnormal halves, and 1e-8 falls below that and gives 0.
TEST(FullyConnected, PortableHalfConversionTruncates)
{
    const HalfCase cases[] = {{1.000732421875f, 0x3c00}, {65520.0f, 0x7bff}, {131072.0f, 0x7c00}, {1e-8f, 0x0000},
        {-2.0f, 0xc000}, {std::ldexp(1.0f, -15), 0x0200}, {std::ldexp(1.0f, -24), 0x0001}};
    for (const HalfCase &c : cases) {
        EXPECT_EQ(float_to_half_simplified(c.value), c.bits) << c.value;
    }
    // The mask keeps the exponent bits and the top mantissa bit, leaving the sign and the rest of
    // the NaN payload free.
    EXPECT_EQ(float_to_half_simplified(std::nanf("")) & 0x7e00, 0x7e00);
    EXPECT_EQ(half_to_float_simplified(0x3c00), 1.0f);
    // The way back is not symmetric: 2^-24 narrows to 0x0001, yet 0x0001 widens to 0.
    EXPECT_EQ(half_to_float_simplified(0x0001), 0.0f);
    EXPECT_TRUE(std::isinf(half_to_float_simplified(0x7c00)));
    EXPECT_TRUE(std::isnan(half_to_float_simplified(0x7e00)));
}

// A record and layer that must be refused, with the pattern of the expected message. biasBytes
// comes last with a default, so cases without a stored bias can omit it.
struct FcRefusal {
    const char *name;
    DataType stored;
    U32 weightBytes;
    U32 N, slices;
    TensorDesc input;
    DataType opDt;
    const char *message;
    U32 biasBytes = 0;
};

class FullyConnectedRefuses : public ::testing::TestWithParam<FcRefusal> {};

TEST_P(FullyConnectedRefuses, RecordsThatDoNotFit)
{
    const FcRefusal &c = GetParam();
    // The contents are all zero, since the refusals turn on sizes, types and parameters.
    WeightRecord record(c.stored, std::vector<U8>(c.weightBytes), std::vector<U8>(c.biasBytes));
    auto op = std::make_shared<FullyConnectedCPU>(c.opDt, fc_spec(c.N, c.slices), 0);
    record.attach(op.get());
    Driver driver(op, {make_tensor(c.input)});
    EXPECT_FATAL(driver.prepare(), c.message);
}

// The sizes decide several cases: 40 bytes are 10 floats, which do not split into 3 rows; 12
// floats over 3 outputs give rows of 4, but the input has rows of 5; 12 bias bytes are 3 floats,
// where three DT_U8 values need 3 bytes and three DT_F16 values need 6.
INSTANTIATE_TEST_SUITE_P(FullyConnected, FullyConnectedRefuses,
    ::testing::Values(FcRefusal{"zero_outputs", DT_F32, 64, 0, 1, tensor2df(DT_F32, DF_NORMAL, 1, 16), DT_F32,
                          "FC layer: the layer has 0 outputs"},
        FcRefusal{"partial_row", DT_F32, 4 * 10, 3, 1, tensor2df(DT_F32, DF_NORMAL, 1, 3), DT_F32,
            "40 weight bytes are not 3 rows of DT_F32 values"},
        FcRefusal{"rows_do_not_fit_input", DT_F32, 4 * 12, 3, 1, tensor2df(DT_F32, DF_NORMAL, 2, 5), DT_F32,
            "weight rows of 4 values do not fit the input"},
        FcRefusal{"merge", DT_F32, 4 * 8, 2, 2, tensor2df(DT_F32, DF_NORMAL, 1, 4), DT_F32, "FC merge is deprecated"},
        FcRefusal{"third_weight_type", DT_U8, 8, 2, 1, tensor2df(DT_F32, DF_NORMAL, 1, 4), DT_F32,
            "Input data type is DT_F32, but got DT_U8 weight ."},
        FcRefusal{"type_differs_from_weight", DT_F32, 4 * 8, 2, 1, tensor2df(DT_F16, DF_NORMAL, 1, 4), DT_F16,
            "Expected DT_F16 weight, but got DT_F32 ."},
        // A stored bias is N values of the layer's bias type; one of another size would fill only part of every
        // output row and leave the rest as the previous run left it.
        FcRefusal{"bias_of_byte_layer", DT_F32, 4 * 12, 3, 1, tensor2df(DT_F32, DF_NORMAL, 2, 4), DT_U8,
            "FC layer: the model holds 12 bias bytes, but 3 outputs of DT_U8 need 3\\.", 12},
        FcRefusal{"float_bias_of_half_layer", DT_F32, 4 * 12, 3, 1, tensor2df(DT_F32, DF_NORMAL, 2, 4), DT_F16,
            "FC layer: the model holds 12 bias bytes, but 3 outputs of DT_F16 need 6\\.", 12}),
    [](const ::testing::TestParamInfo<FcRefusal> &paramInfo) { return std::string(paramInfo.param.name); });

// The last feature scale list decides: -2 gives a DT_F32 output, 1 gives DT_I8. With no lists set
// the output is DT_I8 too. The records need no weight scale because the test stops after infer.
TEST(FullyConnected, Int8LayerOutputTypeFollowsTheLastFeatureScale)
{
    const U32 K = 4, N = 2;
    for (F32 last : {-2.0f, 1.0f}) {
        WeightRecord record(DT_I8, std::vector<U8>(K * N, 1), {});
        auto op = std::make_shared<FullyConnectedCPU>(DT_F32_8Q, fc_spec(N), 0);
        record.attach(op.get());
        Driver driver(op, {make_tensor(tensor2df(DT_F32, DF_NORMAL, 1, K))});
        std::vector<F32> a = {0.5f}, b = {last};
        // Each list holds a pointer into a or b, so both vectors have to live until infer has read
        // them.
        QuantSpec lists[2] = {{1, {a.data()}}, {1, {b.data()}}};
        op->set_feature_scale(2, lists);
        driver.infer();
        EXPECT_EQ(driver.outputs[0].get_desc().dt, last == -2.0f ? DT_F32 : DT_I8);
    }
    WeightRecord record(DT_I8, std::vector<U8>(K * N, 1), {});
    auto op = std::make_shared<FullyConnectedCPU>(DT_F32_8Q, fc_spec(N), 0);
    record.attach(op.get());
    Driver driver(op, {make_tensor(tensor2df(DT_F32, DF_NORMAL, 1, K))});
    driver.infer();
    EXPECT_EQ(driver.outputs[0].get_desc().dt, DT_I8);
}

// One row and several rows use different packed weights, and the packing is fixed at preparation.
// Going from 1 row to 3 must therefore be refused at resize, before a run could read the weight in
// the wrong layout.
TEST(FullyConnected, NewRowCountMustKeepThePackedForm)
{
    const U32 K = 4, N = 2;
    WeightRecord record(DT_F32, bytes_of(random_values(K * N, 1)), {});
    auto op = std::make_shared<FullyConnectedCPU>(DT_F32, fc_spec(N), 0);
    record.attach(op.get());
    Driver driver(op, {make_tensor(tensor2df(DT_F32, DF_NORMAL, 1, K), random_values(K, 2))});
    driver.prepare();
    driver.inputs[0] = make_tensor(tensor2df(DT_F32, DF_NORMAL, 3, K), random_values(3 * K, 3));
    EXPECT_FATAL(driver.resize_inputs(), "the weight was packed for one input row, the new input has several");
}

// The clone must point at the same packed weight and keep the same form, so it can run without
// being prepared itself.
TEST(FullyConnected, CloneSharesThePackedWeight)
{
    const U32 K = 4, N = 2;
    std::vector<F32> w = random_values(K * N, 1), x = random_values(K * 2, 2);
    WeightRecord record(DT_F32, bytes_of(w), {});
    auto op = std::make_shared<FullyConnectedCPU>(DT_F32, fc_spec(N), 0);
    record.attach(op.get());
    Driver driver(op, {make_tensor(tensor2df(DT_F32, DF_NORMAL, 2, K), x)});
    driver.prepare();
    auto copy = std::static_pointer_cast<FullyConnectedCPU>(op->clone());
    EXPECT_EQ(ptr_of(copy->get_weight_tensors()[0]), ptr_of(op->get_weight_tensors()[0]));
    EXPECT_EQ(copy->is_single_row(), op->is_single_row());
    copy->run();
    // The driver never runs here, so the values in its output tensor come from the clone, which
    // works on the same input and output tensors.
    expect_close(values_of<F32>(driver.outputs[0]), fc_model(x, w, {}, K, N));
}

}  // namespace
