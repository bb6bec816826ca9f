// The matrix multiply and relative position embedding operators: the factory's classes, output shapes for a table
// of operands, products against plain loops, the quantised layers' output types, the window of positions against a
// scalar model, and the refusals.
#include "cpu/factory_cpu.hpp"
#include "seq_test_util.h"
#include "op_harness.h"

using namespace qiv_test;

namespace {

FactoryCPU factory;

// Builds an operator through the factory. Record must be the parameter type that belongs to
// `type`, since its bytes are copied unchecked into the spec's param.
template <typename Record>
std::shared_ptr<Operator> create(OperatorType type, const Record &record, DataType dt)
{
    OperatorSpec spec;
    // Clearing first leaves the bytes of param beyond the record at zero.
    std::memset(&spec, 0, sizeof(spec));
    std::strcpy(spec.name, "op");
    spec.type = type;
    std::memcpy(&spec.param, &record, sizeof(record));
    std::set<std::string> weightOutputs;
    return factory.create_operator(spec, dt, {{"op", 0}}, nullptr, {"in"}, {"out"}, &weightOutputs);
}

// dims outermost first.
TensorDesc f32_desc(std::vector<U32> dims)
{
    TensorDesc d = tensor0d();
    d.dt = DT_F32;
    d.df = dims.size() == 2 ? DF_NORMAL : DF_NCHW;
    d.nDims = static_cast<U32>(dims.size());
    for (size_t i = 0; i < dims.size(); i++) {
        // A descriptor keeps the innermost dimension first: {3, 4} is stored as dims[0] = 4 and
        // dims[1] = 3. dims_of() undoes this.
        d.dims[dims.size() - 1 - i] = dims[i];
    }
    return d;
}

std::vector<U32> dims_of(TensorDesc d)
{
    std::vector<U32> dims;
    for (U32 i = d.nDims; i > 0; i--) {
        dims.push_back(d.dims[i - 1]);
    }
    return dims;
}

TEST(MatMulAndPositionOperators, TheFactoryCreatesEachClass)
{
    // The two flags differ, so a clone that swapped or dropped them would fail the checks below.
    MatMulParamSpec p = {true, false};
    std::shared_ptr<Operator> op = create(OT_MatMul, p, DT_F16_8Q);
    MatMulCPU *matmul = dynamic_cast<MatMulCPU *>(op.get());
    ASSERT_NE(matmul, nullptr);
    EXPECT_EQ(op->op_type(), OT_MatMul);
    EXPECT_EQ(op->get_dt(), DT_F16_8Q);
    EXPECT_TRUE(matmul->get_param().transpose_a);
    std::shared_ptr<Operator> copy = op->clone();
    ASSERT_NE(dynamic_cast<MatMulCPU *>(copy.get()), nullptr);
    EXPECT_TRUE(dynamic_cast<MatMulCPU *>(copy.get())->get_param().transpose_a);
    EXPECT_FALSE(dynamic_cast<MatMulCPU *>(copy.get())->get_param().transpose_b);

    RelativePositionEmbedParamSpec r;
    std::memset(&r, 0, sizeof(r));
    r.num_output = 3;
    r.axis = -2;
    // The factory gives the layer the model's type without its quantised form.
    std::shared_ptr<Operator> position = create(OT_RelativePositionEmbedding, r, DT_F32_8Q);
    ASSERT_NE(dynamic_cast<RelativePositionEmbeddingCPU *>(position.get()), nullptr);
    EXPECT_EQ(position->op_type(), OT_RelativePositionEmbedding);
    EXPECT_EQ(position->get_dt(), DT_F32);
    std::shared_ptr<Operator> positionCopy = position->clone();
    EXPECT_EQ(dynamic_cast<RelativePositionEmbeddingCPU *>(positionCopy.get())->get_param().num_output, 3u);
    EXPECT_EQ(dynamic_cast<RelativePositionEmbeddingCPU *>(positionCopy.get())->get_param().axis, -2);
}

// ---------------------------------------------------------------- matrix multiply

struct ProductCase {
    std::string name;
    std::vector<U32> a, b;  // as stored, outermost first
    bool ta, tb;
    std::vector<U32> c;
    bool bias;
};

class MatMulProducts : public ::testing::TestWithParam<ProductCase> {};

// Element (i, j) of the stored matrix `index` of operand x (rows x cols as stored, batches outermost).
F32 element(const std::vector<F32> &x, const std::vector<U32> &dims, U64 batch, U32 i, U32 j)
{
    // The last two dims are the matrix and the product of the others is the number of matrices.
    // For a 2D operand that product is empty and stays 1, so each batch index maps to its one
    // matrix.
    U32 rows = dims[dims.size() - 2], cols = dims[dims.size() - 1];
    U64 batches = 1;
    for (size_t k = 0; k + 2 < dims.size(); k++) {
        batches *= dims[k];
    }
    return x[((batch % batches) * rows + i) * cols + j];
}

// The batch index of an operand for output batch index `ob` of the output's batch dims, broadcasting dims of 1.
U64 operand_batch(const std::vector<U32> &operand, const std::vector<U32> &c, U64 ob)
{
    size_t outDims = c.size() - 2, inDims = operand.size() - 2;
    U64 index = 0, stride = 1;
    // Splits ob into one position per output batch dim and rebuilds an index from the operand's
    // own dims. For output batches {2, 3}, ob = 5 is position 2, then 1: an operand with batches
    // {2, 1} gets 0 * 1 + 1 * 1 = 1, one with batches {1, 3} gets 2 * 1 + 0 * 3 = 2.
    for (size_t k = 0; k < outDims; k++) {
        size_t cd = outDims - 1 - k;  // from the innermost batch dim outwards
        U32 extent = c[cd];
        U32 pos = static_cast<U32>(ob % extent);
        ob /= extent;
        // Batch dims are aligned at the innermost one; outer positions that the operand lacks do
        // not move its index, so its matrices are reused.
        if (k < inDims) {
            U32 own = operand[inDims - 1 - k];
            index += (own == 1 ? 0 : pos) * stride;
            stride *= own;
        }
    }
    return index;
}

TEST_P(MatMulProducts, MatchPlainLoops)
{
    const ProductCase &c = GetParam();
    U64 na = 1, nb = 1;
    for (U32 d : c.a) {
        na *= d;
    }
    for (U32 d : c.b) {
        nb *= d;
    }
    std::vector<F32> a = random_values(na, 1), b = random_values(nb, 2);
    U32 M = c.c[c.c.size() - 2], N = c.c[c.c.size() - 1];
    // The summed length comes from A as stored: its columns, or its rows when A is transposed. For
    // {4, 3} with ta set, K = 4.
    U32 K = c.ta ? c.a[c.a.size() - 2] : c.a[c.a.size() - 1];
    std::vector<Tensor> inputs = {make_tensor(f32_desc(c.a), a), make_tensor(f32_desc(c.b), b)};
    std::vector<F32> bias = random_values(N, 3);
    // The bias is an optional third input of N values, one per output column, added to each row of
    // each batch.
    if (c.bias) {
        inputs.push_back(make_tensor(f32_desc({N}), bias));
    }
    MatMulParamSpec p = {c.ta, c.tb};
    Driver driver(create(OT_MatMul, p, DT_F32), inputs);
    // The output's shape is settled by prepare() and its values by run(), so the shape is checked
    // in between.
    driver.prepare();
    EXPECT_EQ(dims_of(driver.outputs[0].get_desc()), c.c);
    driver.run();
    std::vector<F32> got = qiv_test::values_of<F32>(driver.outputs[0]);
    U64 batches = got.size() / (static_cast<U64>(M) * N);
    std::vector<double> want;
    for (U64 ob = 0; ob < batches; ob++) {
        U64 ba = operand_batch(c.a, c.c, ob), bb = operand_batch(c.b, c.c, ob);
        for (U32 i = 0; i < M; i++) {
            for (U32 j = 0; j < N; j++) {
                double s = c.bias ? bias[j] : 0.0;
                for (U32 k = 0; k < K; k++) {
                    // Transposition swaps the indices and moves no data: element (i, k) of the
                    // transposed A is the stored element (k, i).
                    double x = c.ta ? element(a, c.a, ba, k, i) : element(a, c.a, ba, i, k);
                    double y = c.tb ? element(b, c.b, bb, j, k) : element(b, c.b, bb, k, j);
                    s += x * y;
                }
                want.push_back(s);
            }
        }
    }
    seqtest::expect_near(got, want, 1e-5, c.name);
}

INSTANTIATE_TEST_SUITE_P(Operands, MatMulProducts,
    ::testing::Values(ProductCase{"plain", {3, 4}, {4, 5}, false, false, {3, 5}, false},
        ProductCase{"transposed_a", {4, 3}, {4, 5}, true, false, {3, 5}, false},
        ProductCase{"transposed_b", {3, 4}, {5, 4}, false, true, {3, 5}, true},
        ProductCase{"both_transposed", {4, 3}, {5, 4}, true, true, {3, 5}, false},
        ProductCase{"row_times_matrix", {1, 6}, {6, 7}, false, false, {1, 7}, true},
        ProductCase{"matrix_times_column", {5, 6}, {6, 1}, false, false, {5, 1}, false},
        ProductCase{"batches", {2, 3, 4}, {2, 4, 5}, false, false, {2, 3, 5}, true},
        ProductCase{"one_b_for_every_batch", {2, 3, 4}, {4, 5}, false, false, {2, 3, 5}, false},
        ProductCase{"broadcast_batches", {2, 1, 3, 4}, {1, 3, 5, 4}, false, true, {2, 3, 3, 5}, false}),
    [](const ::testing::TestParamInfo<ProductCase> &paramInfo) { return paramInfo.param.name; });

struct TypeCase {
    std::string name;
    DataType dt;
    // One inner list per QuantSpec; in a quantised layer the last one decides between a float and
    // an int8 output.
    std::vector<std::vector<F32>> scales;
    DataType output;
};

class MatMulQuantisedTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(MatMulQuantisedTypes, FollowTheLastScaleList)
{
    const TypeCase &c = GetParam();
    DataType fdt = (c.dt == DT_F16_8Q) ? DT_F16 : DT_F32;
    TensorDesc a = f32_desc({3, 4}), b = f32_desc({4, 5});
    a.dt = fdt;
    b.dt = fdt;
    MatMulParamSpec p = {false, false};
    Driver driver(create(OT_MatMul, p, c.dt), {make_tensor(a), make_tensor(b)});
    // specs holds pointers into lists, so lists must stay alive and unresized for as long as specs
    // is in use.
    std::vector<std::vector<F32>> lists = c.scales;
    std::vector<QuantSpec> specs(lists.size());
    for (size_t i = 0; i < lists.size(); i++) {
        specs[i].num_scale = static_cast<I32>(lists[i].size());
        specs[i].scale = lists[i].data();
    }
    // The scales have to be set before infer(), as a quantised layer's output type depends on
    // them: a last scale of -2 gives a float output, while the 1.0 in the table, or no list at
    // all, gives DT_I8.
    driver.op->set_feature_scale(static_cast<U32>(specs.size()), specs.data());
    driver.infer();
    EXPECT_EQ(driver.outputs[0].get_desc().dt, c.output);
    EXPECT_EQ(dims_of(driver.outputs[0].get_desc()), (std::vector<U32>{3, 5}));
}

// f16_int8_output passes no lists, and f32 shows that a layer that is not quantised has a float
// output.
INSTANTIATE_TEST_SUITE_P(Layers, MatMulQuantisedTypes,
    ::testing::Values(TypeCase{"f32_float_output", DT_F32_8Q, {{0.5f}, {0.0f}, {0.25f}, {-2.0f}}, DT_F32},
        TypeCase{"f32_int8_output", DT_F32_8Q, {{0.5f}, {0.0f}, {0.25f}, {1.0f}}, DT_I8},
        TypeCase{"f16_float_output", DT_F16_8Q, {{-2.0f}}, DT_F16}, TypeCase{"f16_int8_output", DT_F16_8Q, {}, DT_I8},
        TypeCase{"f32", DT_F32, {{-2.0f}}, DT_F32}),
    [](const ::testing::TestParamInfo<TypeCase> &paramInfo) { return paramInfo.param.name; });

// A DT_F32_8Q layer with four scale lists hands A the scale of list 0 and C the scale of list 2 before the product,
// and leaves B's scale to the product; an int8 C then holds the product at C's scale.
TEST(MatMulQuantisedScales, ComeFromTheLayersLists)
{
    std::vector<F32> a = random_values(3 * 4, 5), b = random_values(4 * 5, 6);
    MatMulParamSpec p = {false, false};
    Driver driver(
        create(OT_MatMul, p, DT_F32_8Q), {make_tensor(f32_desc({3, 4}), a), make_tensor(f32_desc({4, 5}), b)});
    // The last list does not hold -2, so C is int8. The 0 in list 1 does not become B's scale,
    // which must be positive after the run.
    std::vector<std::vector<F32>> lists = {{100.0f}, {0.0f}, {20.0f}, {1.0f}};
    std::vector<QuantSpec> specs(lists.size());
    for (size_t i = 0; i < lists.size(); i++) {
        specs[i].num_scale = 1;
        specs[i].scale = lists[i].data();
    }
    driver.op->set_feature_scale(4, specs.data());
    driver.prepare();
    ASSERT_EQ(driver.outputs[0].get_desc().dt, DT_I8);
    driver.run();
    EXPECT_EQ(driver.inputs[0].get_scale(), 100.0f);
    EXPECT_EQ(driver.outputs[0].get_scale(), 20.0f);
    EXPECT_GT(driver.inputs[1].get_scale(), 0.0f) << "B's scale comes from its values";
    std::vector<INT8> c = qiv_test::values_of<INT8>(driver.outputs[0]);
    for (U32 i = 0; i < 3; i++) {
        for (U32 j = 0; j < 5; j++) {
            double s = 0;
            for (U32 k = 0; k < 4; k++) {
                s += static_cast<double>(a[i * 4 + k]) * b[k * 5 + j];
            }
            // c counts steps of 1 / 20, so the bound of 1.5 steps is 0.075 in the product's own
            // units; it leaves room for the rounding of A, B and C.
            EXPECT_NEAR(c[i * 5 + j], s * 20.0, 1.5) << i << ", " << j;
        }
    }
}

// ---------------------------------------------------------------- relative position embedding

// Along the axis of length L, slice k (of the outer dims) takes n positions from d - (k mod (d + 1)), d = L - n.
std::vector<F32> window_model(const std::vector<F32> &x, U64 outer, U32 L, U64 inner, U32 n)
{
    std::vector<F32> y;
    // n must not exceed L, or the unsigned difference would wrap round.
    U32 d = L - n;
    for (U64 k = 0; k < outer; k++) {
        // The window moves one position towards the front with each slice and starts over after d
        // + 1 slices. For L = 6 and n = 3, d is 3 and slices 0 to 4 start at 3, 2, 1, 0, 3. The
        // start is at most d, so start + n stays within L.
        U64 start = d - k % (d + 1);
        // Neighbouring positions on the axis are inner values apart, so the window is one run of n
        // * inner consecutive values.
        for (U64 i = 0; i < static_cast<U64>(n) * inner; i++) {
            y.push_back(x[(k * L + start) * inner + i]);
        }
    }
    return y;
}

struct WindowCase {
    std::string name;
    std::vector<U32> dims;  // outermost first
    I32 axis;
    U32 n;
};

class PositionWindows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(PositionWindows, MatchTheScalarModel)
{
    const WindowCase &c = GetParam();
    U32 rank = static_cast<U32>(c.dims.size());
    // Adding the rank before the modulo brings both forms of the axis into 0 to rank - 1: at rank
    // 3, (-2 + 3) % 3 = 1 and (1 + 3) % 3 = 1.
    U32 a = static_cast<U32>((c.axis + static_cast<I32>(rank)) % static_cast<I32>(rank));
    U64 outer = 1, inner = 1, all = 1;
    for (U32 i = 0; i < rank; i++) {
        all *= c.dims[i];
        // outer counts the slices that each get their own window, inner the values that belong to
        // one position.
        if (i < a) {
            outer *= c.dims[i];
        } else if (i > a) {
            inner *= c.dims[i];
        }
    }
    std::vector<F32> x = random_values(all, 4);
    RelativePositionEmbedParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.num_output = c.n;
    p.axis = c.axis;
    Driver driver(create(OT_RelativePositionEmbedding, p, DT_F32), {make_tensor(f32_desc(c.dims), x)});
    driver.prepare();
    std::vector<U32> want = c.dims;
    want[a] = c.n;
    EXPECT_EQ(dims_of(driver.outputs[0].get_desc()), want);
    driver.run();
    // The window only selects values and computes none, so the result must be equal without a
    // tolerance.
    EXPECT_EQ(qiv_test::values_of<F32>(driver.outputs[0]), window_model(x, outer, c.dims[a], inner, c.n));
}

// negative_axis has five slices, one more than its four possible starts, so it covers the wrap.
// whole_length has d = 0 and returns the input's values; outermost has a single slice, which takes
// rows 4 and 5.
INSTANTIATE_TEST_SUITE_P(Inputs, PositionWindows,
    ::testing::Values(WindowCase{"middle_axis", {2, 6, 4}, 1, 3}, WindowCase{"negative_axis", {5, 6, 4}, -2, 3},
        WindowCase{"innermost", {3, 7}, -1, 4}, WindowCase{"whole_length", {4, 5, 2}, 1, 5},
        WindowCase{"outermost", {6, 3}, 0, 2}),
    [](const ::testing::TestParamInfo<WindowCase> &paramInfo) { return paramInfo.param.name; });

TEST(MatMulAndPositionOperatorsDeathTest, OperandsAndWindowsThatDoNotFit)
{
    MatMulParamSpec plain = {false, false};
    // Creation, prepare() and run() all happen inside the checked statement, so the process may
    // end in whichever of them finds the misfit.
    auto product = [&](std::vector<std::vector<U32>> operands) {
        std::vector<Tensor> inputs;
        for (const std::vector<U32> &dims : operands) {
            inputs.push_back(make_tensor(f32_desc(dims)));
        }
        Driver driver(create(OT_MatMul, plain, DT_F32), inputs);
        driver.prepare();
        driver.run();
    };
    EXPECT_FATAL(product({{3, 4}, {5, 5}}), "Not Match");
    EXPECT_FATAL(product({{3, 4}}), "MatMul layer: the product needs two inputs and an output");
    // The 3 x 5 output has 15 values, and 15 % 4 leaves a remainder of 3.
    EXPECT_FATAL(product({{3, 4}, {4, 5}, {4}}), "a bias of 4 values does not tile an output of 15");

    RelativePositionEmbedParamSpec p;
    std::memset(&p, 0, sizeof(p));
    // One more than the length 6 of axis 1 in the {2, 6, 4} input below, so no window fits.
    p.num_output = 7;
    p.axis = 1;
    EXPECT_FATAL(
        {
            Driver driver(create(OT_RelativePositionEmbedding, p, DT_F32), {make_tensor(f32_desc({2, 6, 4}))});
            driver.prepare();
            driver.run();
        },
        "dataLength >= p.num_output");
}

}  // namespace
