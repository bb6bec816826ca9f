// The operator classes of the element-wise family: what the factory creates, the element-wise operator's two
// roads, the scale operator's axis and data input, the weight descriptors of PReLU and check, the power operator
// on int8 codes, and the shape operator.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cpu/factory_cpu.hpp"
#include "eltwise_ops_test_util.h"

namespace {

using namespace eltwise_test;

// A weight record over bytes the test keeps.
struct Weights {
    // spec points into these two vectors, so a record must outlive the Driver that uses it, and a
    // copy's spec would still point at the original's buffers.
    std::vector<U8> weight, vec;
    WeightSpec spec;
    Weights(DataType dt, std::vector<U8> w, std::vector<U8> v = {}) : weight(std::move(w)), vec(std::move(v))
    {
        // Clears the fields not set below, so no stray values reach the operator.
        std::memset(&spec, 0, sizeof(spec));
        spec.mdt = dt;
        spec.weight_bytes = static_cast<U32>(weight.size());
        // An empty part is described by a null pointer together with a byte count of 0.
        spec.weight = weight.empty() ? nullptr : weight.data();
        spec.vec_bytes = static_cast<U32>(vec.size());
        spec.vec = vec.empty() ? nullptr : vec.data();
    }
};

// Copies the values' raw bytes in host order, the form in which a weight record holds them.
template <typename T>
std::vector<U8> bytes_of(const std::vector<T> &v)
{
    std::vector<U8> b(v.size() * sizeof(T));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// Drives one operator as the graph does: shapes, tensors, weights, scratch, storage, run.
struct Driver {
    std::shared_ptr<Operator> op;
    std::vector<Tensor> inputs;
    Tensor output{CPUMem};
    Tensor tmp{CPUMem};

    // Does the whole preparation, leaving just run() to the test. A death test can therefore tell
    // the two apart: a refusal during preparation is expected around the constructor, a refusal at
    // execution around run().
    Driver(std::shared_ptr<Operator> o, std::vector<Tensor> in, const Weights *w = nullptr)
        : op(std::move(o)), inputs(std::move(in))
    {
        op->set_name("layer");
        op->set_arch(CPU_GENERAL);
        // Null for operators without weights, which then skip the weight steps. Passing a record
        // requires a weight operator.
        WeightOperator *weightOp = dynamic_cast<WeightOperator *>(op.get());
        if (w != nullptr) {
            weightOp->set_weight_spec(w->spec);
            // The bias flag follows the record: it is set when vec has bytes.
            if (w->spec.vec_bytes != 0) {
                weightOp->set_has_bias(true);
            }
        }
        std::vector<Tensor *> pointers;
        for (Tensor &t : inputs) {
            pointers.push_back(&t);
        }
        CHECK_STATUS(op->infer_output_tensors_size(pointers, {&output}));
        // The operator gets the inferred shapes before its weights are bound, because a weight's
        // descriptor can depend on the input's shape, as the axis search of the scale operator
        // shows.
        op->set_io_tensors(inputs, {output});
        if (weightOp != nullptr) {
            CHECK_STATUS(weightOp->init_weight_bias_from_model(nullptr));
        }
        // Scratch is sized after shapes and weights are in place and handed over as plain bytes.
        tmp.resize(tensor1d(DT_U8, op->infer_tmp_bytes()));
        tmp.alloc();
        op->set_temp(tmp);
        output.alloc();
        // The tensors are passed a second time because the output had no memory at the first call.
        op->set_io_tensors(inputs, {output});
    }

    void run()
    {
        op->run();
    }
};

FactoryCPU factory;

TEST(EltwiseOperators, TheFactoryCreatesEveryKind)
{
    const OperatorType kinds[] = {OT_Repeat, OT_Jump, OT_Copy, OT_Check, OT_PreAllocatedMemory, OT_Shape, OT_Eltwise,
        OT_Clip, OT_PRelu, OT_Cast, OT_Equal, OT_Where, OT_Select, OT_Scale, OT_Power};
    for (OperatorType kind : kinds) {
        OperatorSpec spec;
        // A zeroed spec means each kind must be constructible from all-zero parameters. Name and
        // type are then filled in, and the name matches the entry in the position map.
        std::memset(&spec, 0, sizeof(spec));
        std::strcpy(spec.name, "op");
        spec.type = kind;
        std::set<std::string> weightOutputs;
        std::shared_ptr<Operator> op =
            factory.create_operator(spec, DT_F32, {{"op", 0}}, nullptr, {"op"}, {"out"}, &weightOutputs);
        ASSERT_NE(op, nullptr) << OperatorTypeName[kind];
        EXPECT_EQ(op->op_type(), kind);
        // Cloning must keep the kind; the copy's parameters are not compared here.
        std::shared_ptr<Operator> copy = op->clone();
        EXPECT_EQ(copy->op_type(), kind);
    }
}

TEST(EltwiseOperators, FactoryHandsTheRecordsOn)
{
    RepeatParamSpec p = {3, -1};
    // Of the last two arguments, 2 comes back as the jump index and 7 is the operator's own
    // position, so the next index is 7 + 1 = 8.
    std::shared_ptr<Operator> op = factory.create_repeat(DT_F16, p, 2, 7);
    Repeat *repeat = dynamic_cast<Repeat *>(op.get());
    ASSERT_NE(repeat, nullptr);
    EXPECT_EQ(repeat->get_jump_index(), 2);
    EXPECT_EQ(repeat->get_next_index(), 8);
    EXPECT_EQ(repeat->get_param().loops, 3);
    EXPECT_EQ(op->get_dt(), DT_F16);
    std::shared_ptr<Operator> jumpOp = factory.create_jump(DT_F32, 1, 4);
    Jump *jump = dynamic_cast<Jump *>(jumpOp.get());
    ASSERT_NE(jump, nullptr);
    // The position is 4 here, so without a jump taken the next operator is 5.
    EXPECT_EQ(jump->get_next_index(), 5);
}

// One call of find_channel_vector. vectorIndex is compared just for cases that take the vector
// road, so its 0 elsewhere carries no meaning.
struct RoadCase {
    const char *label;
    U32 mode;
    std::vector<std::vector<U32>> shapes;
    bool vectorRoad;
    U32 vectorIndex;
};

class EltwiseRoad : public ::testing::TestWithParam<RoadCase> {};

TEST_P(EltwiseRoad, ChannelVectorTest)
{
    const RoadCase &c = GetParam();
    EltwiseParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.mode = c.mode;
    EltwiseCPU op(DT_F32, p);
    std::vector<TensorDesc> descs;
    for (const std::vector<U32> &s : c.shapes) {
        descs.push_back(desc_of(DT_F32, DF_NCHW, s));
    }
    // 99 is no valid input index, so a found vector whose index was not stored fails the check.
    U32 index = 99;
    EXPECT_EQ(op.find_channel_vector(descs, &index), c.vectorRoad);
    if (c.vectorRoad) {
        EXPECT_EQ(index, c.vectorIndex);
    }
}

// The vector road needs a sum or product of exactly two inputs, one of which is a plain channel
// vector. Each refused case breaks one condition: the maximum, equal element counts, an outermost
// size of 2, a third input, or 4 channels against 8.
INSTANTIATE_TEST_SUITE_P(Table, EltwiseRoad,
    ::testing::Values(RoadCase{"SumWithChannelVector", ELTWISE_SUM, {{1, 64, 10, 10}, {1, 64, 1, 1}}, true, 1},
        RoadCase{"VectorFirst", ELTWISE_PROD, {{1, 64}, {2, 64, 3}}, true, 0},
        RoadCase{"MaximumTakesTheElementwiseRoad", ELTWISE_MAX, {{1, 64, 10, 10}, {1, 64, 1, 1}}, false, 0},
        RoadCase{"EqualCounts", ELTWISE_PROD, {{1, 64}, {1, 64}}, false, 0},
        RoadCase{"OutermostNotOne", ELTWISE_SUM, {{2, 64, 10, 10}, {2, 64, 1, 1}}, false, 0},
        RoadCase{"ThreeInputs", ELTWISE_SUM, {{1, 4, 2}, {1, 4, 1}, {1, 4, 2}}, false, 0},
        RoadCase{"OtherChannelCount", ELTWISE_SUM, {{1, 8, 4}, {1, 4, 1}}, false, 0}),
    [](const ::testing::TestParamInfo<RoadCase> &c) { return std::string(c.param.label); });

TEST(EltwiseOperators, VectorRoadAppliesTheActivationAfterTheScale)
{
    EltwiseParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.mode = ELTWISE_PROD;
    p.fused_activation = AM_Relu;
    // The factor -1 makes the order visible: x = -2 scales to 2 and passes the ReLU, while a ReLU
    // applied first would give 0.
    std::vector<F32> x = random_values(2 * 3 * 4, 5), v = {0.5f, -1.0f, 2.0f};
    Driver d(factory.create_eltwise(DT_F32, p),
        {tensor_with(desc_of(DT_F32, DF_NCHW, {1, 3, 2, 4}), x),
            tensor_with(desc_of(DT_F32, DF_NCHW, {1, 3, 1, 1}), v)});
    d.run();
    std::vector<F32> got = values_of<F32>(d.output);
    for (size_t e = 0; e < x.size(); e++) {
        // Each of the three channels holds 2 * 4 = 8 values, so element 17 takes factor 2.
        F32 expected = v[e / 8] * x[e];
        EXPECT_EQ(got[e], expected < 0 ? 0.0f : expected) << e;
    }
}

TEST(EltwiseOperators, AnInt8ResultTakesTheOperatorsType)
{
    EltwiseParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.mode = ELTWISE_SUM;
    std::shared_ptr<Operator> op = factory.create_eltwise(DT_F32, p);
    Tensor a(CPUMem), b(CPUMem), out(CPUMem);
    // The first input is int8 and the operator was created for F32. The result follows the
    // operator, so no int8 output appears.
    a.resize(desc_of(DT_I8, DF_NCHW, {2, 3}));
    b.resize(desc_of(DT_F32, DF_NCHW, {2, 3}));
    ASSERT_EQ(op->infer_output_tensors_size({&a, &b}, {&out}), SUCCESS);
    EXPECT_EQ(out.get_desc().dt, DT_F32);
}

TEST(EltwiseOperatorsDeathTest, OneInputEndsAtTheRun)
{
    EltwiseParamSpec p;
    std::memset(&p, 0, sizeof(p));
    // One input gets through shape inference, which repeats its descriptor; the refusal comes when
    // the operator runs.
    Driver d(factory.create_eltwise(DT_F32, p), {tensor_with(desc_of(DT_F32, DF_NCHW, {2}), std::vector<F32>{1, 2})});
    EXPECT_EQ(d.output.get_desc(), desc_of(DT_F32, DF_NCHW, {2}));
    EXPECT_FATAL(d.run(), "Not Match");
}

TEST(ScaleOperator, WeightsPerChannelAndTheAxisFound)
{
    std::vector<F32> w = random_values(8, 1), b = random_values(8, 2), x = random_values(128, 3);
    Weights record(DT_F32, bytes_of(w), bytes_of(b));
    // Eight factors fit just axis 1 of (1, 8, 4, 4). Asking for axis 3, which has size 4, must
    // therefore also end at axis 1.
    for (I32 axis : {1, 3}) {
        Driver d(factory.create_scale(DT_F32, ScaleParamSpec{axis, 0}, 0),
            {tensor_with(desc_of(DT_F32, DF_NCHW, {1, 8, 4, 4}), x)}, &record);
        EXPECT_EQ(dynamic_cast<Scale *>(d.op.get())->get_param().axis, 1);
        d.run();
        std::vector<F32> got = values_of<F32>(d.output);
        // 128 values in 8 channels leave 16 per channel, hence e / 16 for both factor and offset.
        for (size_t e = 0; e < x.size(); e++) {
            F32 expected = w[e / 16] * x[e];
            EXPECT_EQ(got[e], expected + b[e / 16]) << e;
        }
    }
}

TEST(ScaleOperator, SecondInputAsFactorsEitherOrder)
{
    std::vector<F32> v = random_values(8, 4), x = random_values(128, 5);
    Tensor vt = tensor_with(desc_of(DT_F32, DF_NCHW, {1, 8, 1, 1}), v);
    Tensor xt = tensor_with(desc_of(DT_F32, DF_NCHW, {1, 8, 4, 4}), x);
    // The factors come first here, so the operator has to recognise the larger tensor, input 1, as
    // the data.
    Driver d(factory.create_scale(DT_F32, ScaleParamSpec{1, 0}, 0), {vt, xt});
    EXPECT_EQ(dynamic_cast<Scale *>(d.op.get())->get_data_id(), 1u);
    d.run();
    std::vector<F32> got = values_of<F32>(d.output);
    for (size_t e = 0; e < x.size(); e++) {
        EXPECT_EQ(got[e], v[e / 16] * x[e]) << e;
    }
    // Shapes change between preparations: the data input is decided again.
    Tensor out(CPUMem);
    // The same operator sees the inputs in swapped order, so the index stored by the first
    // preparation must not persist.
    ASSERT_EQ(d.op->infer_output_tensors_size({&xt, &vt}, {&out}), SUCCESS);
    EXPECT_EQ(dynamic_cast<Scale *>(d.op.get())->get_data_id(), 0u);
}

TEST(ScaleOperatorDeathTest, RecordsThatDoNotDescribeOneAxis)
{
    Tensor x = tensor_with(desc_of(DT_F32, DF_NCHW, {1, 8, 4, 4}), random_values(128, 6));
    // With neither a record nor a second input there is nothing to scale by, and the preparation
    // ends.
    EXPECT_FATAL(Driver(factory.create_scale(DT_F32, ScaleParamSpec{1, 0}, 0), {x}), "Not Match");
    // Four factors match both axis 0 and axis 2 of (4, 8, 4, 2), while the requested axis 1 has 8,
    // so the choice is ambiguous.
    Weights twoAxes(DT_F32, bytes_of(random_values(4, 7)));
    EXPECT_FATAL(Driver(factory.create_scale(DT_F32, ScaleParamSpec{1, 0}, 0),
                     {tensor_with(desc_of(DT_F32, DF_NCHW, {4, 8, 4, 2}), random_values(256, 8))}, &twoAxes),
        "more than one dim does");
    // 16 bytes are 8 halves, the right count for the 8 channels, so the type is the one thing that
    // differs.
    Weights halves(DT_F16, std::vector<U8>(16));
    EXPECT_FATAL(Driver(factory.create_scale(DT_F32, ScaleParamSpec{1, 0}, 0), {x}, &halves),
        "values of type DT_F16 for data of type DT_F32");
}

TEST(PowerOperator, Int8CodesKeepTheirBytesAndMoveTheScale)
{
    std::vector<I8> codes = {-5, 0, 7, 127};
    Tensor q = tensor_with(desc_of(DT_I8, DF_NCHW, {4}), codes);
    // A code stands for code / scale. Doubling the values can therefore keep the bytes and halve
    // the scale from 8 to 4: code 7 goes from 0.875 to 1.75.
    q.set_scale(8.0f);
    Driver d(factory.create_power(DT_F32_8Q, PowerParamSpec{2.0f, 0.0f, 3.0f}), {q});
    d.run();
    EXPECT_EQ(values_of<I8>(d.output), codes);
    EXPECT_EQ(d.output.get_scale(), 4.0f);
}

TEST(PowerOperatorDeathTest, Int8NeedsNoShiftAndAScale)
{
    Tensor q = tensor_with(desc_of(DT_I8, DF_NCHW, {2}), std::vector<I8>{1, 2});
    // A shift of 1 cannot be expressed by changing the scale, so it is refused when the operator
    // runs.
    Driver shifted(factory.create_power(DT_F32_8Q, PowerParamSpec{2.0f, 1.0f, 1.0f}), {q});
    EXPECT_FATAL(shifted.run(), "0 == this->p.shift");
    // A factor of 0 would have to divide the tensor's scale by zero.
    Driver zero(factory.create_power(DT_F32_8Q, PowerParamSpec{0.0f, 0.0f, 1.0f}), {q});
    EXPECT_FATAL(zero.run(), "0 != this->p.scale");
}

TEST(PReLUOperator, SlopeCountFromTheRecord)
{
    // One value in the record means a slope shared by all 64 channels; 64 values mean one per
    // channel. The flag is derived from the record, since create_prelu is given just the type.
    Weights one(DT_F32, bytes_of(std::vector<F32>{0.5f}));
    Tensor x = tensor_with(desc_of(DT_F32, DF_NCHW, {1, 64, 1, 2}), random_values(128, 9));
    Driver shared(factory.create_prelu(DT_F32), {x}, &one);
    EXPECT_EQ(dynamic_cast<PReLU *>(shared.op.get())->get_param().shared_slope, 1);
    Weights many(DT_F32, bytes_of(random_values(64, 10)));
    Driver perChannel(factory.create_prelu(DT_F32), {x}, &many);
    EXPECT_EQ(dynamic_cast<PReLU *>(perChannel.op.get())->get_param().shared_slope, 0);
    std::vector<Tensor> w = dynamic_cast<WeightOperator *>(perChannel.op.get())->get_weight_tensors();
    ASSERT_EQ(w.size(), 1u);
    // The slopes are described as a one-dimensional tensor with the record's count.
    EXPECT_EQ(w[0].get_desc(), desc_of(DT_F32, DF_NCHW, {64}));
}

TEST(PReLUOperatorDeathTest, AnEmptyRecordEndsTheBinding)
{
    // The record is present but holds no bytes, so the failure comes while the weights are bound,
    // inside the Driver's constructor.
    Weights none(DT_F32, {});
    Tensor x = tensor_with(desc_of(DT_F32, DF_NCHW, {1, 4}), random_values(4, 11));
    EXPECT_FATAL(Driver(factory.create_prelu(DT_F32), {x}, &none), "Not Supported");
}

TEST(CheckOperator, WeightAsInputB)
{
    // Three weight values serve as b for both rows of a, so their descriptor becomes (1, 3).
    Weights three(DT_F32, bytes_of(std::vector<F32>{1, 5, 3}));
    std::vector<F32> a = {0, 5, 4, 1, 6, 3};
    CheckParamSpec p;
    p.check_mode = CHECK_GREATER_EQUAL;
    Driver d(factory.create_check(DT_F32, p), {tensor_with(desc_of(DT_F32, DF_NCHW, {2, 3}), a)}, &three);
    std::vector<Tensor> w = dynamic_cast<WeightOperator *>(d.op.get())->get_weight_tensors();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(dims_of(w[0].get_desc()), (std::vector<U32>{1, 3}));
    d.run();
    // Greater-or-equal counts ties as 1: row 0 compares 0, 5, 4 with 1, 5, 3 and gives 0, 1, 1.
    EXPECT_EQ(values_of<U8>(d.output), (std::vector<U8>{0, 1, 1, 1, 1, 1}));
}

TEST(ShapeOperator, DimsOutermostFirst)
{
    Driver d(factory.create_shape(), {tensor_with(desc_of(DT_F32, DF_NCHW, {1, 8, 16}), std::vector<F32>(128))});
    // The result is DT_U32 whatever the input's type, because it holds sizes and not values.
    EXPECT_EQ(d.output.get_desc().dt, DT_U32);
    d.run();
    EXPECT_EQ(values_of<U32>(d.output), (std::vector<U32>{1, 8, 16}));
}

}  // namespace
