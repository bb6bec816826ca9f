// The embedding operator: output shapes, lookups from the stored table, from a table input, from a transposed
// table and from an INT8 table through its dequantisation table, and the refusals.
#include "embedding_cpu.hpp"
#include "op_harness.h"

using namespace qiv_test;

namespace {

EmbedParamSpec embed_spec(U32 entries, U32 width, bool transpose = false)
{
    EmbedParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.input_dim = entries;
    p.num_output = width;
    p.transpose = transpose ? 1 : 0;
    return p;
}

// Keeps an operator together with the model record that feeds it. The record sits behind a
// pointer, so its address does not change when a Table is returned, and a test can free it early
// while the operator lives on.
struct Table {
    std::unique_ptr<WeightRecord> record;
    std::shared_ptr<EmbeddingCPU> op;
};

// Builds the record without bias bytes and attaches it at once. A test that sets a weight scale
// afterwards has to attach the record again, as the INT8 tests do.
Table stored(EmbedParamSpec p, DataType dt, std::vector<U8> bytes)
{
    Table t;
    t.record = std::make_unique<WeightRecord>(dt, std::move(bytes), std::vector<U8>());
    t.op = std::make_shared<EmbeddingCPU>(DT_F32, p);
    t.record->attach(t.op.get());
    return t;
}

struct ShapeCase {
    const char *name;
    TensorDesc index;
    DataFormat df;
    std::vector<U32> dims;
};

class EmbeddingShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(EmbeddingShape, RowsOfTheTable)
{
    const ShapeCase &c = GetParam();
    const U32 entries = 20, width = 16;
    std::vector<F32> table = random_values(entries * width, 1);
    std::vector<U32> index(tensorNumElements(c.index));
    for (size_t i = 0; i < index.size(); i++) {
        // 7 and 20 share no factor, so the indices run 3, 10, 17, 4, 11 and so on without a
        // repeat, out of order and inside the table.
        index[i] = static_cast<U32>((i * 7 + 3) % entries);
    }
    Table t = stored(embed_spec(entries, width), DT_F32, bytes_of(table));
    Driver driver(t.op, {make_tensor(c.index, index)});
    driver.prepare();
    TensorDesc out = driver.outputs[0].get_desc();
    EXPECT_EQ(out.df, c.df);
    ASSERT_EQ(out.nDims, c.dims.size());
    for (size_t i = 0; i < c.dims.size(); i++) {
        EXPECT_EQ(out.dims[i], c.dims[i]);
    }
    t.record.reset();  // the table is a copy
    driver.run();
    std::vector<F32> y = values_of<F32>(driver.outputs[0]);
    for (size_t r = 0; r < index.size(); r++) {
        for (U32 k = 0; k < width; k++) {
            // The index is walked as a flat list whatever its rank, so one formula serves both
            // cases. For r = 1 the index is 10, and y[16] to y[31] must equal table[160] to
            // table[175].
            ASSERT_EQ(y[r * width + k], table[index[r] * width + k]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Embedding, EmbeddingShape,
    ::testing::Values(ShapeCase{"one_dim", tensor1df(DT_U32, DF_NORMAL, 7), DF_NORMAL, {16, 7}},
        ShapeCase{"two_dims", tensor2df(DT_U32, DF_NORMAL, 2, 5), DF_MTK, {16, 5, 2}}),
    [](const ::testing::TestParamInfo<ShapeCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(Embedding, TableFromTheSecondInputAndItsType)
{
    const U32 entries = 6, width = 3;
    std::vector<F32> table = random_values(entries * width, 2);
    // The operator is built for DT_F16 while the table input is DT_F32. The check after prepare()
    // shows that the output takes the type of the table.
    auto op = std::make_shared<EmbeddingCPU>(DT_F16, embed_spec(entries, width));
    Driver driver(op,
        {make_tensor(tensor1df(DT_U32, DF_NORMAL, 2), std::vector<U32>{5, 0}),
            make_tensor(tensor2df(DT_F32, DF_NORMAL, entries, width), table)});
    driver.prepare();
    EXPECT_EQ(driver.outputs[0].get_desc().dt, DT_F32);
    driver.run();
    // Entry 5 is the last of six, elements 15 to 17, so the first expected row runs to the end of
    // the table. Entry 0 follows it.
    std::vector<F32> expected(table.begin() + 15, table.end());
    expected.insert(expected.end(), table.begin(), table.begin() + 3);
    EXPECT_EQ(values_of<F32>(driver.outputs[0]), expected);
}

TEST(Embedding, TransposedTableHasItsEntriesInColumns)
{
    // 3 rows of 4 values: entry 2 is elements 2, 6 and 10.
    std::vector<F32> table = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    Table t = stored(embed_spec(4, 3, true), DT_F32, bytes_of(table));
    Driver driver(t.op, {make_tensor(tensor1df(DT_U32, DF_NORMAL, 1), std::vector<U32>{2})});
    driver.prepare();
    driver.run();
    EXPECT_EQ(values_of<F32>(driver.outputs[0]), (std::vector<F32>{2, 6, 10}));
}

TEST(Embedding, Int8TableIsExpandedWithTheWeightScale)
{
    std::vector<I8> codes = {-127, -1, 0, 1, 64, 127};  // 3 entries of 2
    Table t = stored(embed_spec(3, 2), DT_I8, bytes_of(codes));
    t.record->set_scale({4.0f});
    t.record->attach(t.op.get());
    Driver driver(t.op, {make_tensor(tensor1df(DT_U32, DF_NORMAL, 3), std::vector<U32>{2, 0, 1})});
    driver.prepare();
    // 1020 bytes are 255 floats, one for each code from -127 to 127.
    EXPECT_EQ(t.op->get_table().size, 1020u);
    driver.run();
    // A code is divided by the weight scale of 4: entry 2 holds 64 and 127, which become 16 and
    // 31.75, and entry 0 holds -127 and -1, which become -31.75 and -0.25.
    EXPECT_EQ(values_of<F32>(driver.outputs[0]), (std::vector<F32>{16, 31.75f, -31.75f, -0.25f, 0, 0.25f}));
}

TEST(Embedding, QuantisedOutputAsksForFloatRoomUnlessTheTableIsInt8)
{
    std::vector<F32> minusOne = {-1.0f};
    // The list keeps the address of the vector's element, not its value, so minusOne has to
    // outlive the uses of the list.
    QuantSpec list = {1, {minusOne.data()}};
    for (DataType tableType : {DT_F32, DT_I8}) {
        // Zero bytes of the right length are enough, because this test stops before a run and
        // looks only at the output type and the scratch size.
        Table t = stored(embed_spec(4, 3), tableType, std::vector<U8>(12 * bytesOf(tableType)));
        Driver driver(t.op, {make_tensor(tensor1df(DT_U32, DF_NORMAL, 5))});
        t.op->set_feature_scale(1, &list);  // building: after the driver's own building steps
        driver.infer();
        EXPECT_EQ(driver.outputs[0].get_desc().dt, DT_I8);
        CHECK_STATUS(t.op->init_weight_bias_from_model(nullptr));
        // With a float table, the five gathered rows of three floats need 60 bytes before they can
        // be quantised. INT8 codes go to an INT8 output directly and need no scratch.
        EXPECT_EQ(t.op->infer_tmp_bytes(), tableType == DT_I8 ? 0u : 5u * 3u * 4u);
    }
}

TEST(Embedding, Int8TableWithoutAScaleIsRefused)
{
    // The record is attached but no scale is ever set, so the codes can not be turned into floats.
    // The refusal comes in prepare(), before a lookup.
    Table t = stored(embed_spec(3, 2), DT_I8, std::vector<U8>(6));
    Driver driver(t.op, {make_tensor(tensor1df(DT_U32, DF_NORMAL, 1), std::vector<U32>{0})});
    EXPECT_FATAL(driver.prepare(), "an INT8 table without a weight scale");
}

TEST(Embedding, NoTableIsRefused)
{
    auto op = std::make_shared<EmbeddingCPU>(DT_F32, embed_spec(3, 2));
    Driver driver(op, {make_tensor(tensor1df(DT_U32, DF_NORMAL, 1), std::vector<U32>{0})});
    EXPECT_FATAL(driver.prepare(), "has neither a stored table nor a table input");
}

TEST(Embedding, ShortStoredTableIsRefused)
{
    // Eleven floats are 44 bytes, one value short of the 4 * 3 * 4 = 48 that the spec asks for.
    Table t = stored(embed_spec(4, 3), DT_F32, bytes_of(std::vector<F32>(11, 0.0f)));
    Driver driver(t.op, {make_tensor(tensor1df(DT_U32, DF_NORMAL, 1), std::vector<U32>{0})});
    EXPECT_FATAL(driver.prepare(), "needs 48 table bytes, but the model holds 44");
}

TEST(Embedding, IndexBeyondTheTableEndsTheRun)
{
    Table t = stored(embed_spec(4, 3), DT_F32, bytes_of(std::vector<F32>(12, 1.0f)));
    // Index 1 is valid and index 4 is the first one past the table. prepare() succeeds since the
    // shapes fit; index values are looked at only in the run.
    Driver driver(t.op, {make_tensor(tensor1df(DT_U32, DF_NORMAL, 2), std::vector<U32>{1, 4})});
    driver.prepare();
    EXPECT_FATAL(driver.run(), "wordIndex < nEntry");
}

TEST(Embedding, CloneBorrowsTheDequantisationTable)
{
    Table t = stored(embed_spec(3, 2), DT_I8, std::vector<U8>(6, 1));
    t.record->set_scale({2.0f});
    t.record->attach(t.op.get());
    Driver driver(t.op, {make_tensor(tensor1df(DT_U32, DF_NORMAL, 1), std::vector<U32>{0})});
    driver.prepare();
    {
        // The clone dies at the end of this block, before the original runs. If it freed the table
        // it shares, the run below would read released memory.
        auto copy = std::static_pointer_cast<EmbeddingCPU>(t.op->clone());
        EXPECT_EQ(copy->get_table().ptr, t.op->get_table().ptr);
        EXPECT_TRUE(copy->get_table().borrowed);
    }
    driver.run();
    // The stored codes are all 1 and the scale is 2, so each value is 1 / 2.
    EXPECT_EQ(values_of<F32>(driver.outputs[0]), (std::vector<F32>{0.5f, 0.5f}));
}

}  // namespace
