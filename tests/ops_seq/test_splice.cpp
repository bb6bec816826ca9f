// The splice operator: shapes, gathered frames against a scalar model, the model's static index table and its
// rebuild for other frame counts, and the refusal of records that do not fit.
#include "op_harness.h"
#include "splice_cpu.hpp"

using namespace qiv_test;

namespace {

SpliceParamSpec splice_spec(std::vector<I32> context, I32 firstFrame = -1, I32 lastFrame = -1)
{
    SpliceParamSpec p;
    std::memset(&p, 0, sizeof(p));
    // The record has room for 8 offsets. A longer list is cut to that, while num_context still
    // gets the full count.
    for (size_t j = 0; j < context.size() && j < 8; j++) {
        p.context[j] = context[j];
    }
    p.num_context = static_cast<I32>(context.size());
    p.first_frame = firstFrame;
    p.last_frame = lastFrame;
    return p;
}

// Output frame o holds, for each offset in record order, input frame (o - lo + offset).
std::vector<F32> splice_model(const std::vector<F32> &x, U32 F, U32 T, const std::vector<I32> &context)
{
    I32 lo = *std::min_element(context.begin(), context.end());
    I32 hi = *std::max_element(context.begin(), context.end());
    std::vector<F32> y;
    // The centre runs over the frames whose whole window lies inside the input, which leaves T -
    // (hi - lo) output frames. For offsets -1 and 1 with T = 6 the centres are 1 to 4.
    for (I32 centre = -lo; centre + hi < static_cast<I32>(T); centre++) {
        for (I32 c : context) {
            for (U32 f = 0; f < F; f++) {
                y.push_back(x[(centre + c) * F + f]);
            }
        }
    }
    return y;
}

struct SpliceCase {
    const char *name;
    std::vector<I32> context;
    U32 F, T;
    // Stated by hand in each case, so the frame count is checked independently of the scalar
    // model.
    U32 expectFrames;
};

class SpliceRun : public ::testing::TestWithParam<SpliceCase> {};

TEST_P(SpliceRun, GathersTheContextFrames)
{
    const SpliceCase &c = GetParam();
    std::vector<F32> x = random_values(c.F * c.T, 3);
    Tensor input = make_tensor(tensor3df(DT_F32, DF_MTK, 1, c.T, c.F), x);
    // No weight record is attached, so the operator has to build its index table from the offsets.
    Driver driver(std::make_shared<SpliceCPU>(DT_F32, splice_spec(c.context)), {input});
    driver.prepare();
    TensorDesc out = driver.outputs[0].get_desc();
    ASSERT_EQ(out.nDims, 3u);
    // The gathered frames are joined along the innermost axis: 30 x 5 = 150 for window5.
    EXPECT_EQ(out.dims[0], c.F * c.context.size());
    EXPECT_EQ(out.dims[1], c.expectFrames);
    EXPECT_EQ(out.dims[2], 1u);
    driver.run();
    EXPECT_EQ(values_of<F32>(driver.outputs[0]), splice_model(x, c.F, c.T, c.context));
}

// skip_centre leaves the centre frame out of the result, and reordered checks that the record's
// order is kept: its first output frame is made of input frames 4, 0 and 2.
INSTANTIATE_TEST_SUITE_P(Splice, SpliceRun,
    ::testing::Values(SpliceCase{"window5", {-2, -1, 0, 1, 2}, 30, 10, 6}, SpliceCase{"identity", {0}, 4, 7, 7},
        SpliceCase{"skip_centre", {-1, 1}, 3, 6, 4}, SpliceCase{"reordered", {2, -2, 0}, 2, 9, 5}),
    [](const ::testing::TestParamInfo<SpliceCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(Splice, ModelTableAppliesToItsFrameCountAndIsRebuiltForOthers)
{
    // A 3-offset record whose model table (30 entries, for 10 frames) deliberately differs from the offsets:
    // output frame o gathers input frames (o, o, 9 - o).
    std::vector<U32> table;
    for (U32 o = 0; o < 10; o++) {
        table.insert(table.end(), {o, o, 9 - o});
    }
    auto record = std::make_unique<WeightRecord>(DT_U32, bytes_of(table), std::vector<U8>());
    // From these offsets 10 input frames would give 8 output frames. The model's table gives 10,
    // so the shape already shows which of the two is in use.
    auto op = std::make_shared<SpliceCPU>(DT_F32, splice_spec({-1, 0, 1}, 0, 9));
    record->attach(op.get());
    const U32 F = 2;
    std::vector<F32> x = random_values(F * 10, 5);
    Driver driver(op, {make_tensor(tensor3df(DT_F32, DF_MTK, 1, 10, F), x)});
    driver.prepare();
    record.reset();  // the table is a copy
    EXPECT_EQ(driver.outputs[0].get_desc().dims[1], 10u);
    driver.run();
    std::vector<F32> y = values_of<F32>(driver.outputs[0]);
    for (U32 r = 0; r < 30; r++) {
        for (U32 f = 0; f < F; f++) {
            ASSERT_EQ(y[r * F + f], x[table[r] * F + f]);
        }
    }

    // 12 frames: the table is built from the offsets.
    std::vector<F32> x12 = random_values(F * 12, 6);
    // The offsets also give 12 - 2 = 10 output frames, the same count as before, so only the
    // gathered values can reveal a table that was not rebuilt.
    driver.inputs[0] = make_tensor(tensor3df(DT_F32, DF_MTK, 1, 12, F), x12);
    // Exchanging the tensor is not enough, the shapes have to be inferred again before the run.
    driver.resize_inputs();
    driver.run();
    EXPECT_EQ(values_of<F32>(driver.outputs[0]), splice_model(x12, F, 12, {-1, 0, 1}));

    // Back to 10 frames: the model's table applies again.
    driver.inputs[0] = make_tensor(tensor3df(DT_F32, DF_MTK, 1, 10, F), x);
    // Works only if the rebuild for 12 frames left the model's own table intact.
    driver.resize_inputs();
    driver.run();
    EXPECT_EQ(values_of<F32>(driver.outputs[0]), y);
}

TEST(Splice, FrameCountChangedBehindTheShapesIsRefusedNotOverrun)
{
    // Prepared for 8 frames; then 10 frames are bound without inferring the shapes again: the table for 10 frames
    // would gather 8 output frames into an output of 6.
    const U32 F = 3;
    Driver driver(std::make_shared<SpliceCPU>(DT_F32, splice_spec({-1, 0, 1})),
        {make_tensor(tensor3df(DT_F32, DF_MTK, 1, 8, F), random_values(F * 8, 1))});
    driver.prepare();
    driver.inputs[0] = make_tensor(tensor3df(DT_F32, DF_MTK, 1, 10, F), random_values(F * 10, 2));
    // Binds the longer input but leaves the output shaped for 6 frames. The run would need 8 x 3 =
    // 24 indices where 6 x 3 = 18 are expected.
    driver.op->set_io_tensors(driver.inputs, driver.outputs);
    EXPECT_FATAL(driver.run(), "use dynamic input Splice.*this->outputFrameSize \\* this->p.num_context == id");
}

struct SpliceRefusal {
    const char *name;
    SpliceParamSpec p;
    U32 tableEntries;  // 0: no model table
    TensorDesc input;
    // Matched as a regular expression, which is why the asterisks in the case list are escaped.
    const char *message;
};

class SpliceRefuses : public ::testing::TestWithParam<SpliceRefusal> {};

TEST_P(SpliceRefuses, RecordsThatDoNotFit)
{
    const SpliceRefusal &c = GetParam();
    auto op = std::make_shared<SpliceCPU>(DT_F32, c.p);
    // The entries are all 0 because these cases depend on the number of entries and not on their
    // values.
    std::vector<U32> table(c.tableEntries, 0);
    WeightRecord record(DT_U32, bytes_of(table), {});
    record.attach(op.get());
    Tensor input = make_tensor(c.input);
    Driver driver(op, {input});
    EXPECT_FATAL(driver.prepare(), c.message);
}

// Raises the count alone while three offsets are stored, so the refusal has to come from the
// count.
SpliceParamSpec nine_offsets()
{
    SpliceParamSpec p = splice_spec({-1, 0, 1});
    p.num_context = 9;
    return p;
}

// 31 entries are one more than 10 frames of 3. The refusals here come from prepare, before any
// frame is gathered.
INSTANTIATE_TEST_SUITE_P(Splice, SpliceRefuses,
    ::testing::Values(
        SpliceRefusal{"two_dims", splice_spec({0}), 0, tensor2df(DT_F32, DF_NORMAL, 5, 4), "inputDesc.nDims == 3"},
        SpliceRefusal{"nine_offsets", nine_offsets(), 0, tensor3df(DT_F32, DF_MTK, 1, 10, 4),
            "9 context offsets, at most 8 are possible"},
        SpliceRefusal{"table_not_whole_frames", splice_spec({-1, 0, 1}, 0, 9), 31, tensor3df(DT_F32, DF_MTK, 1, 10, 4),
            "index table has 31 entries, not a multiple of the 3"},
        SpliceRefusal{"offsets_without_centre", splice_spec({1, 2}), 0, tensor3df(DT_F32, DF_MTK, 1, 10, 4),
            "this->outputFrameSize \\* this->p.num_context == id"}),
    [](const ::testing::TestParamInfo<SpliceRefusal> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(Splice, ModelTableIndexBeyondTheFramesIsRefused)
{
    // Six entries make two whole output frames of 3, so prepare accepts the table. The index
    // values are checked during the run, where 10 is one past the last frame, 9.
    std::vector<U32> table = {0, 1, 2, 3, 4, 10};  // frame 10 of 10
    WeightRecord record(DT_U32, bytes_of(table), {});
    auto op = std::make_shared<SpliceCPU>(DT_F32, splice_spec({0, 1, 2}, 0, 9));
    record.attach(op.get());
    Driver driver(op, {make_tensor(tensor3df(DT_F32, DF_MTK, 1, 10, 2), random_values(20, 1))});
    driver.prepare();
    EXPECT_FATAL(driver.run(), "wordIndex < nEntry");
}

}  // namespace
