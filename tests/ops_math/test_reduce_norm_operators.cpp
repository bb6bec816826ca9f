// The operator classes of the reduction, ordering, softmax and normalisation layers: what the CPU factory creates
// (data types and records), clones, the reduction's default axes, the normalisation weights and the int8 output of
// layer normalisation.
#include <cmath>
#include <ostream>
#include <map>
#include <set>
#include <string>

#include "op_harness.h"
#include "factory_cpu.hpp"

namespace {

using qiv_test::Driver;
using qiv_test::make_tensor;
using qiv_test::random_values;
using qiv_test::values_of;
using qiv_test::WeightRecord;

// Zeroing first leaves the parameters a test does not set at 0. The name has to equal the key of
// the map that create() hands to the factory.
OperatorSpec record_of(OperatorType type)
{
    OperatorSpec spec;
    memset(&spec, 0, sizeof(spec));
    strcpy(spec.name, "layer");
    spec.type = type;
    return spec;
}

// The factory, the tensor map and the name set are locals and gone on return. The tests use the
// operator afterwards, so it must not depend on them.
std::shared_ptr<Operator> create(const OperatorSpec &spec, DataType dt)
{
    FactoryCPU factory;
    std::map<std::string, std::shared_ptr<Tensor>> tensors;
    std::set<std::string> sharedWeightNames;
    return factory.create_operator(spec, dt, {{"layer", 0}}, &tensors, {"in"}, {"out"}, &sharedWeightNames);
}

struct KindCase {
    OperatorType type;
    DataType dt;  // from a DT_F32_8Q model
};

class FactoryCreates : public ::testing::TestWithParam<KindCase> {};

// Each kind starts from the same quantised model type: some kinds drop to DT_F32, others keep
// DT_F32_8Q. The clone has to carry both the operator type and the data type over.
TEST_P(FactoryCreates, TheKindWithItsDataType)
{
    std::shared_ptr<Operator> op = create(record_of(GetParam().type), DT_F32_8Q);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->op_type(), GetParam().type);
    EXPECT_EQ(op->get_dt(), GetParam().dt);
    std::shared_ptr<Operator> copy = op->clone();
    EXPECT_EQ(copy->op_type(), GetParam().type);
    EXPECT_EQ(copy->get_dt(), GetParam().dt);
}

// The + 3 skips three characters of the type's name, the length of the OT_ prefix. The rest
// becomes part of the test name, which has to be unique in the suite.
INSTANTIATE_TEST_SUITE_P(Kinds, FactoryCreates,
    ::testing::Values(KindCase{OT_Reduction, DT_F32}, KindCase{OT_ArgMax, DT_F32}, KindCase{OT_TopK, DT_F32_8Q},
        KindCase{OT_CumSum, DT_F32_8Q}, KindCase{OT_Softmax, DT_F32}, KindCase{OT_LogSoftmax, DT_F32},
        KindCase{OT_LayerNorm, DT_F32_8Q}, KindCase{OT_L2Normalization, DT_F32_8Q},
        KindCase{OT_InstanceNorm, DT_F32_8Q}),
    [](const ::testing::TestParamInfo<KindCase> &c) { return std::string(OperatorTypeName[c.param.type] + 3); });

// The values differ from the zeroed record, so a parameter lost on the way shows up. Going through
// clone() also checks that the copy takes the record along; cumulative sum and arg-max are read
// from the created operator itself.
TEST(FactoryCreates, RecordsReachTheOperators)
{
    OperatorSpec reduction = record_of(OT_Reduction);
    reduction.param.reduction_spec.axes[0] = -2;
    reduction.param.reduction_spec.axes_num = 1;
    reduction.param.reduction_spec.coeff = 0.5f;
    auto r = std::dynamic_pointer_cast<ReductionCPU>(create(reduction, DT_F32)->clone());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->get_param().axes[0], -2);
    EXPECT_EQ(r->get_param().coeff, 0.5f);

    OperatorSpec topk = record_of(OT_TopK);
    topk.param.topk_spec = TopKParamSpec{-1, 0, 1, 3};
    auto t = std::dynamic_pointer_cast<TopKCPU>(create(topk, DT_F32)->clone());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->get_param().k, 3);
    EXPECT_EQ(t->get_param().largest, 0);

    OperatorSpec cumsum = record_of(OT_CumSum);
    cumsum.param.cumsum_spec = CumSumParamSpec{2, 1, 1};
    EXPECT_EQ(std::dynamic_pointer_cast<CumSumCPU>(create(cumsum, DT_F32))->get_param().exclusive, 1);

    OperatorSpec argmax = record_of(OT_ArgMax);
    argmax.param.argmax_spec.axis = 3;
    EXPECT_EQ(std::dynamic_pointer_cast<ArgMaxCPU>(create(argmax, DT_F32))->get_param().axis, 3);

    OperatorSpec instance = record_of(OT_InstanceNorm);
    instance.param.in_spec = InstanceNormParamSpec{9, -3, 2};
    auto in = std::dynamic_pointer_cast<InstanceNormCPU>(create(instance, DT_F32)->clone());
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->get_param().axis, -3);
    EXPECT_EQ(in->get_param().axis_dim, 2);

    // The axis is read back through the Softmax base class, hence the second cast. A DT_F16_8Q
    // model yields a DT_F16 operator, just as DT_F32_8Q yields DT_F32 in the table above.
    OperatorSpec logsoftmax = record_of(OT_LogSoftmax);
    logsoftmax.param.softmax_spec.axis = -2;
    std::shared_ptr<Operator> l = create(logsoftmax, DT_F16_8Q)->clone();
    ASSERT_NE(std::dynamic_pointer_cast<LogSoftmaxCPU>(l), nullptr);
    EXPECT_EQ(l->op_type(), OT_LogSoftmax);
    EXPECT_EQ(l->get_dt(), DT_F16);
    EXPECT_EQ(std::dynamic_pointer_cast<Softmax>(l)->get_param().axis, -2);
}

// The zeroed record names no axis. Preparing the operator writes axes 0 to 3 into its own record,
// so the run reduces all four and leaves a single value.
TEST(ReductionOperator, RecordWithoutAxesReducesEveryAxisForGood)
{
    ReductionParamSpec p;
    memset(&p, 0, sizeof(p));
    p.reduction_mode = REDUCTION_SUM;
    p.coeff = 1.0f;
    auto op = std::make_shared<ReductionCPU>(DT_F32, p);
    std::vector<F32> x = random_values(2 * 3 * 4 * 5, 111);
    Driver d(op, {make_tensor(tensor4df(DT_F32, DF_NCHW, 2, 3, 4, 5), x)});
    d.prepare();
    EXPECT_EQ(op->get_param().axes_num, 4);
    for (I32 i = 0; i < 4; i++) {
        EXPECT_EQ(op->get_param().axes[i], i);
    }
    EXPECT_EQ(d.outputs[0].get_desc(), tensor1df(DT_F32, DF_NORMAL, 1));
    EXPECT_GT(d.tmp.bytes(), 0u);  // four passes alternate in the scratch
    d.run();
    // Adds the 120 values in storage order. The operator adds them axis by axis, which rounds
    // differently, hence the tolerance.
    F32 sum = 0;
    for (F32 v : x) {
        sum += v;
    }
    EXPECT_NEAR(values_of<F32>(d.outputs[0])[0], sum, 1e-4f);
}

// Axis -1 is the last one, so there is one index per row: {1, 3, 2} has its largest value at 1 and
// {9, 8, 7} at 0.
TEST(ArgMaxOperator, AsksForNoScratch)
{
    auto op = std::make_shared<ArgMaxCPU>(DT_F32, ArgMaxParamSpec{-1});
    Driver d(op, {make_tensor(tensor2df(DT_F32, DF_NORMAL, 2, 3), std::vector<F32>{1, 3, 2, 9, 8, 7})});
    d.prepare();
    EXPECT_EQ(op->infer_tmp_bytes(), 0u);
    d.run();
    EXPECT_EQ(values_of<I32>(d.outputs[0]), (std::vector<I32>{1, 0}));
}

// The driver gets one output where the operator needs a second for the indices, and shape
// inference already ends the process. The parentheses are escaped because the message is matched
// as a regular expression.
TEST(TopKOperatorDeathTest, NeedsTwoOutputs)
{
    auto op = std::make_shared<TopKCPU>(DT_F32, TopKParamSpec{-1, 1, 1, 2});
    Driver d(op, {make_tensor(tensor2df(DT_F32, DF_NORMAL, 2, 3), std::vector<F32>(6, 1.0f))}, 1);
    EXPECT_FATAL(d.infer(), "TopK layer needs one input and two outputs \\(values and indices\\)");
}

// ---- failed front-end calls name the operator's header and the call ----

// The text as a regular expression that matches it literally.
std::string literal(const std::string &text)
{
    std::string r;
    for (char c : text) {
        if (std::string("()[]{}.*+?^$|\\").find(c) != std::string::npos) {
            r += '\\';
        }
        r += c;
    }
    return r;
}

// One failing call. Each entry has its own operator, because the test leaves it switched to
// another arch and so unfit for a second case.
struct CallCase {
    const char *label;
    std::shared_ptr<Operator> op;
    TensorDesc input;
    size_t outputs;
    bool tmpBytes;  // the scratch query fails, else the run
    const char *header;
    const char *call;
};

// Cases are named by their label (the operator pointer would make the printed value differ from run to run).
void PrintTo(const CallCase &c, std::ostream *os)
{
    *os << c.label;
}

class FailedCallDeathTest : public ::testing::TestWithParam<CallCase> {};

// Prepared on CPU_GENERAL, then asked again for a GPU kind, which every front-end of the family refuses.
TEST_P(FailedCallDeathTest, MessageNamesTheCall)
{
    const CallCase &c = GetParam();
    Driver d(c.op, {make_tensor(c.input, random_values(tensorNumElements(c.input), 116))}, c.outputs);
    // Preparation must succeed on the CPU before the arch changes. Otherwise an earlier call could
    // be the one that fails, and the message would name that call.
    d.prepare();
    c.op->set_arch(MALI);
    // The line number stays open, so edits to the operator sources do not break the test. The call
    // text goes through literal() because its parentheses and brackets would act as operators.
    std::string message = std::string(c.header) + ":L[0-9]+ Invalid return code: Expected SUCCESS, but got " +
        "\\(Not Supported\\) = " + literal(c.call) + "\\.";
    if (c.tmpBytes) {
        EXPECT_FATAL(c.op->infer_tmp_bytes(), message);
    } else {
        EXPECT_FATAL(c.op->run(), message);
    }
}

ReductionParamSpec sum_of_axis(I32 axis)
{
    ReductionParamSpec p;
    memset(&p, 0, sizeof(p));
    p.axes[0] = axis;
    p.axes_num = 1;
    p.coeff = 1.0f;
    return p;
}

// The call texts are compared down to the blanks, so renaming an argument in an operator's source
// needs the same change here. TopKScratch and InstanceNormScratch fail in the scratch query, the
// others in the run. Both top-k entries need two outputs, or preparation would end the process
// first.
INSTANTIATE_TEST_SUITE_P(Operators, FailedCallDeathTest,
    ::testing::Values(CallCase{"Reduction", std::make_shared<ReductionCPU>(DT_F32, sum_of_axis(1)),
                          tensor2df(DT_F32, DF_NORMAL, 2, 3), 1, false, "reduction_cpu.cpp",
                          "reduction(inputTensor, maskTensor, this->p, this->temp, outputTensor, &this->archInfo)"},
        CallCase{"ArgMax", std::make_shared<ArgMaxCPU>(DT_F32, ArgMaxParamSpec{1}), tensor2df(DT_F32, DF_NORMAL, 2, 3),
            1, false, "argmax_cpu.cpp", "argmax(inputTensor, this->p, this->temp, outputTensor, &this->archInfo)"},
        CallCase{"TopK", std::make_shared<TopKCPU>(DT_F32, TopKParamSpec{1, 1, 1, 2}),
            tensor2df(DT_F32, DF_NORMAL, 2, 3), 2, false, "topk_cpu.cpp",
            "topk( inputTensor, this->p, this->temp, outputTensor, outputIndicesTensor, &this->archInfo)"},
        CallCase{"TopKScratch", std::make_shared<TopKCPU>(DT_F32, TopKParamSpec{1, 1, 1, 2}),
            tensor2df(DT_F32, DF_NORMAL, 2, 3), 2, true, "topk_cpu.cpp",
            "topk_infer_forward_tmp_bytes( inputTensor, this->p, outputTensor, &bytes, &this->archInfo)"},
        CallCase{"CumSum", std::make_shared<CumSumCPU>(DT_F32, CumSumParamSpec{1, 0, 0}),
            tensor2df(DT_F32, DF_NORMAL, 2, 3), 1, false, "cumsum_cpu.cpp",
            "cumsum(inputTensor, this->p, this->temp, outputTensor, &this->archInfo)"},
        CallCase{"Softmax", std::make_shared<SoftmaxCPU>(DT_F32, SoftmaxParamSpec{-1}),
            tensor2df(DT_F32, DF_NORMAL, 2, 3), 1, false, "softmax_cpu.hpp",
            "softmax(inputTensors[0], this->p, this->temp, outputTensors[0], &this->archInfo)"},
        CallCase{"LogSoftmax", std::make_shared<LogSoftmaxCPU>(DT_F32, SoftmaxParamSpec{-1}),
            tensor2df(DT_F32, DF_NORMAL, 2, 3), 1, false, "logsoftmax_cpu.hpp",
            "logsoftmax(inputTensors[0], this->p, this->temp, outputTensors[0], &this->archInfo)"},
        CallCase{"L2Normalization", std::make_shared<L2NormalizationCPU>(DT_F32), tensor2df(DT_F32, DF_NORMAL, 2, 3), 1,
            false, "l2normalization_cpu.hpp",
            "l2normalization(this->inputTensors[0], this->outputTensors[0], &this->archInfo)"},
        CallCase{"InstanceNormScratch", std::make_shared<InstanceNormCPU>(DT_F32, InstanceNormParamSpec{0, 1, 0}),
            tensor2df(DT_F32, DF_NORMAL, 2, 3), 1, true, "instance_norm_cpu.cpp",
            "instance_norm_infer_forward_tmp_bytes( this->inputTensors[0], this->p, &bytes, &this->archInfo)"},
        CallCase{"LayerNorm", std::make_shared<LayerNormCPU>(DT_F32, 0), tensor2df(DT_F32, DF_NORMAL, 2, 3), 1, false,
            "layer_norm_cpu.cpp",
            "layer_normalization( inputTensor, weightTensor, biasTensor, this->temp, outputTensor, &this->archInfo)"}),
    [](const ::testing::TestParamInfo<CallCase> &c) { return std::string(c.param.label); });

// ---- normalisation weights ----

std::vector<F32> layer_norm_rows(const std::vector<F32> &x, U32 C, const std::vector<F32> &g, const std::vector<F32> &b)
{
    // Reference result in double precision: each row of C values is normalised by itself, then
    // scaled and shifted by position. A row {1, 3} has mean 2 and variance 1, so gamma 1 and beta
    // 0 give about {-1, 1}.
    std::vector<F32> y(x.size());
    for (size_t r = 0; r * C < x.size(); r++) {
        double mean = 0, var = 0;
        for (U32 k = 0; k < C; k++) {
            mean += x[r * C + k];
        }
        mean /= C;
        for (U32 k = 0; k < C; k++) {
            var += (x[r * C + k] - mean) * (x[r * C + k] - mean);
        }
        var /= C;
        for (U32 k = 0; k < C; k++) {
            // The 1e-6 under the root keeps a row of equal values from dividing by zero; such a
            // row comes out as beta.
            y[r * C + k] = static_cast<F32>(b[k] + g[k] * (x[r * C + k] - mean) / std::sqrt(var + 1e-6));
        }
    }
    return y;
}

// Members are initialised in the order of their declaration, and weights is built from gamma and
// beta, so those two must stay in front of it. The lists point at the scale members of the same
// object, so a copied setup would still refer to the scales of the first.
struct LayerNormSetup {
    std::vector<F32> x, gamma, beta;
    WeightRecord weights;
    std::shared_ptr<LayerNormCPU> op;
    QuantSpec lists[2];
    F32 inputScale = 1, outputScale = -1;

    explicit LayerNormSetup(DataType dt)
        : x(random_values(3 * 8, 112)), gamma(random_values(8, 113, 0.5f, 1.5f)), beta(random_values(8, 114)),
          weights(DT_F32, qiv_test::bytes_of(gamma), qiv_test::bytes_of(beta)),
          op(std::make_shared<LayerNormCPU>(dt, 0))
    {
        lists[0] = QuantSpec{1, &inputScale};
        lists[1] = QuantSpec{1, &outputScale};
    }
};

TEST(LayerNormOperator, WeightsFromTheRecordAndAFloatOutput)
{
    LayerNormSetup s(DT_F32);
    Driver d(s.op, {make_tensor(tensor2df(DT_F32, DF_NORMAL, 3, 8), s.x)});
    // Attached before prepare(), after which the weight count is expected to follow from the
    // bytes: 32 bytes of F32 gammas make 8.
    s.weights.attach(s.op.get());
    s.op->set_feature_scale(2, s.lists);  // an output scale of -1 in a floating-point model changes nothing
    d.prepare();
    EXPECT_EQ(s.op->get_weight_num(), 8u);
    EXPECT_EQ(d.outputs[0].get_desc().dt, DT_F32);
    EXPECT_EQ(s.op->infer_tmp_bytes(), 0u);
    d.run();
    std::vector<F32> want = layer_norm_rows(s.x, 8, s.gamma, s.beta);
    std::vector<F32> got = values_of<F32>(d.outputs[0]);
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
    }
}

TEST(LayerNormOperator, Int8ModelWithAMeasuredOutputScale)
{
    LayerNormSetup s(DT_F32_8Q);
    Driver d(s.op, {make_tensor(tensor2df(DT_F32, DF_NORMAL, 3, 8), s.x)});
    s.weights.attach(s.op.get());
    s.op->set_feature_scale(2, s.lists);
    d.prepare();
    EXPECT_EQ(d.outputs[0].get_desc(), tensor2df(DT_I8, DF_NORMAL, 3, 8));
    // The output is INT8, but the scratch has 4 bytes for each of the 24 values, enough for an F32
    // apiece. The float model above asks for none.
    EXPECT_EQ(s.op->infer_tmp_bytes(), 4u * 24);
    d.run();
    // Read after the run, since the scale given beforehand was -1. It must be positive because the
    // codes are divided by it.
    F32 scale = d.outputs[0].get_scale();
    ASSERT_GT(scale, 0.0f);
    std::vector<F32> want = layer_norm_rows(s.x, 8, s.gamma, s.beta);
    std::vector<INT8> codes = values_of<INT8>(d.outputs[0]);
    for (size_t i = 0; i < want.size(); i++) {
        // Rounding to a code is off by at most half a step of 1 / scale, and the extra 0.01 allows
        // for float rounding. A scale of 50 gives a bound of 0.0102.
        EXPECT_NEAR(codes[i] / scale, want[i], 0.51f / scale) << i;
    }
}

// Builds the descriptors twice on one operator. After the second time there must still be one for
// the weights and one for the bias.
TEST(LayerNormOperator, WeightDescriptorsAreReplacedNotAppended)
{
    auto op = std::make_shared<LayerNormCPU>(DT_F16_8Q, 0);
    // A record without bytes still gives one descriptor, of length 0. Its type follows the
    // operator's DT_F16_8Q and not the record's DT_F32.
    WeightRecord none(DT_F32, {}, {});
    none.attach(op.get());
    ASSERT_EQ(op->build_weight_descs(), SUCCESS);
    EXPECT_EQ(op->get_weight_num(), 0u);
    ASSERT_EQ(op->get_weight_tensors().size(), 1u);
    EXPECT_EQ(op->get_weight_tensors()[0].get_desc(), tensor1df(DT_F16, DF_NCHW, 0));
    // Ten bytes at 2 per F16 are five weights. The bias descriptor gets the same length although
    // the record has no bias bytes.
    WeightRecord five(DT_F16, std::vector<U8>(10), {});
    five.attach(op.get());
    ASSERT_EQ(op->build_weight_descs(), SUCCESS);
    EXPECT_EQ(op->get_weight_num(), 5u);
    ASSERT_EQ(op->get_weight_tensors().size(), 1u);
    ASSERT_EQ(op->get_bias_tensors().size(), 1u);
    EXPECT_EQ(op->get_bias_tensors()[0].get_desc(), tensor1df(DT_F16, DF_NCHW, 5));
    auto copy = std::dynamic_pointer_cast<LayerNormCPU>(op->clone());
    EXPECT_EQ(copy->get_weight_num(), 5u);
}

// With no weight bytes the count comes from the bias: 12 bytes of F32 make 3, the length of axis 1
// of the input.
TEST(InstanceNormOperator, WeightCountFromTheBiasBytesWhenThereAreNoWeights)
{
    auto op = std::make_shared<InstanceNormCPU>(DT_F32, InstanceNormParamSpec{0, 1, 0});
    std::vector<F32> beta = {0.5f, -0.5f, 1.0f};
    WeightRecord onlyBias(DT_F32, {}, qiv_test::bytes_of(beta));
    std::vector<F32> x = random_values(2 * 3 * 4, 115);
    Driver d(op, {make_tensor(tensor4df(DT_F32, DF_NCHW, 2, 3, 2, 2), x)});
    onlyBias.attach(op.get());
    d.prepare();
    EXPECT_EQ(op->get_weight_num(), 3u);
    EXPECT_EQ(op->infer_tmp_bytes(), 0u);
    d.run();
    // Zero gammas (no weight bytes) leave every element at its group's beta.
    std::vector<F32> y = values_of<F32>(d.outputs[0]);
    for (size_t i = 0; i < y.size(); i++) {
        // Each channel holds 2 x 2 values, so i / 4 counts channels through both batches and % 3
        // wraps at the second: i = 17 gives 4, then channel 1 and beta -0.5.
        EXPECT_EQ(y[i], beta[(i / 4) % 3]) << i;
    }
    auto copy = std::dynamic_pointer_cast<InstanceNormCPU>(op->clone());
    EXPECT_EQ(copy->get_weight_num(), 3u);
    EXPECT_EQ(copy->op_type(), OT_InstanceNorm);
}

// The pair {3, 4} has length 5, so it is divided down to {0.6, 0.8}.
TEST(L2NormalizationOperator, NormalisesItsInput)
{
    auto op = std::make_shared<L2NormalizationCPU>(DT_F32);
    Driver d(op, {make_tensor(tensor2df(DT_F32, DF_NORMAL, 1, 2), std::vector<F32>{3, 4})});
    d.prepare();
    d.run();
    std::vector<F32> y = values_of<F32>(d.outputs[0]);
    EXPECT_FLOAT_EQ(y[0], 0.6f);
    EXPECT_FLOAT_EQ(y[1], 0.8f);
    EXPECT_EQ(op->clone()->op_type(), OT_L2Normalization);
}

}  // namespace
