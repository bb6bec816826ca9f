// The operator factory: every creation slot's default ends the process as an unsupported layer, the CPU factory
// builds the classes it has and leaves every other kind to those defaults, and the activation kinds reach the
// activation class with their mode and record values.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "activation.hpp"
#include "factory_cpu.hpp"
#include "fatal_check.h"

namespace {

// Makes the smallest record the tests can use, with every field zero except the name and type. It
// takes a U32 rather than the enum so that OT_NUM, which is no real kind, can be passed as well.
OperatorSpec record_of(U32 type)
{
    OperatorSpec spec;
    // Has to come before the other assignments, which it would erase. It also gives fields the
    // tests never set a known value, such as zero steps in a recurrent record.
    memset(&spec, 0, sizeof(spec));
    // The same name is the key of the map that create() passes to create_operator; change both
    // together.
    strcpy(spec.name, "layer");
    spec.type = static_cast<OperatorType>(type);
    if (spec.type == OT_Resize) {
        spec.param.resize_spec.num_sizes = 1;  // a resize given by sizes passes the record check
    }
    return spec;
}

// Runs create_operator with one input, one output, no tensors and no shared weight names. The
// tensor map is local and gone on return, so callers should only ask the operator about its own
// settings.
std::shared_ptr<Operator> create(Factory &factory, const OperatorSpec &spec)
{
    std::map<std::string, std::shared_ptr<Tensor>> tensors;
    std::set<std::string> sharedWeightNames;
    return factory.create_operator(spec, DT_F32, {{"layer", 0}}, &tensors, {"in"}, {"out"}, &sharedWeightNames);
}

// The name in an unsupported-layer message, and nothing after it but the line end.
std::string unsupported(const char *name)
{
    // The closing line end makes the match exact: without it, the pattern for OT_Relu would also
    // accept a message about OT_Relu6.
    return std::string("unsupported layer ") + name + "\n";
}

// A factory that overrides no slot.
class BareFactory : public Factory {};

class DefaultSlotDeathTest : public ::testing::TestWithParam<U32> {};

// The parameter runs up to and including OT_NUM, so OperatorTypeName needs an entry at that index
// too; the CPU factory's OutsideTheTable case expects it to read UNKNOWN.
TEST_P(DefaultSlotDeathTest, EndsAsUnsupportedLayerNamingTheKind)
{
    BareFactory factory;
    EXPECT_FATAL(create(factory, record_of(GetParam())), unsupported(OperatorTypeName[GetParam()]));
}

// Test names: the kind without its "OT_" prefix.
std::string kind_name(U32 value)
{
    // Adding 3 skips the characters of "OT_", so "OT_RNN" becomes "RNN". The bound keeps OT_NUM
    // from being named after the table's closing entry.
    return value < OT_NUM ? std::string(OperatorTypeName[value] + 3) : "OutsideTheTable";
}

// Range leaves out its end value, so OT_NUM + 1 is needed for OT_NUM itself to be tested.
INSTANTIATE_TEST_SUITE_P(EveryKind, DefaultSlotDeathTest, ::testing::Range(0u, OT_NUM + 1),
    [](const ::testing::TestParamInfo<U32> &kind) { return kind_name(kind.param); });

// A zeroed record has steps of 0 and reaches a different recurrent slot, which the test over all
// kinds covers. Both slots must report the same kind name.
TEST(BareFactoryDeathTest, SingleCellRecurrentLayerNamesTheRecurrentKind)
{
    BareFactory factory;
    OperatorSpec spec = record_of(OT_RNN);
    spec.param.rnn_spec.steps = -1;  // the single-cell slot
    EXPECT_FATAL(create(factory, spec), unsupported("OT_RNN"));
}

// A kind the CPU factory builds: the operator answers the kind.
class FactoryCpuBuilds : public ::testing::TestWithParam<OperatorType> {};

TEST_P(FactoryCpuBuilds, OperatorOfTheKind)
{
    FactoryCPU factory;
    std::shared_ptr<Operator> op = create(factory, record_of(GetParam()));
    // Must be an ASSERT: the next line dereferences the operator.
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->op_type(), GetParam());
}

// Zeroed records are enough to construct these kinds; resize alone gets an extra value, from
// record_of.
INSTANTIATE_TEST_SUITE_P(Kinds, FactoryCpuBuilds,
    ::testing::Values(OT_FC, OT_Concat, OT_Embedding, OT_Reshape, OT_Transpose, OT_Splice, OT_Tdnn, OT_BatchNorm,
        OT_ExtractPooling, OT_Relu, OT_Sigmoid, OT_Neg, OT_Swish, OT_RNN, OT_Attention, OT_AttentionMask,
        OT_RelativeShift, OT_Resize, OT_MatMul, OT_RelativePositionEmbedding),
    [](const ::testing::TestParamInfo<OperatorType> &kind) { return kind_name(kind.param); });

struct FatalCase {
    // Becomes the test's name, so it must be unique in the list and made of letters and digits.
    const char *label;
    OperatorSpec spec;
    // A regular expression rather than plain text, which is why literal parentheses in it are
    // escaped.
    std::string message;
};

// Clears the size count that record_of sets, so the factory has to go by the scales; two of them
// fail its check for exactly four.
OperatorSpec resize_with_two_scales()
{
    OperatorSpec spec = record_of(OT_Resize);
    spec.param.resize_spec.num_sizes = 0;
    spec.param.resize_spec.num_scales = 2;
    return spec;
}

class FactoryCpuDeathTest : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FactoryCpuDeathTest, EndsTheProcess)
{
    FactoryCPU factory;
    EXPECT_FATAL(create(factory, GetParam().spec), GetParam().message);
}

// For kinds that are expected to end at a failed status check instead of at the unsupported-layer
// default.
const std::string kNotSupported = "Invalid return code: Expected SUCCESS, but got \\(Not Supported\\) = NOT_SUPPORTED";

INSTANTIATE_TEST_SUITE_P(Kinds, FactoryCpuDeathTest,
    ::testing::Values(FatalCase{"ResizeWithTwoScales", resize_with_two_scales(),
                          "failed: Expected true = \\(curPs.resize_spec.num_scales == 4\\), but got false."},
        FatalCase{"SoftmaxWithLoss", record_of(OT_SoftmaxWithLoss), unsupported("OT_SoftmaxWithLoss")},
        FatalCase{"Input", record_of(OT_Input), unsupported("OT_Input")},
        FatalCase{"OutsideTheTable", record_of(OT_NUM), unsupported("UNKNOWN")},
        FatalCase{"BilateralSliceApply", record_of(OT_BilateralSliceApply), kNotSupported},
        FatalCase{"GenerateProposals", record_of(OT_GenerateProposals), kNotSupported},
        FatalCase{"None", record_of(OT_None), unsupported("OT_None")},
        FatalCase{"Erf", record_of(OT_Erf), unsupported("OT_Erf")},
        FatalCase{"ConstantOfShape", record_of(OT_ConstantOfShape), unsupported("OT_ConstantOfShape")},
        FatalCase{"Constant", record_of(OT_Constant), unsupported("OT_Constant")},
        FatalCase{"MultiHeadAttention", record_of(OT_MultiHeadAttention), unsupported("OT_MultiHeadAttention")},
        FatalCase{"SqDiff", record_of(OT_SqDiff), unsupported("OT_SqDiff")},
        FatalCase{"Split", record_of(OT_Split), unsupported("OT_Split")},
        FatalCase{"Dropout", record_of(OT_Dropout), unsupported("OT_Dropout")},
        FatalCase{"SpaceToBatchNd", record_of(OT_SpaceToBatchNd), unsupported("OT_SpaceToBatchNd")},
        FatalCase{"BatchToSpaceNd", record_of(OT_BatchToSpaceNd), unsupported("OT_BatchToSpaceNd")},
        FatalCase{"Reciprocal", record_of(OT_Reciprocal), unsupported("OT_Reciprocal")},
        FatalCase{"AdativeInstanceNorm", record_of(OT_AdativeInstanceNorm), unsupported("OT_AdativeInstanceNorm")}),
    [](const ::testing::TestParamInfo<FatalCase> &c) { return std::string(c.param.label); });

TEST(FactoryCpu, ActivationKindsCarryTheirRecordValues)
{
    FactoryCPU factory;
    OperatorSpec relu = record_of(OT_Relu);
    relu.param.relu_spec.neg_slope = 0.1f;
    OperatorSpec swish = record_of(OT_Swish);
    swish.param.swish_spec.values[0] = 1.5f;
    swish.param.swish_spec.values[1] = -0.25f;
    OperatorSpec relu6 = record_of(OT_Relu6);
    relu6.param.words[0] = 0x3F800000u;  // not a record of this kind: ignored

    // EXPECT is used because ASSERT cannot appear in a lambda that returns a value. The zeroed
    // fallback avoids dereferencing null, and the failure is already recorded by then.
    auto desc = [&](const OperatorSpec &spec) {
        auto op = std::dynamic_pointer_cast<Activation>(create(factory, spec));
        EXPECT_NE(op, nullptr);
        return op ? op->get_activation_desc() : ActivationParamSpec{};
    };
    ActivationParamSpec r = desc(relu);
    EXPECT_EQ(r.mode, AM_Relu);
    // Exact comparison is right here: the value is only copied, so both sides are the same float.
    EXPECT_EQ(r.value[0], 0.1f);
    EXPECT_EQ(r.value[1], 0.0f);
    ActivationParamSpec s = desc(swish);
    EXPECT_EQ(s.mode, AM_Swish);
    EXPECT_EQ(s.value[0], 1.5f);
    EXPECT_EQ(s.value[1], -0.25f);
    // The record sets two swish values; the positions after them must be zero, not left over from
    // something else.
    EXPECT_EQ(s.value[2], 0.0f);
    ActivationParamSpec r6 = desc(relu6);
    EXPECT_EQ(r6.mode, AM_Relu6);
    // The record holds a nonzero word, so a zero here shows that it was not carried over as an
    // activation value.
    EXPECT_EQ(r6.value[0], 0.0f);
}

// A factory that keeps the fused activations the convolution slots are handed.
class ConvolutionActivationFactory : public Factory {
public:
    // Records its arguments and builds nothing; the null result is harmless because
    // activations_handed drops what create() returns.
    std::shared_ptr<Operator> create_convolution(DataType /*dt*/, ConvolutionParamSpec /*p*/,
        ActivationParamSpec dwActivation, ActivationParamSpec pwActivation) override
    {
        this->dw = dwActivation;
        this->pw = pwActivation;
        return nullptr;
    }

    std::shared_ptr<Operator> create_deconvolution(
        DataType /*dt*/, ConvolutionParamSpec /*p*/, ActivationParamSpec activation) override
    {
        // Only pw is written, so dw keeps its initial value and the test can tell that no
        // depthwise activation was handed over.
        this->pw = activation;
        return nullptr;
    }

    // Starting values that the tests never pass in: a mode still at AM_Exp or a value still at 9
    // means that the slot did not write it.
    ActivationParamSpec dw{AM_Exp, {9, 9, 9, 9}};
    ActivationParamSpec pw{AM_Exp, {9, 9, 9, 9}};
};

// The activations that create_operator hands the slots for a record of `type` with the two modes.
ConvolutionActivationFactory activations_handed(OperatorType type, ActivationMode dw, ActivationMode pw)
{
    OperatorSpec spec = record_of(type);
    // Convolution and deconvolution both take their modes from conv_spec, so one helper serves the
    // two kinds.
    spec.param.conv_spec.dw_activation_mode = dw;
    spec.param.conv_spec.pw_activation_mode = pw;
    ConvolutionActivationFactory factory;
    create(factory, spec);
    return factory;
}

TEST(FactoryRecords, ConvolutionSlotsGetTheRecordsActivationModesWithoutValues)
{
    ConvolutionActivationFactory conv = activations_handed(OT_Conv, AM_Relu6, AM_Sigmoid);
    EXPECT_EQ(conv.dw.mode, AM_Relu6);
    EXPECT_EQ(conv.pw.mode, AM_Sigmoid);
    // Zeros here must have come from create_operator, since the factory's own values start at 9.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(conv.dw.value[i], 0.0f);
        EXPECT_EQ(conv.pw.value[i], 0.0f);
    }

    // A deconvolution takes the pointwise mode alone.
    ConvolutionActivationFactory deconv = activations_handed(OT_Deconvolution, AM_Relu6, AM_TanH);
    EXPECT_EQ(deconv.pw.mode, AM_TanH);
    EXPECT_EQ(deconv.pw.value[0], 0.0f);
    // The record asked for AM_Relu6 as depthwise mode, yet the starting AM_Exp is still there:
    // that mode never reached the deconvolution slot.
    EXPECT_EQ(deconv.dw.mode, AM_Exp);
}

}  // namespace
