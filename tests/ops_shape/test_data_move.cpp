// The concat, reshape and transpose operators: shapes and data against scalar models, the NHWC reshape form, the
// run-time shape mark and the scale cell.
#include "concat_cpu.hpp"
#include "op_harness.h"
#include "reshape_cpu.hpp"
#include "transpose_cpu.hpp"

using namespace qiv_test;

namespace {

// Runs the transpose, reshape and concat layers through a Driver and compares shapes and elements
// with index arithmetic written out in the tests. The spec helpers zero a parameter struct and
// fill it from a list, which must fit the array of the struct. Each test then prepares, checks the
// inferred shape where it matters, runs and reads the output. Besides the data, the tests follow
// two properties that travel with a tensor: the scale, which transpose and reshape hand on, and
// the memory mark, which concat passes from input to output.
TransposeParamSpec transpose_spec(std::vector<U32> trans)
{
    TransposeParamSpec p;
    std::memset(&p, 0, sizeof(p));
    for (size_t i = 0; i < trans.size(); i++) {
        p.trans[i] = trans[i];
    }
    p.num_trans = static_cast<U32>(trans.size());
    return p;
}

// The defaults describe a plain reshape of the whole shape. The tests of the NHWC form pass 8 as
// numAxes, which is the only thing that sets them apart.
ReshapeParamSpec reshape_spec(std::vector<I32> shape, I32 axis = 0, I32 numAxes = -1)
{
    ReshapeParamSpec p;
    std::memset(&p, 0, sizeof(p));
    for (size_t i = 0; i < shape.size(); i++) {
        p.shape[i] = shape[i];
    }
    p.num_shape = static_cast<I32>(shape.size());
    p.axis = axis;
    p.num_axes = numAxes;
    return p;
}

TEST(Transpose, CoefficientMajorFeaturesBecomeFrameMajor)
{
    // 1 x 40 coefficients x 25 frames (outermost first) to 1 x 25 x 40.
    const U32 C = 40, T = 25;
    std::vector<F32> x = random_values(C * T, 1);
    Tensor input = make_tensor(tensor3df(DT_F32, DF_MTK, 1, C, T), x);
    // Set before the driver takes the tensor, so that the check at the end can see the scale
    // arrive at the output.
    input.set_scale(0.5f);
    // The permutation counts from the outermost dimension: the batch stays first, and coefficients
    // and frames change places.
    Driver driver(std::make_shared<TransposeCPU>(DT_F32, transpose_spec({0, 2, 1})), {input});
    driver.prepare();
    TensorDesc out = driver.outputs[0].get_desc();
    // dims counts from the innermost dimension, so the coefficients, now varying fastest, are
    // dims[0].
    EXPECT_EQ(out.dims[0], C);
    EXPECT_EQ(out.dims[1], T);
    EXPECT_EQ(out.dims[2], 1u);
    driver.run();
    std::vector<F32> y = values_of<F32>(driver.outputs[0]);
    for (U32 t = 0; t < T; t++) {
        for (U32 c = 0; c < C; c++) {
            ASSERT_EQ(y[t * C + c], x[c * T + t]);
        }
    }
    EXPECT_EQ(driver.outputs[0].get_scale(), 0.5f);
    EXPECT_EQ(driver.op->op_type(), OT_Transpose);
}

TEST(Transpose, OversizedPermutationIsRefused)
{
    TransposeParamSpec p = transpose_spec({0, 1});
    // Only the count is out of range, the two stored entries are valid. prepare has to refuse it.
    p.num_trans = 9;
    Driver driver(std::make_shared<TransposeCPU>(DT_F32, p), {make_tensor(tensor2df(DT_F32, DF_NORMAL, 2, 3))});
    EXPECT_FATAL(driver.prepare(), "9 permutation entries, at most 8 are possible");
}

TEST(Reshape, KeepsTheElementOrder)
{
    std::vector<F32> x = random_values(2 * 3 * 4, 2);
    Tensor input = make_tensor(tensor3df(DT_F32, DF_MTK, 2, 3, 4), x);
    input.set_scale(3.0f);
    // The -1 is worked out from the element count: 24 elements in rows of 4 make 6 rows.
    Driver driver(std::make_shared<ReshapeCPU>(DT_F32, reshape_spec({-1, 4})), {input});
    driver.prepare();
    TensorDesc out = driver.outputs[0].get_desc();
    EXPECT_EQ(out.nDims, 2u);
    EXPECT_EQ(out.dims[0], 4u);
    EXPECT_EQ(out.dims[1], 6u);
    // Not the NHWC form: the scratch, though sized, is not touched.
    std::memset(ptr_of(driver.tmp), 0x5a, driver.tmp.bytes());
    driver.run();
    EXPECT_EQ(values_of<F32>(driver.outputs[0]), x);
    // Any byte written to the scratch would break the 0x5a pattern. The fill comes after prepare,
    // which sizes the scratch.
    EXPECT_EQ(values_of<U8>(driver.tmp), std::vector<U8>(driver.tmp.bytes(), 0x5a));
    EXPECT_EQ(driver.outputs[0].get_scale(), 3.0f);
}

// Element (n, c, h, w) of an NCHW tensor.
F32 at(const std::vector<F32> &x, U32 C, U32 H, U32 W, U32 n, U32 c, U32 h, U32 w)
{
    return x[((n * C + c) * H + h) * W + w];
}

TEST(Reshape, NhwcFormFlattensInNhwcOrder)
{
    const U32 N = 2, C = 3, H = 2, W = 4;
    std::vector<F32> x = random_values(N * C * H * W, 3);
    // The channel has to vary fastest in the flattened rows. With 2 x 4 planes, the first three
    // outputs are x[0], x[8] and x[16], one from each channel.
    Driver driver(std::make_shared<ReshapeCPU>(DT_F32, reshape_spec({0, -1}, 8)),
        {make_tensor(tensor4df(DT_F32, DF_NCHW, N, C, H, W), x)});
    driver.prepare();
    driver.run();
    std::vector<F32> y = values_of<F32>(driver.outputs[0]);
    std::vector<F32> expected;
    for (U32 n = 0; n < N; n++) {
        for (U32 h = 0; h < H; h++) {
            for (U32 w = 0; w < W; w++) {
                for (U32 c = 0; c < C; c++) {
                    expected.push_back(at(x, C, H, W, n, c, h, w));
                }
            }
        }
    }
    EXPECT_EQ(y, expected);
}

TEST(Reshape, NhwcFormBetweenFourDimensionalShapes)
{
    // n, c, h, w = 1, 2, 3, 4 reshaped to 1, 4, 3, 2 as NHWC reshaping does, delivered in NCHW.
    const U32 C = 2, H = 3, W = 4, C2 = 4, H2 = 3, W2 = 2;
    std::vector<F32> x = random_values(C * H * W, 4);
    Driver driver(std::make_shared<ReshapeCPU>(DT_F32, reshape_spec({1, 4, 3, 2}, 8)),
        {make_tensor(tensor4df(DT_F32, DF_NCHW, 1, C, H, W), x)});
    driver.prepare();
    driver.run();
    std::vector<F32> nhwc;  // the input in NHWC order
    for (U32 h = 0; h < H; h++) {
        for (U32 w = 0; w < W; w++) {
            for (U32 c = 0; c < C; c++) {
                nhwc.push_back(at(x, C, H, W, 0, c, h, w));
            }
        }
    }
    std::vector<F32> y = values_of<F32>(driver.outputs[0]);
    // The sizes must agree before the loops below index both vectors.
    ASSERT_EQ(y.size(), nhwc.size());
    for (U32 c = 0; c < C2; c++) {
        for (U32 h = 0; h < H2; h++) {
            for (U32 w = 0; w < W2; w++) {
                // The NHWC sequence is cut anew into 3 x 2 positions of 4 channels and then read
                // back as NCHW. For c = 1, h = 0, w = 0, y[6] must be nhwc[1], which is x[12], the
                // first element of the second input channel.
                ASSERT_EQ(y[(c * H2 + h) * W2 + w], nhwc[(h * W2 + w) * C2 + c]);
            }
        }
    }
}

TEST(Concat, JoinsAlongTheAxisAndPassesTheMark)
{
    ConcatParamSpec p;
    std::memset(&p, 0, sizeof(p));
    // Axis 1 is the inner dimension of these matrices, so rows of 3 and 2 values join to rows of
    // 5, and the expected data alternates between a and b row by row.
    p.axis = 1;
    std::vector<F32> a = random_values(2 * 3, 5), b = random_values(2 * 2, 6);
    Tensor ta = make_tensor(tensor2df(DT_F32, DF_NORMAL, 2, 3), a);
    Tensor tb = make_tensor(tensor2df(DT_F32, DF_NORMAL, 2, 2), b);
    Driver driver(std::make_shared<ConcatCPU>(p), {ta, tb});
    driver.prepare();
    EXPECT_FALSE(driver.outputs[0].get_memory()->marked());
    driver.run();
    std::vector<F32> y = values_of<F32>(driver.outputs[0]);
    std::vector<F32> expected;
    for (U32 r = 0; r < 2; r++) {
        expected.insert(expected.end(), a.begin() + r * 3, a.begin() + r * 3 + 3);
        expected.insert(expected.end(), b.begin() + r * 2, b.begin() + r * 2 + 2);
    }
    EXPECT_EQ(y, expected);
    EXPECT_EQ(driver.op->op_type(), OT_Concat);

    // A marked input marks the output, whose shape is then inferred again at run time.
    Tensor tc = make_tensor(tensor2df(DT_F32, DF_NORMAL, 2, 3), a);
    // The mark must be on the input before prepare, since that is when the output takes it over.
    tc.get_memory()->mark();
    Driver marked(std::make_shared<ConcatCPU>(p), {tc, tb});
    marked.prepare();
    EXPECT_TRUE(marked.outputs[0].get_memory()->marked());
    // The input shrinks at run time (within its buffer); the output follows.
    tc.resize(tensor2df(DT_F32, DF_NORMAL, 2, 1));
    // No second prepare happens: the resize of tc reaches the driver's input, and run alone must
    // bring the output width from 3 + 2 = 5 down to 1 + 2 = 3.
    marked.run();
    EXPECT_EQ(marked.outputs[0].get_desc().dims[0], 3u);
}

}  // namespace
