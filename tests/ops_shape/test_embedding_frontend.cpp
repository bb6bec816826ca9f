// Embedding front-end: output shapes, the row gather and the int8 output path.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fatal_check.h"
#include "frontend_util.h"

namespace {

// Zeroes the whole record before setting the two counts, so fields a test does not mention, the
// transpose flag among them, read as 0 instead of whatever was on the stack.
EmbedParamSpec embed(U32 inputDim, U32 numOutput)
{
    EmbedParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.input_dim = inputDim;
    p.num_output = numOutput;
    return p;
}

struct EmbedShapeCase {
    std::vector<U32> index;  // innermost first
    DataType useDt;
    std::vector<U32> output;  // innermost first
    DataFormat df;
};

class EmbeddingShape : public ::testing::TestWithParam<EmbedShapeCase> {};

TEST_P(EmbeddingShape, OutputDescriptor)
{
    const EmbedShapeCase &c = GetParam();
    TensorDesc d = tensor0d();
    d.dt = DT_I32;
    d.nDims = static_cast<U32>(c.index.size());
    for (size_t i = 0; i < c.index.size(); i++) {
        d.dims[i] = c.index[i];
    }
    Tensor index;
    index.resize(d);
    Tensor output;
    ArchInfo info = arch_info(CPU_GENERAL);
    // The entry count of 100 leaves no trace in the shape. The row width of 40 becomes the new
    // innermost dim, in front of the index dims, so an index of {7, 3} gives {40, 7, 3}.
    ASSERT_EQ(embedding_infer_output_size(&index, embed(100, 40), c.useDt, &output, &info), SUCCESS);
    TensorDesc o = output.get_desc();
    // Stops the test on a wrong rank, since the loop below would otherwise compare dims the output
    // does not have.
    ASSERT_EQ(o.nDims, c.output.size());
    for (size_t i = 0; i < c.output.size(); i++) {
        EXPECT_EQ(o.dims[i], c.output[i]);
    }
    EXPECT_EQ(o.df, c.df);
    // The element type comes from the caller's choice, not from the index, which is DT_I32 in each
    // case.
    EXPECT_EQ(o.dt, c.useDt);
}

// A one-dim index gives DF_NORMAL and a two-dim index DF_MTK. An index of extent 0 is no error: it
// gives an output with 0 rows.
INSTANTIATE_TEST_SUITE_P(Indices, EmbeddingShape,
    ::testing::Values(EmbedShapeCase{{7}, DT_F32, {40, 7}, DF_NORMAL},
        EmbedShapeCase{{7, 3}, DT_F32, {40, 7, 3}, DF_MTK}, EmbedShapeCase{{1}, DT_I8, {40, 1}, DF_NORMAL},
        EmbedShapeCase{{0}, DT_F16, {40, 0}, DF_NORMAL}));

TEST(EmbeddingShapeRefusals, ZeroEntriesAndRanks)
{
    Tensor index;
    index.resize(tensor1d(DT_I32, 7));
    Tensor output;
    ArchInfo info = arch_info(CPU_GENERAL);
    EXPECT_FATAL(embedding_infer_output_size(&index, embed(10, 0), DT_F32, &output, &info),
        "Number of entries in table must be greater than 0. .*p.num_output != 0");
    Tensor index3;
    index3.resize(tensor3df(DT_I32, DF_MTK, 2, 3, 4));
    EXPECT_FATAL(
        embedding_infer_output_size(&index3, embed(10, 40), DT_F32, &output, &info), "tensorIs2d\\(inputDesc\\)");
    // Both faults are present here, an index of rank 3 and a row width of 0. The expected message
    // shows that the width is checked before the rank.
    EXPECT_FATAL(embedding_infer_output_size(&index3, embed(10, 0), DT_F32, &output, &info), "p.num_output != 0");
    EXPECT_FATAL(embedding_infer_output_size(nullptr, embed(10, 40), DT_F32, &output, &info), "Null Pointer");
}

TEST(EmbeddingFrontEnd, GathersRowsOfTheTable)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    // Five entries of four values, each value different, so a wrong row or a shifted column can
    // not pass by chance.
    std::vector<float> table(5 * 4);
    for (size_t i = 0; i < table.size(); i++) {
        table[i] = static_cast<float>(i) * 0.5f;
    }
    Tensor weight = tensor_with(tensor2df(DT_F32, DF_NORMAL, 5, 4), table);
    Tensor index = tensor_with(tensor2df(DT_I32, DF_NORMAL, 2, 3), std::vector<I32>{4, 0, 2, 2, 1, 3});
    Tensor output;
    ASSERT_EQ(embedding_infer_output_size(&index, embed(5, 4), DT_F32, &output, &info), SUCCESS);
    output.alloc();
    ASSERT_EQ(embedding(index, weight, embed(5, 4), Tensor(), output, &info), SUCCESS);
    std::vector<float> expected;
    for (int w : {4, 0, 2, 2, 1, 3}) {
        for (int k = 0; k < 4; k++) {
            // Row w starts at element w * 4: index 2 takes elements 8 to 11, the values 4.0 to
            // 5.5. It occurs twice in the index, so its row is copied twice.
            expected.push_back(table[w * 4 + k]);
        }
    }
    EXPECT_EQ(values_of<float>(output), expected);

    // A negative 32-bit index counts from the end (-1 the last entry); one below minus the entry count, or one past
    // the table, ends the process.
    Tensor last = tensor_with(tensor1d(DT_I32, 1), std::vector<I32>{-1});
    Tensor out1 = tensor_of(tensor2df(DT_F32, DF_NORMAL, 1, 4));
    ASSERT_EQ(embedding(last, weight, embed(5, 4), Tensor(), out1, &info), SUCCESS);
    // Index -1 becomes -1 + 5 = 4, whose row is elements 16 to 19.
    EXPECT_EQ(values_of<float>(out1), std::vector<float>(table.begin() + 16, table.begin() + 20));
    Tensor bad = tensor_with(tensor1d(DT_I32, 1), std::vector<I32>{-6});
    EXPECT_FATAL(embedding(bad, weight, embed(5, 4), Tensor(), out1, &info), "value >= -static_cast<I64>\\(nEntry\\)");
    Tensor beyond = tensor_with(tensor1d(DT_I32, 1), std::vector<I32>{5});
    EXPECT_FATAL(embedding(beyond, weight, embed(5, 4), Tensor(), out1, &info), "wordIndex < nEntry");
    // An output that cannot hold one row per index.
    Tensor small = tensor_of(tensor2df(DT_F32, DF_NORMAL, 5, 4));
    // Six indices need 6 * 4 floats, 96 bytes, while this output holds 5 * 4 floats, 80 bytes.
    EXPECT_FATAL(embedding(index, weight, embed(5, 4), Tensor(), small, &info), "outputTensor.bytes\\(\\)");
    ArchInfo gpu = arch_info(MALI);
    // An unsupported processor is reported as a status the caller can handle, unlike the bad
    // arguments above, which end the process.
    EXPECT_EQ(embedding(index, weight, embed(5, 4), Tensor(), output, &gpu), NOT_SUPPORTED);
}

TEST(EmbeddingFrontEnd, Int8OutputOfAFloatTableIsQuantised)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    std::vector<float> table = {0.5f, -1.0f, 0.25f, 2.0f, -0.75f, 1.5f};  // 3 entries of 2
    Tensor weight = tensor_with(tensor2df(DT_F32, DF_NORMAL, 3, 2), table);
    Tensor index = tensor_with(tensor1d(DT_U32, 2), std::vector<U32>{2, 0});
    Tensor output;
    ASSERT_EQ(embedding_infer_output_size(&index, embed(3, 2), DT_I8, &output, &info), SUCCESS);
    output.alloc();
    // The float rows are gathered here first and quantised from here into the output. Two rows of
    // two floats take 16 bytes.
    Tensor tmp = scratch(64);
    ASSERT_EQ(embedding(index, weight, embed(3, 2), tmp, output, &info), SUCCESS);
    std::vector<float> rows = {-0.75f, 1.5f, 0.5f, -1.0f};
    // The scale maps the largest magnitude among the gathered rows to 127. That is 1.5, not the
    // table's 2.0, because entry 1, which holds the 2.0, is not looked up.
    float scale = 127.0f / 1.5f;
    EXPECT_EQ(output.get_scale(), scale);
    std::vector<I8> q = values_of<I8>(output);
    for (size_t i = 0; i < rows.size(); i++) {
        // The nearest code is expected: 1.5 gives 127, 0.5 gives 42 and -1.0 gives -85.
        EXPECT_EQ(q[i], static_cast<I8>(std::lround(rows[i] * scale)));
    }
    // An int8 table with an int8 output copies the codes and quantises nothing.
    Tensor codes = tensor_with(tensor2df(DT_I8, DF_NORMAL, 3, 2), std::vector<I8>{1, 2, 3, 4, 5, 6});
    Tensor out8 = tensor_of(tensor2df(DT_I8, DF_NORMAL, 2, 2));
    // A marker value: finding 9 again after the lookup shows that the copy path leaves the
    // output's scale alone.
    out8.set_scale(9);
    ASSERT_EQ(embedding(index, codes, embed(3, 2), Tensor(), out8, &info), SUCCESS);
    EXPECT_EQ(values_of<I8>(out8), (std::vector<I8>{5, 6, 1, 2}));
    EXPECT_EQ(out8.get_scale(), 9.0f);
    // The scratch must hold the gathered float rows.
    EXPECT_FATAL(embedding(index, weight, embed(3, 2), scratch(8), output, &info), "tmpTensor.bytes\\(\\)");
}

}  // namespace
