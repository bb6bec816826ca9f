// Repeat and jump: the loop counter and the jump targets, the graph's refusal of loops that could never end, and
// networks with a loop of a fixed count, one counted by an input's shape and two ended by a condition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "control_flow.h"
#include "cpu/repeat_cpu.hpp"
#include "eltwise_network_util.h"
#include "eltwise_ops_test_util.h"
#include "jump.hpp"

namespace {

using namespace eltwise_test;

// The graph's walk over `count` operators of which `control` (index -> operator) steer: the visited indices.
std::vector<int> walk(std::map<int, Operator *> control, int count, size_t limit = 100)
{
    std::vector<int> visited;
    int i = 0;
    while (i >= 0 && i < count && visited.size() < limit) {
        visited.push_back(i);
        auto it = control.find(i);
        i = (it == control.end()) ? i + 1 : it->second->next_operator_index();
    }
    return visited;
}

Tensor control_output()
{
    return Tensor(CPUMem);
}

TEST(Repeat, WorkedExampleAndCounterReset)
{
    RepeatParamSpec p = {2, -1};
    RepeatCPU repeat(DT_F32, p, 1, 4);
    Tensor in = tensor_with(desc_of(DT_F32, DF_NCHW, {1}), std::vector<F32>{0});
    Tensor out = control_output();
    ASSERT_EQ(repeat.infer_output_tensors_size({&in}, {&out}), SUCCESS);
    EXPECT_EQ(out.get_desc().nDims, 0u);
    repeat.set_input_tensors({in});
    EXPECT_EQ(walk({{4, &repeat}}, 6), (std::vector<int>{0, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 5}));
    EXPECT_EQ(repeat.get_pass_counter(), 0);
    // The next run walks the same way.
    EXPECT_EQ(walk({{4, &repeat}}, 6).size(), 14u);
}

struct CountCase {
    I32 loops;
    size_t bodyRuns;
};

class RepeatCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(RepeatCount, BodyRunsLoopsPlusOneTimes)
{
    RepeatParamSpec p = {GetParam().loops, -1};
    RepeatCPU repeat(DT_F32, p, 0, 1);
    std::vector<int> visited = walk({{1, &repeat}}, 3);
    EXPECT_EQ(static_cast<size_t>(std::count(visited.begin(), visited.end(), 0)), GetParam().bodyRuns);
    EXPECT_EQ(visited.back(), 2);
}

INSTANTIATE_TEST_SUITE_P(Table, RepeatCount,
    ::testing::Values(CountCase{0, 1}, CountCase{-1, 1}, CountCase{-100, 1}, CountCase{1, 2}, CountCase{6, 7}));

TEST(Repeat, AxisFormCountsFromInputTwo)
{
    RepeatParamSpec p = {99, 0};
    RepeatCPU repeat(DT_F32, p, 0, 1);
    Tensor a(CPUMem), b(CPUMem), shape(CPUMem), out(CPUMem);
    shape.resize(desc_of(DT_F32, DF_NCHW, {3, 5, 7}));
    ASSERT_EQ(repeat.infer_output_tensors_size({&a, &b, &shape}, {&out}), SUCCESS);
    EXPECT_EQ(repeat.get_param().loops, 2);
    shape.resize(desc_of(DT_F32, DF_NCHW, {0, 5}));
    ASSERT_EQ(repeat.infer_output_tensors_size({&a, &b, &shape}, {&out}), SUCCESS);
    EXPECT_EQ(repeat.get_param().loops, -1);
}

TEST(RepeatDeathTest, AxisFormNeedsInputTwoAndAnAxisOfIt)
{
    RepeatParamSpec p = {0, 0};
    RepeatCPU repeat(DT_F32, p, 0, 1);
    Tensor a(CPUMem), b(CPUMem), shape(CPUMem), out(CPUMem);
    EXPECT_FATAL(repeat.infer_output_tensors_size({&a, &b}, {&out}),
        "set to use axis feature of Repeat must meet input tensors >= 3 requirement.");
    shape.resize(desc_of(DT_F32, DF_NCHW, {3, 5}));
    RepeatCPU beyond(DT_F32, RepeatParamSpec{0, 2}, 0, 1);
    EXPECT_FATAL(beyond.infer_output_tensors_size({&a, &b, &shape}, {&out}), "axis 2 is not a dimension of");
}

TEST(Repeat, StopTensorOfAnyElementWidth)
{
    RepeatCPU repeat(DT_F32, RepeatParamSpec{5, -1}, 0, 1);
    Tensor body(CPUMem);
    // A check's byte mask of three elements: only its three bytes are read.
    Tensor mask = tensor_with(desc_of(DT_U8, DF_NCHW, {3}), std::vector<U8>{0, 0, 1});
    repeat.set_input_tensors({body, mask});
    EXPECT_EQ(repeat.next_operator_index(), 2);
    std::memset(ptr_of(mask), 0, 3);
    EXPECT_EQ(repeat.next_operator_index(), 0);
    EXPECT_EQ(repeat.get_pass_counter(), 1);
    // A float -0.0 is not a zero pattern; it stops the loop and the counter restarts.
    Tensor negativeZero = tensor_with(desc_of(DT_F32, DF_NCHW, {1}), std::vector<F32>{-0.0f});
    repeat.set_input_tensors({body, negativeZero});
    EXPECT_EQ(repeat.next_operator_index(), 2);
    EXPECT_EQ(repeat.get_pass_counter(), 0);
    // A stop tensor without elements is ignored.
    Tensor empty(CPUMem);
    empty.resize(desc_of(DT_F32, DF_NCHW, {}));
    repeat.set_input_tensors({body, empty});
    EXPECT_EQ(repeat.next_operator_index(), 0);
}

TEST(Jump, JumpsWhileTheConditionHolds)
{
    Jump jump(DT_F32, 1, 3);
    Tensor body(CPUMem);
    jump.set_input_tensors({body});
    EXPECT_EQ(jump.next_operator_index(), 4);  // no condition: never jumps
    Tensor cond = tensor_with(desc_of(DT_U8, DF_NCHW, {2}), std::vector<U8>{0, 1});
    jump.set_input_tensors({body, cond});
    EXPECT_EQ(jump.next_operator_index(), 1);
    EXPECT_EQ(jump.next_operator_index(), 1);  // no counter
    std::memset(ptr_of(cond), 0, 2);
    EXPECT_EQ(jump.next_operator_index(), 4);
    std::shared_ptr<Operator> copy = jump.clone();
    EXPECT_EQ(copy->op_type(), OT_Jump);
    EXPECT_EQ(copy->next_operator_index(), 4);
}

// ---- the graph's check of loops ----

ControlFlowOperator flow(const std::string &name, OperatorType type, std::vector<std::string> inputs,
    std::vector<std::string> outputs, I32 jumpIndex = -1, std::vector<I32> positions = {})
{
    ControlFlowOperator op;
    op.name = name;
    op.type = type;
    op.inputs = std::move(inputs);
    op.outputs = std::move(outputs);
    op.jumpIndex = jumpIndex;
    op.positions = positions.empty() ? std::vector<I32>(op.inputs.size() + op.outputs.size(), -1) : positions;
    return op;
}

TEST(ControlFlow, LoopsWhoseConditionCanChangeAreAccepted)
{
    // acc carried through a copy; the condition depends on it.
    check_control_flow({flow("init", OT_PreAllocatedMemory, {}, {"acc"}),
        flow("sum", OT_Eltwise, {"acc", "x"}, {"sum"}), flow("carry", OT_Copy, {"sum", "acc"}, {"carry"}),
        flow("go", OT_Check, {"sum"}, {"go"}), flow("back", OT_Jump, {"sum", "go"}, {"back"}, 1)});
    // An operator that reads and writes the same tensor carries it.
    check_control_flow({flow("step", OT_Eltwise, {"s", "x"}, {"s"}), flow("go", OT_Check, {"s"}, {"go"}),
        flow("back", OT_Jump, {"step", "go"}, {"back"}, 0)});
    // State carried through a tensor that shares the condition's storage position.
    check_control_flow({flow("go", OT_Check, {"count"}, {"go"}, -1, {5, -1}),
        flow("next", OT_Power, {"go"}, {"count_alias"}, -1, {-1, 5}),
        flow("back", OT_Jump, {"go", "go"}, {"back"}, 0)});
    // A forward jump, a jump without condition, and a body holding another loop are left alone.
    check_control_flow({flow("go", OT_Check, {"x"}, {"go"}), flow("skip", OT_Jump, {"end", "go"}, {"skip"}, 2),
        flow("end", OT_Power, {"x"}, {"y"}), flow("back", OT_Jump, {"go"}, {"back2"}, 0)});
    check_control_flow({flow("go", OT_Check, {"x"}, {"go"}), flow("inner", OT_Repeat, {"go"}, {"r"}, 0),
        flow("back", OT_Jump, {"go", "go"}, {"back"}, 0)});
}

TEST(ControlFlowDeathTest, LoopsThatWouldNeverEndAreRefused)
{
    // The condition is computed from a model input only.
    EXPECT_FATAL(check_control_flow({flow("go", OT_Check, {"x"}, {"go"}), flow("use", OT_Power, {"go"}, {"y"}),
                     flow("back", OT_Jump, {"go", "go"}, {"back"}, 0)}),
        "back jumps back to operator 0 on the condition go, which does not change");
    // State that is carried but does not reach the condition.
    EXPECT_FATAL(check_control_flow(
                     {flow("sum", OT_Eltwise, {"acc", "x"}, {"sum"}), flow("carry", OT_Copy, {"sum", "acc"}, {"carry"}),
                         flow("go", OT_Check, {"x"}, {"go"}), flow("back", OT_Jump, {"sum", "go"}, {"back"}, 0)}),
        "would never end");
    // A jump to itself.
    EXPECT_FATAL(
        check_control_flow({flow("go", OT_Check, {"x"}, {"go"}), flow("back", OT_Jump, {"back", "go"}, {"b"}, 1)}),
        "back jumps back to operator 1");
}

// ---- networks ----

// The running sum after `passes` passes of the loop body.
std::vector<float> summed(const std::vector<float> &x, size_t passes)
{
    std::vector<float> acc(x.size(), 0.0f);
    for (size_t k = 0; k < passes; k++) {
        for (size_t i = 0; i < x.size(); i++) {
            acc[i] = acc[i] + x[i];
        }
    }
    return acc;
}

class RepeatNetwork : public ::testing::TestWithParam<I32> {};

TEST_P(RepeatNetwork, FixedCount)
{
    I32 loops = GetParam();
    std::vector<float> x = random_values(8, 91);
    std::vector<float> got = output_named(run_model(mw::repeat_loop_model(loops), {x}, 2), "sum").floats();
    EXPECT_EQ(got, summed(x, static_cast<size_t>(std::max(loops, 0) + 1)));
}

INSTANTIATE_TEST_SUITE_P(Loops, RepeatNetwork, ::testing::Values(-2, 0, 1, 4));

TEST(RepeatNetwork, CountedByAnInputsOutermostDim)
{
    std::vector<float> x = random_values(8, 92);
    for (U32 k : {1u, 3u, 5u}) {
        std::vector<float> got =
            output_named(run_model(mw::repeat_axis_model(k), {x, std::vector<float>(k, 0.0f)}), "sum").floats();
        EXPECT_EQ(got, summed(x, k)) << k;
    }
}

// The passes of a loop that goes on while `more` holds for the running sum, up to `limit` passes.
template <typename Condition>
size_t passes_until(const std::vector<float> &x, size_t limit, Condition more)
{
    size_t passes = 0;
    std::vector<float> acc;
    do {
        passes++;
        acc = summed(x, passes);
    } while (passes < limit && more(acc));
    return passes;
}

TEST(RepeatNetwork, EndedByAStopTensor)
{
    std::vector<float> x = random_values(8, 93, 0.05f, 0.6f);
    for (I32 loops : {2, 100}) {
        size_t passes = passes_until(x, static_cast<size_t>(loops) + 1,
            [](const std::vector<float> &acc) { return *std::max_element(acc.begin(), acc.end()) < 3.0f; });
        std::vector<float> got = output_named(run_model(mw::repeat_stop_model(loops, 3.0f), {x}), "sum").floats();
        EXPECT_EQ(got, summed(x, passes)) << loops;
    }
}

TEST(JumpNetwork, LoopsWhileTheConditionHolds)
{
    std::vector<float> x = random_values(8, 94, 0.1f, 1.0f);
    size_t passes = passes_until(
        x, 1000, [](const std::vector<float> &acc) { return *std::min_element(acc.begin(), acc.end()) < 3.0f; });
    ASSERT_GT(passes, 3u);
    std::vector<float> got = output_named(run_model(mw::jump_loop_model(3.0f), {x}, 2), "sum").floats();
    EXPECT_EQ(got, summed(x, passes));
}

TEST(LoopNetworkDeathTest, TargetsThatNameNoOperator)
{
    mw::ModelDescription repeat = mw::repeat_loop_model(2);
    operator_of(&repeat, "loop")->inputs = {"x"};  // a model input, not an operator
    EXPECT_FATAL(run_model(repeat, {std::vector<float>(8)}), "loop jumps to x, which names no operator");
    mw::ModelDescription jump = mw::jump_loop_model(3.0f);
    operator_of(&jump, "back")->inputs = {"nowhere", "go"};
    EXPECT_FATAL(run_model(jump, {std::vector<float>(8)}), "back jumps to nowhere, which names no operator");
    operator_of(&jump, "back")->inputs = {};
    EXPECT_FATAL(run_model(jump, {std::vector<float>(8)}), "back jumps to nothing");
}

TEST(LoopNetworkDeathTest, JumpsWhoseConditionCanNotChange)
{
    // Without the copy the sum is the same at every pass.
    mw::ModelDescription m = mw::jump_loop_model(3.0f);
    m.operators.erase(m.operators.begin() + 2);
    EXPECT_FATAL(run_model(m, {std::vector<float>(8, 1.0f)}), "would never end");
    // A condition on the model input.
    m = mw::jump_loop_model(3.0f);
    operator_of(&m, "go")->inputs = {"x"};
    EXPECT_FATAL(run_model(m, {std::vector<float>(8, 1.0f)}), "would never end");
}

TEST(LoopNetworkDeathTest, LoopsThatTheirDataNeverEndsAreStopped)
{
    // The sum of zeros never reaches the threshold; the condition could change, so only the run can tell.
    EXPECT_FATAL(run_model(mw::jump_loop_model(3.0f), {std::vector<float>(8, 0.0f)}),
        "the loop of back has jumped back 65536 times in one run and does not end");
    std::vector<float> x(8, 0.0f);
    EXPECT_FATAL(run_model(mw::repeat_stop_model(2147483647, 3.0f), {x}), "the loop of loop has jumped back");
}

}  // namespace
