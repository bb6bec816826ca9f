// The matrix multiply front-end: output shapes with broadcast batches, the scratch, products against plain loops
// (matrix-matrix, both matrix-vector forms, transposes, batches, tiled biases), the int8 form, and the refusals.
#include <cmath>
#include <string>
#include <vector>

#include "reduce_norm_test_util.h"
#include "regression_network.h"

namespace {

using rn::desc_of;

// One shape row: a and b are the operand extents, ta and tb say which operand is read transposed,
// and c is the expected output. The label becomes part of the test name, so it must be unique and
// hold only letters, digits and underscores.
struct ShapeCase {
    const char *label;
    std::vector<U32> a, b;
    bool ta, tb;
    std::vector<U32> c;
};

class MatMulShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(MatMulShape, OutputDescriptor)
{
    const ShapeCase &c = GetParam();
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor a = rn::described(desc_of(DT_F32, DF_NCHW, c.a));
    Tensor b = rn::described(desc_of(DT_F32, DF_NCHW, c.b));
    // The output starts with no dimensions, so the extents and the type checked below can only
    // come from the inference call.
    Tensor out = rn::described(tensor0d());
    ASSERT_EQ(matmul_infer_output_size(&a, c.ta, &b, c.tb, &out, &info), SUCCESS);
    EXPECT_EQ(rn::dims_of(out.get_desc()), c.c);
    EXPECT_EQ(out.get_desc().dt, DT_F32);
}

// Shapes outermost first: a matrix of r rows and k columns is {r, k}.
const ShapeCase kShapes[] = {
    {"MatrixMatrix", {4, 3}, {3, 5}, false, false, {4, 5}},
    {"OneRow", {1, 3}, {3, 5}, false, false, {1, 5}},
    {"BatchedTimesOne", {2, 4, 3}, {3, 5}, false, false, {2, 4, 5}},
    {"TwoBatchDims", {1, 2, 4, 3}, {6, 1, 3, 5}, false, false, {6, 2, 4, 5}},
    {"TransposedA", {3, 4}, {3, 5}, true, false, {4, 5}},
    {"TransposedB", {4, 3}, {5, 3}, false, true, {4, 5}},
    {"VectorA", {3}, {3, 5}, false, false, {1, 5}},
    {"BroadcastFromOne", {4, 2, 3}, {1, 3, 5}, false, false, {4, 2, 5}},
};

INSTANTIATE_TEST_SUITE_P(Table, MatMulShape, ::testing::ValuesIn(kShapes),
    [](const ::testing::TestParamInfo<ShapeCase> &c) { return std::string(c.param.label); });

// The output is filled beforehand with a descriptor that differs from the {4, 5} product in type,
// format and rank, so a write made before the refusal would show in the final comparison.
TEST(MatMulShape, GpuLeavesTheOutput)
{
    ArchInfo gpu = rn::arch_info(MALI);
    Tensor a = rn::described(desc_of(DT_F32, DF_NCHW, {4, 3}));
    Tensor b = rn::described(desc_of(DT_F32, DF_NCHW, {3, 5}));
    TensorDesc before = desc_of(DT_F16, DF_NORMAL, {7});
    Tensor out = rn::described(before);
    EXPECT_EQ(matmul_infer_output_size(&a, false, &b, false, &out, &gpu), NOT_SUPPORTED);
    EXPECT_EQ(out.get_desc(), before);
}

// The expected messages are regular expressions, which is why literal parentheses and brackets are
// escaped. Each call breaks one condition, so the message can be tied to its cause.
TEST(MatMulShapeDeathTest, OperandsThatDoNotMultiply)
{
    TensorDesc c;
    // A has 3 columns but B has 4 rows.
    EXPECT_FATAL(matmul_infer_output_size_cpu(
                     desc_of(DT_F32, DF_NCHW, {4, 3}), false, desc_of(DT_F32, DF_NCHW, {4, 5}), false, &c),
        "Invalid return code: Expected SUCCESS, but got \\(Not Match\\) = NOT_MATCH");
    // The inner extents agree at 3 here. The batch extents 2 and 4 clash, since neither is 1 and
    // so neither can be broadcast.
    EXPECT_FATAL(matmul_infer_output_size_cpu(
                     desc_of(DT_F32, DF_NCHW, {2, 4, 3}), false, desc_of(DT_F32, DF_NCHW, {4, 3, 5}), false, &c),
        "Invalid return code: Expected SUCCESS, but got \\(Not Match\\) = NOT_MATCH");
    // With A in the blocked format the quoted condition demands that dims[0] and dims[1] both be
    // 1, which an A with extents {1, 8, 2, 1} does not meet.
    EXPECT_FATAL(matmul_infer_output_size_cpu(
                     desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 1}), false, desc_of(DT_F32, DF_NCHW, {1, 3, 5}), false, &c),
        "failed: Expected true = \\(1 == matrixADesc.dims\\[1\\] && 1 == matrixADesc.dims\\[0\\]\\)");
    EXPECT_FATAL(matmul_infer_output_size_cpu(tensor0d(), false, desc_of(DT_F32, DF_NCHW, {3, 5}), false, &c),
        "MatMul: operand A .* is not a matrix");
    // The operands multiply correctly, so the null output descriptor is the only possible cause.
    EXPECT_FATAL(matmul_infer_output_size_cpu(
                     desc_of(DT_F32, DF_NCHW, {4, 3}), false, desc_of(DT_F32, DF_NCHW, {3, 5}), false, nullptr),
        "Invalid return code: Expected SUCCESS, but got \\(Null Pointer\\) = NULL_POINTER");
    // An inner extent of 0 (also transposed) leaves no matrices of A and B to walk.
    EXPECT_FATAL(matmul_infer_output_size_cpu(
                     desc_of(DT_F32, DF_NCHW, {2, 3, 0}), false, desc_of(DT_F32, DF_NCHW, {0, 5}), false, &c),
        "MatMul: the inner extent of .* is 0");
    // Read transposed, A is 3 x 0 and B is 0 x 5. The inner extents therefore match, and the
    // refusal has to come from the zero itself.
    EXPECT_FATAL(matmul_infer_output_size_cpu(
                     desc_of(DT_F32, DF_NCHW, {0, 3}), true, desc_of(DT_F32, DF_NCHW, {5, 0}), true, &c),
        "MatMul: the inner extent of .* is 0");
}

TEST(MatMulShapeDeathTest, ANetworkWithAnEmptyInnerExtentIsRefusedWhenPrepared)
{
    enginetest::expect_refused("regression-matmul-empty-inner");
}

// ---- products ----

// Element (r, k) of matrix b of an operand stored as rows x columns, read as its transpose when t.
F32 element(const std::vector<F32> &m, U64 base, U32 /* rows */, U32 cols, bool t, U32 r, U32 k)
{
    // Entry (r, k) of the transpose is stored at row k, column r, so the row stride stays cols in
    // both cases. For a 3 x 4 operand read transposed, (3, 2) is at 2 * 4 + 3 = 11. The cast makes
    // the multiplication 64-bit before it can overflow.
    return t ? m[base + static_cast<U64>(k) * cols + r] : m[base + static_cast<U64>(r) * cols + k];
}

// C = bias + sum over k ascending (single precision from zero), batch by batch with the batch dims broadcast.
std::vector<F32> model_matmul(const std::vector<F32> &a, std::vector<U32> sa, bool ta, const std::vector<F32> &b,
    std::vector<U32> sb, bool tb, const std::vector<F32> &bias, std::vector<U32> *sc)
{
    // A one-dimensional A becomes a single row, so {8} times {8, 3} gives {1, 3}. B gets no such
    // promotion to a column: the padding below puts its ones in front, as it does for A.
    if (sa.size() == 1) {
        sa.insert(sa.begin(), 1);
    }
    // Ones go in at the outermost end until the ranks agree, which lines the batch dims up from
    // the innermost one outwards.
    while (sa.size() < sb.size()) {
        sa.insert(sa.begin(), 1);
    }
    while (sb.size() < sa.size()) {
        sb.insert(sb.begin(), 1);
    }
    size_t rank = sa.size();
    U32 ar = sa[rank - 2], ac = sa[rank - 1], br = sb[rank - 2], bcols = sb[rank - 1];
    // M and N are the output's rows and columns after transposition. K is taken from A alone, so
    // the caller must pass operands whose inner extents agree, or B is read at wrong positions.
    U32 M = ta ? ac : ar, K = ta ? ar : ac, N = tb ? br : bcols;
    *sc = sa;
    (*sc)[rank - 2] = M;
    (*sc)[rank - 1] = N;
    // Taking the larger extent is right only because paired batch extents are equal or one of them
    // is 1. The test is written j + 2 < rank so that no unsigned subtraction is needed.
    for (size_t j = 0; j + 2 < rank; j++) {
        (*sc)[j] = std::max(sa[j], sb[j]);
    }
    // Two plain matrices have no batch dims. The product over that empty range has to be 1, or no
    // matrix would be computed.
    U64 batches = rn::product(*sc, 0, rank - 2);
    std::vector<F32> c(batches * M * N);
    for (U64 i = 0; i < batches; i++) {
        // The batch index of each operand: components at or beyond its extent count as 0.
        U64 rest = i, ia = 0, ib = 0, strideA = 1, strideB = 1;
        // Splits i into batch components, innermost first. With output batches {6, 2}, A batches
        // {1, 2} and B batches {6, 1}, i = 3 gives components 1 and 1: A uses matrix 1 and B uses
        // matrix 1. Testing j before decrementing it keeps the unsigned counter from wrapping into
        // the loop body.
        for (size_t j = rank - 2; j-- > 0;) {
            U64 comp = rest % (*sc)[j];
            rest /= (*sc)[j];
            ia += (comp < sa[j] ? comp : 0) * strideA;
            ib += (comp < sb[j] ? comp : 0) * strideB;
            // The strides grow by each operand's own extent, not the output's, because ia and ib
            // count the matrices that operand really stores.
            strideA *= sa[j];
            strideB *= sb[j];
        }
        for (U32 m = 0; m < M; m++) {
            for (U32 n = 0; n < N; n++) {
                // Results are compared bit for bit and floating-point addition is not associative,
                // so the ascending order of k is part of the expected value.
                F32 s = 0;
                for (U32 k = 0; k < K; k++) {
                    F32 p =
                        element(a, ia * ar * ac, ar, ac, ta, m, k) * element(b, ib * br * bcols, br, bcols, tb, k, n);
                    s += p;
                }
                U64 at = (i * M + m) * N + n;
                // The bias repeats over the flat output index: with 5 values and 5 columns, output
                // 7 takes bias[2], its column's value. The empty case is tested first because the
                // modulo would otherwise divide by zero.
                F32 start = bias.empty() ? 0.0f : bias[at % bias.size()];
                // The bias is added after the sum is complete. Starting the sum from it could
                // round differently and break the bitwise comparison.
                c[at] = s + start;
            }
        }
    }
    return c;
}

// One product row, with the same operand fields as the shape table. A biasLength of 0 means no
// bias; any other length must divide the number of output values.
struct ProductCase {
    const char *label;
    std::vector<U32> a, b;
    bool ta, tb;
    U32 biasLength;
};

class MatMulProduct : public ::testing::TestWithParam<ProductCase> {};

// Runs the front-end in the order it needs: infer the shape, allocate, ask for the scratch size,
// multiply. The checks are EXPECT rather than ASSERT because a fatal assertion cannot be used in a
// function that returns a value.
std::vector<F32> run_matmul(TensorDesc aDesc, const std::vector<F32> &a, bool ta, TensorDesc bDesc,
    const std::vector<F32> &b, bool tb, const std::vector<F32> &bias, Arch arch = CPU_GENERAL)
{
    ArchInfo info = rn::arch_info(arch);
    Tensor at = rn::tensor_with(aDesc, a);
    Tensor bt = rn::tensor_with(bDesc, b);
    // A missing bias is passed as a tensor without dimensions, not as a null pointer.
    Tensor biasTensor = bias.empty() ? rn::described(tensor0d())
                                     : rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {(U32)bias.size()}), bias);
    Tensor c = rn::described(tensor0d());
    EXPECT_EQ(matmul_infer_output_size(&at, ta, &bt, tb, &c, &info), SUCCESS);
    // Allocation has to wait for the inference, since until then c has no extents to size its
    // memory by.
    c.alloc();
    U32 bytes = 0;
    EXPECT_EQ(matmul_infer_forward_tmp_bytes(at, ta, bt, tb, c, &bytes, &info), SUCCESS);
    EXPECT_EQ(matmul(at, ta, bt, tb, biasTensor, {rn::scratch(bytes)}, c, &info), SUCCESS);
    return rn::values_of<F32>(c);
}

TEST_P(MatMulProduct, AgainstPlainLoopsBitForBit)
{
    const ProductCase &c = GetParam();
    // The operands and the bias are drawn with different seeds, so swapping one for another would
    // not go unnoticed.
    std::vector<F32> a = rn::random_values(rn::product(c.a, 0, c.a.size()), 51);
    std::vector<F32> b = rn::random_values(rn::product(c.b, 0, c.b.size()), 52);
    std::vector<F32> bias = rn::random_values(c.biasLength, 53);
    std::vector<U32> shape;
    std::vector<F32> want = model_matmul(a, c.a, c.ta, b, c.b, c.tb, bias, &shape);
    std::vector<F32> got =
        run_matmul(desc_of(DT_F32, DF_NCHW, c.a), a, c.ta, desc_of(DT_F32, DF_NCHW, c.b), b, c.tb, bias);
    rn::expect_bits_equal(got, want);
}

// The bias lengths exercise different tilings. Most are one value per column, as with 9 for a 6 x
// 9 output; 6 values for the 6 x 1 output are one per row; and 20 values cover the 4 x 5 output
// exactly once.
const ProductCase kProducts[] = {
    {"MatrixMatrix", {4, 3}, {3, 5}, false, false, 0},
    {"BothTransposed", {3, 4}, {5, 3}, true, true, 0},
    {"TransposedA", {7, 6}, {7, 9}, true, false, 9},
    {"TransposedB", {6, 7}, {9, 7}, false, true, 9},
    {"OneRowIsAMatrixVectorProduct", {1, 8}, {8, 5}, false, false, 5},
    {"OneRowTransposedB", {1, 8}, {5, 8}, false, true, 0},
    {"OneColumnIsAMatrixVectorProduct", {6, 8}, {8, 1}, false, false, 6},
    {"OneColumnTransposedA", {8, 6}, {8, 1}, true, false, 0},
    {"VectorA", {8}, {8, 3}, false, false, 3},
    {"BatchesShareB", {2, 4, 3}, {3, 5}, false, false, 5},
    {"TwoBatchDims", {1, 2, 4, 3}, {6, 1, 3, 5}, false, false, 0},
    {"BroadcastFromOne", {4, 2, 3}, {1, 3, 5}, false, false, 0},
    {"BiasOverTheWholeMatrix", {4, 3}, {3, 5}, false, false, 20},
};

INSTANTIATE_TEST_SUITE_P(Table, MatMulProduct, ::testing::ValuesIn(kProducts),
    [](const ::testing::TestParamInfo<ProductCase> &c) { return std::string(c.param.label); });

TEST(MatMulProduct, TransposedOperandsGiveTheSameProduct)
{
    std::vector<F32> a = rn::random_values(12, 54);
    std::vector<F32> at(12);
    for (U32 r = 0; r < 4; r++) {
        for (U32 k = 0; k < 3; k++) {
            // Stores the 4 x 3 matrix as its 3 x 4 transpose: entry (2, 1) moves from a[7] to
            // at[6]. Reading at with the transpose flag must then give back a, down to the last
            // bit of the product.
            at[k * 4 + r] = a[r * 3 + k];
        }
    }
    std::vector<F32> b = rn::random_values(15, 55);
    std::vector<F32> plain =
        run_matmul(desc_of(DT_F32, DF_NCHW, {4, 3}), a, false, desc_of(DT_F32, DF_NCHW, {3, 5}), b, false, {});
    std::vector<F32> transposed =
        run_matmul(desc_of(DT_F32, DF_NCHW, {3, 4}), at, true, desc_of(DT_F32, DF_NCHW, {3, 5}), b, false, {});
    rn::expect_bits_equal(transposed, plain);
}

TEST(MatMulProduct, ScratchOfTheFloatFormIsTheLibrarys)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor a = rn::described(desc_of(DT_F32, DF_NCHW, {4, 3}));
    Tensor b = rn::described(desc_of(DT_F32, DF_NCHW, {3, 5}));
    Tensor c = rn::described(desc_of(DT_F32, DF_NCHW, {4, 5}));
    // The starting value 77 shows that the call really writes the 0 and does not merely leave the
    // variable alone.
    U32 bytes = 77;
    EXPECT_EQ(matmul_infer_forward_tmp_bytes(a, false, b, false, c, &bytes, &info), SUCCESS);
    EXPECT_EQ(bytes, 0u);
}

// ---- the int8 form ----

// The largest magnitude of a vector.
F32 magnitude(const std::vector<F32> &v)
{
    // An empty or all-zero vector gives 0, so callers that divide 127 by the result need at least
    // one nonzero value.
    F32 m = 0;
    for (F32 x : v) {
        m = std::max(m, std::fabs(x));
    }
    return m;
}

TEST(MatMulInt8, FloatOperandsQuantisedIntoAnInt8Output)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    std::vector<F32> a = rn::random_values(4 * 16, 56), b = rn::random_values(16 * 6, 57);
    std::vector<F32> bias = rn::random_values(6, 58, -0.5f, 0.5f);
    Tensor at = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {4, 16}), a);
    Tensor bt = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {16, 6}), b);
    Tensor biasTensor = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {6}), bias);
    Tensor c = rn::tensor_with(desc_of(DT_I8, DF_NCHW, {4, 6}), std::vector<INT8>{});
    c.set_scale(-1);  // measured from the products
    U32 bytes = 0;
    // Float operands with an int8 output have to be quantised first, and the codes go into the
    // scratch. Its size is therefore asserted before the scratch is built from it.
    ASSERT_EQ(matmul_infer_forward_tmp_bytes(at, false, bt, false, c, &bytes, &info), SUCCESS);
    ASSERT_EQ(matmul(at, false, bt, false, biasTensor, {rn::scratch(bytes)}, c, &info), SUCCESS);
    // The operands' scales are the quantiser's: 127 over the largest magnitude.
    EXPECT_FLOAT_EQ(at.get_scale(), 127.0f / magnitude(a));
    EXPECT_FLOAT_EQ(bt.get_scale(), 127.0f / magnitude(b));
    std::vector<U32> shape;
    std::vector<F32> want = model_matmul(a, {4, 16}, false, b, {16, 6}, false, bias, &shape);
    std::vector<INT8> codes = rn::values_of<INT8>(c);
    // The scale is read after the multiplication, because the call replaces the -1 set above with
    // the measured one.
    F32 scale = c.get_scale();
    // A zero scale would make both the tolerance and the decoded values meaningless, so this stops
    // the test before either division.
    ASSERT_GT(scale, 0);
    // Three roundings: both operands (about 16 products of 1/127 relative error) and the output code.
    F32 tolerance = 16 * 2 * 2.0f / 127 * 2 + 1.0f / scale;
    // The fixed part of the tolerance is 128 / 127, about 1.01, and one output step is added.
    // Dividing a code by the scale brings it back to the range of the float model.
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_NEAR(codes[i] / scale, want[i], tolerance) << i;
    }
}

TEST(MatMulInt8, Int8OperandDequantisedIntoAFloatOutputWithBias)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    const F32 sa = 20.0f;
    std::vector<INT8> codes = {10, -20, 30, 40, -50, 60, 70, -80, 5, 1, 0, -127};  // 3 x 4
    // The model works on floats, so the codes are decoded with the same scale the tensor will
    // carry: 10 becomes 0.5 and -127 becomes -6.35.
    std::vector<F32> a;
    for (INT8 q : codes) {
        a.push_back(q / sa);
    }
    std::vector<F32> b = rn::random_values(4 * 5, 59);
    std::vector<F32> bias = rn::random_values(5, 60);
    Tensor at = rn::tensor_with(desc_of(DT_I8, DF_NCHW, {3, 4}), codes);
    // An int8 operand brings its own scale and the product scale depends on it; left at zero, the
    // multiplication is refused, as the refusal test below shows.
    at.set_scale(sa);
    Tensor bt = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {4, 5}), b);
    Tensor biasTensor = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {5}), bias);
    Tensor c = rn::described(tensor0d());
    ASSERT_EQ(matmul_infer_output_size(&at, false, &bt, false, &c, &info), SUCCESS);
    // Keeps the inferred extents but forces a float output, which asks for the product to be
    // dequantised. The resize must come before the allocation so that the memory fits four-byte
    // values.
    TensorDesc cd = c.get_desc();
    cd.dt = DT_F32;
    c.resize(cd);
    c.alloc();
    U32 bytes = 0;
    ASSERT_EQ(matmul_infer_forward_tmp_bytes(at, false, bt, false, c, &bytes, &info), SUCCESS);
    ASSERT_EQ(matmul(at, false, bt, false, biasTensor, {rn::scratch(bytes)}, c, &info), SUCCESS);
    std::vector<U32> shape;
    std::vector<F32> want = model_matmul(a, {3, 4}, false, b, {4, 5}, false, bias, &shape);
    // B is rounded to 1/127 of its range; A (codes up to 127/20) is exact.
    rn::expect_near_all(rn::values_of<F32>(c), want, 0.25f);
    // B arrived as floats, and the multiplication records on the tensor the scale it was quantised
    // with.
    EXPECT_FLOAT_EQ(bt.get_scale(), 127.0f / magnitude(b));
}

// ---- refusals ----

TEST(MatMulDeathTest, OutputsAndBiasesThatDoNotFit)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor a = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {4, 3}), rn::random_values(12, 61));
    Tensor b = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {3, 5}), rn::random_values(15, 62));
    Tensor noBias = rn::described(tensor0d());
    // Four columns where the product of 4 x 3 and 3 x 5 has five.
    Tensor wrong = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {4, 4}), std::vector<F32>{});
    EXPECT_FATAL(matmul(a, false, b, false, noBias, {rn::scratch(0)}, wrong, &info),
        "MatMul: the output .* does not have the shape .* of the product");
    Tensor c = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {4, 5}), std::vector<F32>{});
    // 20 output values divided by 7 leave 6 over, so the bias cannot repeat a whole number of
    // times.
    Tensor seven = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {7}), rn::random_values(7, 63));
    EXPECT_FATAL(matmul(a, false, b, false, seven, {rn::scratch(0)}, c, &info),
        "MatMul: a bias of 7 values does not tile an output of 20");
    // Five values would tile the output, which leaves the half-precision type as the only
    // mismatch.
    Tensor halfBias = rn::tensor_with(desc_of(DT_F16, DF_NORMAL, {5}), rn::to_f16(rn::random_values(5, 64)));
    EXPECT_FATAL(matmul(a, false, b, false, halfBias, {rn::scratch(0)}, c, &info),
        "MatMul: a bias of type DT_F16 for an output of type DT_F32");
    // An int8 output makes the float A be quantised, and its 12 codes do not fit in 8 bytes of
    // scratch.
    Tensor codes = rn::tensor_with(desc_of(DT_I8, DF_NCHW, {4, 5}), std::vector<INT8>{});
    EXPECT_FATAL(matmul(a, false, b, false, noBias, {rn::scratch(8)}, codes, &info),
        "MatMul: the scratch cannot hold the quantised A");
    // No scale is set on this int8 operand. The scratch of 256 bytes is large enough that the
    // scale check, not the scratch check, is what fails.
    Tensor zeroScale = rn::tensor_with(desc_of(DT_I8, DF_NCHW, {4, 3}), std::vector<INT8>(12, 1));
    EXPECT_FATAL(matmul(zeroScale, false, b, false, noBias, {rn::scratch(256)}, c, &info),
        "MatMul: the operand scales give the product scale 0");
    // An unsigned output has the right shape, but combining it with a bias reaches a condition
    // that accepts DT_I8 only.
    Tensor u8 = rn::tensor_with(desc_of(DT_U8_Q, DF_NCHW, {4, 5}), std::vector<U8>{});
    Tensor bias5 = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {5}), rn::random_values(5, 65));
    EXPECT_FATAL(matmul(a, false, b, false, bias5, {rn::scratch(512)}, u8, &info),
        "failed: Expected true = \\(matrixCDesc.dt == DT_I8\\)");
    // This A has a descriptor with the right shape but no data behind it.
    EXPECT_FATAL(
        matmul(rn::described(desc_of(DT_F32, DF_NCHW, {4, 3})), false, b, false, noBias, {rn::scratch(0)}, c, &info),
        "Invalid return code: Expected SUCCESS, but got \\(Null Pointer\\) = NULL_POINTER");
}

}  // namespace
