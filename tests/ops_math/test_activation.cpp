// The activation operator: the mode-to-type table, shape pass-through, results and the scale cell.
#include <cmath>

#include "activation_cpu.hpp"
#include "op_harness.h"

using namespace qiv_test;

namespace {

// Drives the activation operator through its stages: the constructor turns a mode into an operator
// type, prepare gives the output the input's descriptor, and run writes the values and carries the
// input's scale over. Every test starts from a record built here, whose value slots are all zeroed
// so that no parameter is left indeterminate. Tests that run the operator wrap it in a Driver,
// which must be prepared before its outputs are looked at.
ActivationParamSpec mode_spec(ActivationMode mode)
{
    ActivationParamSpec p;
    p.mode = mode;
    for (auto &v : p.value) {
        v = 0.0f;
    }
    return p;
}

TEST(Activation, ModesMapToTheirLayerTypes)
{
    const std::pair<ActivationMode, OperatorType> table[] = {{AM_Relu, OT_Relu}, {AM_Relu6, OT_Relu6},
        {AM_HSwish, OT_HSwish}, {AM_HSigmoid, OT_HSigmoid}, {AM_Sigmoid, OT_Sigmoid}, {AM_TanH, OT_TanH},
        {AM_Gelu, OT_Gelu}, {AM_Mish, OT_Mish}, {AM_Greater, OT_Greater}, {AM_SoftPlus, OT_SoftPlus}, {AM_Exp, OT_Exp},
        {AM_Abs, OT_Abs}, {AM_Sign, OT_Sign}, {AM_HSwishNoDiv, OT_HSwishNoDiv}, {AM_Log, OT_Log}, {AM_Not, OT_Not},
        {AM_Neg, OT_Neg}, {AM_Swish, OT_Swish}};
    for (auto &pair : table) {
        ActivationCPU op(mode_spec(pair.first));
        EXPECT_EQ(op.op_type(), pair.second) << "mode " << pair.first;
        EXPECT_TRUE(op.runs_in_place());
    }
    // The table compares enumerators only, so renumbering the enum would pass it; these two
    // literals pin the numeric values themselves.
    EXPECT_EQ(ActivationCPU(mode_spec(AM_Sigmoid)).op_type(), 22);
    EXPECT_EQ(ActivationCPU(mode_spec(AM_Swish)).op_type(), 95);
}

TEST(Activation, UnmappedModeEndsTheProcess)
{
    // The constructor does the mapping, so building the operator is enough to end the process;
    // neither prepare nor run is needed.
    EXPECT_FATAL(ActivationCPU op(mode_spec(AM_None)), "can not map ActivationMode to OperatorType.");
    EXPECT_FATAL(
        ActivationCPU op(mode_spec(static_cast<ActivationMode>(19))), "can not map ActivationMode to OperatorType.");
}

struct ActivationCase {
    const char *name;
    ActivationMode mode;
    // Goes both into the record's first value slot and into the model, so the two sides use the
    // same slope.
    F32 value0;
    F32 (*model)(F32 x, F32 value0);
};

class ActivationRun : public ::testing::TestWithParam<ActivationCase> {};

TEST_P(ActivationRun, MatchesTheScalarModelAndKeepsTheShape)
{
    const ActivationCase &c = GetParam();
    ActivationParamSpec p = mode_spec(c.mode);
    p.value[0] = c.value0;
    std::vector<F32> x = random_values(2 * 3 * 5, 11, -3.0f, 3.0f);
    TensorDesc desc = tensor3df(DT_F32, DF_MTK, 2, 3, 5);
    Tensor input = make_tensor(desc, x);
    input.set_scale(0.75f);
    Driver driver(std::make_shared<ActivationCPU>(p), {input});
    driver.prepare();
    EXPECT_EQ(driver.outputs[0].get_desc(), desc);
    driver.run();
    std::vector<F32> y = values_of<F32>(driver.outputs[0]);
    ASSERT_EQ(y.size(), x.size());
    for (size_t i = 0; i < x.size(); i++) {
        // The tolerance grows with the expected value: 1e-6 near zero, 4e-6 where the model gives
        // 3.
        EXPECT_NEAR(y[i], c.model(x[i], c.value0), 1e-6f * (1.0f + std::fabs(c.model(x[i], c.value0)))) << i;
    }
    EXPECT_EQ(driver.outputs[0].get_scale(), 0.75f);
}

INSTANTIATE_TEST_SUITE_P(Activation, ActivationRun,
    ::testing::Values(ActivationCase{"relu", AM_Relu, 0.0f, [](F32 x, F32) { return x > 0 ? x : 0.0f; }},
        ActivationCase{"leaky_relu", AM_Relu, 0.1f, [](F32 x, F32 s) { return x > 0 ? x : s * x; }},
        ActivationCase{"sigmoid", AM_Sigmoid, 0.0f, [](F32 x, F32) { return 1.0f / (1.0f + std::exp(-x)); }},
        ActivationCase{"abs", AM_Abs, 0.0f, [](F32 x, F32) { return std::fabs(x); }}),
    [](const ::testing::TestParamInfo<ActivationCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(Activation, CloneSharesTensorsAndRecord)
{
    ActivationParamSpec p = mode_spec(AM_Relu);
    Tensor input = make_tensor(tensor1d(DT_F32, 4), std::vector<F32>{-1, 2, -3, 4});
    Driver driver(std::make_shared<ActivationCPU>(p), {input});
    driver.prepare();
    auto copy = std::static_pointer_cast<ActivationCPU>(driver.op->clone());
    EXPECT_EQ(copy->op_type(), OT_Relu);
    EXPECT_EQ(copy->get_activation_desc().mode, AM_Relu);
    // The driver itself never runs here, so its outputs can hold the result only if the clone
    // writes to the same tensors.
    copy->run();
    EXPECT_EQ(values_of<F32>(driver.outputs[0]), (std::vector<F32>{0, 2, 0, 4}));
}

TEST(Activation, UnsupportedProcessorKindEndsTheRun)
{
    Tensor input = make_tensor(tensor1d(DT_F32, 4), std::vector<F32>{-1, 2, -3, 4});
    Driver driver(std::make_shared<ActivationCPU>(mode_spec(AM_Relu)), {input});
    driver.prepare();
    // Set after prepare, so the failure comes from run.
    driver.op->set_arch(MALI);
    EXPECT_FATAL(driver.run(), "activation_cpu.cpp.*Not Supported");
}

}  // namespace
