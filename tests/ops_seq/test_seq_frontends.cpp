// Output shapes of the recurrent, attention and attention mask front-ends for a table of inputs and records, the
// half-precision limit of the mask value, the processor kinds without kernels, and the refusals.
#include "fatal_check.h"
#include "seq_test_util.h"

using namespace seqtest;

namespace {

// Calls the shape, size and run functions of the recurrent, attention and attention mask layers
// directly, with no network around them. The shape tests give an input tensor a descriptor through
// resize, pass it with a parameter record to an inference function, and compare the descriptor
// written into the output tensor. Tests that run a kernel also need tensors with storage. Refusals
// take two forms: a status returned to the caller, or a fatal stop whose message is matched as a
// regular expression. This processor record is shared by the tests; those for other processor
// kinds build their own.
ArchInfo kGeneral = arch_info(CPU_GENERAL);

// dims innermost first.
std::vector<U32> dims_of(TensorDesc d)
{
    // Copies just the first nDims entries, so a descriptor that was never set gives an empty
    // vector.
    return std::vector<U32>(d.dims, d.dims + d.nDims);
}

struct SequenceShapeCase {
    const char *name;
    RNNParamSpec p;
    std::vector<U32> input;  // innermost first
    // May exceed the length of expected; the surplus outputs must then stay without dimensions.
    size_t outputs;
    std::vector<std::vector<U32>> expected;  // innermost first, one per output set
};

class RnnOutputShapes : public ::testing::TestWithParam<SequenceShapeCase> {};

TEST_P(RnnOutputShapes, FollowTheRecord)
{
    const SequenceShapeCase &c = GetParam();
    TensorDesc in = desc_innermost_first(DT_F32, DF_MTK, c.input);
    Tensor input;
    input.resize(in);
    // The vector has its final size before addresses are taken; growing it later would leave the
    // pointers in outs dangling.
    std::vector<Tensor> outputs(c.outputs);
    std::vector<Tensor *> outs;
    for (Tensor &t : outputs) {
        outs.push_back(&t);
    }
    ASSERT_EQ(SUCCESS, rnn_infer_output_size({&input}, c.p, outs, &kGeneral));
    // An expected shape beyond the last output would otherwise go uncompared and the case would
    // still pass.
    ASSERT_LE(c.expected.size(), outputs.size());
    for (size_t i = 0; i < outputs.size(); i++) {
        TensorDesc d = outputs[i].get_desc();
        if (i < c.expected.size()) {
            EXPECT_EQ(dims_of(d), c.expected[i]) << "output " << i;
            // The first output keeps the step axis and the MTK layout; the state outputs have no
            // step axis and come back as plain matrices.
            EXPECT_EQ(d.df, i == 0 ? DF_MTK : DF_NORMAL) << "output " << i;
            EXPECT_EQ(d.dt, DT_F32);
        } else {
            EXPECT_EQ(d.nDims, 0u) << "output " << i << " is not set";
        }
    }
}

// The width is numOutput times the directions: 64 x 2 = 128. Three outputs receive the sequence, h
// and c separately. With two, mode 1 joins c and h into one state, 128 + 128 = 256, while mode 2
// has 128. A projection of 64 widens c but not h: 32 and 64, doubled to 64 and 128 for two
// directions. The four-dimensional input keeps its 100 steps and batch of 2. The names become test
// name suffixes, so they must be unique and hold letters, digits and underscores alone.
INSTANTIATE_TEST_SUITE_P(Records, RnnOutputShapes,
    ::testing::Values(
        SequenceShapeCase{"bidirectional", rnn_param(1, 64, 0, 0, true), {40, 100, 2}, 1, {{128, 100, 2}}},
        SequenceShapeCase{
            "last_h_and_c", rnn_param(1, 64, 0, 0, true), {40, 100, 2}, 3, {{128, 100, 2}, {128, 2}, {128, 2}}},
        SequenceShapeCase{"lstm_state", rnn_param(1, 64, 0, 0, true), {40, 100, 2}, 2, {{128, 100, 2}, {256, 2}}},
        SequenceShapeCase{"gru_state", rnn_param(2, 64, 0, 0, true), {40, 100, 2}, 2, {{128, 100, 2}, {128, 2}}},
        SequenceShapeCase{"projection", rnn_param(1, 32, 0, 64), {8, 7, 3}, 3, {{32, 7, 3}, {32, 3}, {64, 3}}},
        SequenceShapeCase{
            "projection_bidirectional", rnn_param(1, 32, 0, 64, true), {8, 7, 3}, 3, {{64, 7, 3}, {64, 3}, {128, 3}}},
        SequenceShapeCase{"four_dims", rnn_param(3, 10, 0), {10, 4, 100, 2}, 1, {{10, 100, 2}}},
        SequenceShapeCase{"four_outputs_set_one", rnn_param(1, 16, 0), {8, 3, 1}, 4, {{16, 3, 1}}}),
    [](const ::testing::TestParamInfo<SequenceShapeCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(RnnCellOutputShapes, HAndTheNewState)
{
    Tensor x, state;
    x.resize(tensor2df(DT_F32, DF_NCHW, 1, 40));
    state.resize(tensor2df(DT_F32, DF_NORMAL, 1, 128));
    struct Row {
        U32 mode;
        I32 projection;
        U32 stateWidth;
    };
    // The new state's width comes from the record, not from the state passed in, which stays 128
    // wide for all the rows. Mode 1 adds cells and outputs, 64 + 64 = 128, or 96 + 64 = 160 with a
    // projection of 96; modes 2 and 3 carry the 64 outputs alone.
    for (Row r : {Row{1, 0, 128}, Row{2, 0, 64}, Row{3, 0, 64}, Row{1, 96, 160}}) {
        // Declared inside the loop so that a shape left by the previous row can't satisfy the
        // checks of this one.
        Tensor h, newState;
        ASSERT_EQ(SUCCESS,
            rnncell_infer_output_size(
                {&x, &state}, rnn_param(r.mode, 64, -1, r.projection), {&h, &newState}, &kGeneral));
        EXPECT_EQ(dims_of(h.get_desc()), (std::vector<U32>{64, 1}));
        EXPECT_EQ(h.get_desc().df, DF_NCHW);  // x's layout
        EXPECT_EQ(dims_of(newState.get_desc()), (std::vector<U32>{r.stateWidth, 1})) << "mode " << r.mode;
        EXPECT_EQ(newState.get_desc().df, DF_NORMAL);
    }
    // With three outputs only h is set.
    Tensor h, a, b;
    ASSERT_EQ(SUCCESS, rnncell_infer_output_size({&x, &state}, rnn_param(1, 64, -1), {&h, &a, &b}, &kGeneral));
    EXPECT_EQ(a.get_desc().nDims, 0u);
    EXPECT_EQ(b.get_desc().nDims, 0u);
}

TEST(RnnFrontendDeathTest, CellInputsAndLists)
{
    Tensor x, state, extra, h;
    x.resize(tensor2df(DT_F32, DF_NORMAL, 1, 40));
    state.resize(tensor2df(DT_F32, DF_NORMAL, 1, 128));
    RNNParamSpec p = rnn_param(1, 64, -1);
    // A list of the wrong length ends in the same message as a null entry, so the text alone does
    // not tell the two apart.
    EXPECT_FATAL(
        rnncell_infer_output_size({&x, &state, &extra}, p, {&h}, &kGeneral), "\\(Null Pointer\\) = NULL_POINTER");
    EXPECT_FATAL(rnncell_infer_output_size({&x, nullptr}, p, {&h}, &kGeneral), "\\(Null Pointer\\) = NULL_POINTER");
    EXPECT_FATAL(rnncell_infer_output_size({&x, &state}, p, {}, &kGeneral), "\\(Null Pointer\\) = NULL_POINTER");
    Tensor x3;
    // A batch of 1 with a single step is still refused: the cell reads x as a matrix and does not
    // drop the step axis.
    x3.resize(tensor3df(DT_F32, DF_MTK, 1, 1, 40));
    EXPECT_FATAL(rnncell_infer_output_size({&x3, &state}, p, {&h}, &kGeneral),
        "\\(Not Match\\) = tensor2dGet\\(inputDesc, &idt, &idf, &batch, &xDim\\)");
    EXPECT_FATAL(rnn_infer_output_size({}, p, {&h}, &kGeneral), "\\(Null Pointer\\) = NULL_POINTER");
    EXPECT_FATAL(rnn_infer_output_size({&x}, p, {}, &kGeneral), "\\(Null Pointer\\) = NULL_POINTER");
}

TEST(RnnFrontend, KindsWithoutCpuKernelsLeaveTargetsEmpty)
{
    ArchInfo mali = arch_info(MALI);
    RNNParamSpec p = rnn_param(1, 8, -1);
    Tensor filter = tensor_of(tensor2df(DT_F32, DF_NK, 32, 12));
    // Starts with a real descriptor of 4096 bytes, so the check after the call shows that a
    // refused transform empties the target instead of leaving the old shape in place.
    Tensor target = tensor_of(tensor1d(DT_U8, 4096));
    std::vector<Tensor *> targets = {&target};
    EXPECT_EQ(NOT_SUPPORTED, rnn_transform_filter({filter}, p, Tensor(), targets, &mali));
    EXPECT_EQ(target.get_desc(), tensor0d());
    // An arbitrary non-zero start value: it must survive the three refused calls, which shows that
    // they write no size, not even 0.
    U32 bytes = 7;
    EXPECT_EQ(NOT_SUPPORTED, rnn_transform_filter_bytes({filter}, p, &bytes, &mali));
    EXPECT_EQ(NOT_SUPPORTED, rnncell_infer_forward_tmp_bytes(filter, filter, filter, p, &bytes, &mali));
    EXPECT_EQ(NOT_SUPPORTED, rnn_infer_forward_tmp_bytes(filter, filter, filter, p, &bytes, &mali));
    EXPECT_EQ(bytes, 7u);
}

// ---------------------------------------------------------------- attention and attention mask

TEST(AttentionFrontend, TheBiasShapeComesFromTheRecord)
{
    struct Row {
        std::vector<U32> mask;  // outermost first
        AttentionParamSpec p;
        std::vector<U32> bias;  // innermost first
    };
    // The record holds heads, query rows and key columns, and the batch comes from the mask. In
    // the last row the mask {3, 5} and the record {2, 5, 9} give 3 x 2 x 5 x 9. The 9 columns
    // differ from the mask's 5, and inference still succeeds, because the two are compared when
    // the kernel runs.
    const Row rows[] = {
        {{2, 50}, {4, 50, 50}, {50, 50, 4, 2}}, {{1, 7}, {1, 3, 7}, {7, 3, 1, 1}}, {{3, 5}, {2, 5, 9}, {9, 5, 2, 3}}};
    for (const Row &r : rows) {
        // The element type is carried over from the mask; this covers the shape step and runs no
        // kernel.
        for (DataType dt : {DT_F32, DT_F16, DT_I32}) {
            Tensor mask, bias;
            mask.resize(tensor2df(dt, DF_NORMAL, r.mask[0], r.mask[1]));
            ASSERT_EQ(SUCCESS, attention_infer_output_size(&mask, r.p, &bias));
            EXPECT_EQ(dims_of(bias.get_desc()), r.bias);
            EXPECT_EQ(bias.get_desc().df, DF_NCHW);
            EXPECT_EQ(bias.get_desc().dt, dt);
        }
    }
}

TEST(AttentionFrontendDeathTest, MasksAndRecordsThatDoNotFit)
{
    Tensor mask3, bias;
    mask3.resize(tensor3df(DT_F32, DF_MTK, 1, 2, 4));
    AttentionParamSpec p = {1, 4, 4};
    EXPECT_FATAL(attention_infer_output_size(&mask3, p, &bias),
        "\\(Not Match\\) = tensor2dGet\\(inputDesc, &dt, &df, &batch, &sequenceLength\\)");
    EXPECT_FATAL(attention_infer_output_size(nullptr, p, &bias), "\\(Null Pointer\\) = NULL_POINTER");
    Tensor mask;
    mask.resize(tensor2df(DT_F32, DF_NORMAL, 2, 4));
    EXPECT_FATAL(attention_infer_output_size(&mask, p, nullptr), "\\(Null Pointer\\) = NULL_POINTER");
    // A record whose bias does not fit a 32-bit byte count.
    AttentionParamSpec huge = {65536, 65536, 2};
    // With the mask's batch of 2 the bias has 2 x 65536 x 65536 x 2 = 2^34 elements, or 2^36 bytes
    // in single precision. A product kept in 32 bits would wrap to 0 and look like an empty
    // tensor.
    EXPECT_FATAL(attention_infer_output_size(&mask, huge, &bias), "exceeds the 32-bit byte count");
    // The bias's columns must be the mask's own: a mask of 4 columns for a bias of 6 is refused when it runs.
    AttentionParamSpec wide = {1, 2, 6};
    Tensor realMask = tensor_of(tensor2df(DT_F32, DF_NORMAL, 2, 4));
    Tensor out;
    ASSERT_EQ(SUCCESS, attention_infer_output_size(&realMask, wide, &out));
    // Inference sets the descriptor and no storage, so the output must be allocated before the
    // kernel call.
    out.alloc();
    EXPECT_FATAL(attention(realMask, out, &kGeneral), "inputDesc.dims\\[0\\] == outputDesc.dims\\[0\\]");
}

TEST(AttentionMaskFrontend, OutputShapesAndRanks)
{
    Tensor in, out;
    in.resize(tensor1d(DT_F32, 8));
    // Given a type and shape unlike the input's, so that the refused call can be seen to leave it
    // alone and the later successful one to replace both.
    out.resize(tensor2df(DT_F16, DF_NORMAL, 3, 3));
    // A wrong rank comes back as a status here, unlike in attention_infer_output_size, which stops
    // fatally.
    EXPECT_EQ(NOT_MATCH, attention_mask_infer_output_size(&in, &out));
    EXPECT_EQ(out.get_desc(), tensor2df(DT_F16, DF_NORMAL, 3, 3));
    TensorDesc four = tensor4df(DT_F32, DF_NCHW, 2, 3, 4, 5);
    in.resize(four);
    ASSERT_EQ(SUCCESS, attention_mask_infer_output_size(&in, &out));
    EXPECT_EQ(out.get_desc(), four);
    EXPECT_FATAL(attention_mask_infer_output_size(nullptr, &out), "\\(Null Pointer\\) = NULL_POINTER");
    EXPECT_FATAL(attention_mask_infer_output_size(&in, nullptr), "\\(Null Pointer\\) = NULL_POINTER");
}

// A masked score becomes -mask: 1e9 stays in single precision, half precision takes at most 10000.
TEST(AttentionMaskFrontend, TheMaskValueOfHalfPrecision)
{
    AttentionMaskParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.attention_length = 1;  // Q = K = 2: row 0 keeps column 0
    struct Row {
        DataType dt;
        F32 mask, expected;
    };
    // 1e9 lies beyond the largest finite half precision value, 65504, and would become infinite.
    // 5000 is under the limit and passes unchanged in both types. Both 5000 and 10000 are exact in
    // half precision, so the results can be compared for equality.
    for (Row r : {Row{DT_F32, 1e9f, -1e9f}, Row{DT_F16, 1e9f, -10000.0f}, Row{DT_F32, 5000.0f, -5000.0f},
             Row{DT_F16, 5000.0f, -5000.0f}}) {
        p.mask = r.mask;
        TensorDesc d = tensor2df(r.dt, DF_NORMAL, 2, 2);
        Tensor in = tensor_of(d), out = tensor_of(d);
        std::memset(get_ptr_from_tensor(in, CPU_GENERAL), 0, in.bytes());
        ASSERT_EQ(SUCCESS, attention_mask(in, p, out, &kGeneral));
        // Index 1 is row 0, column 1, a position that row 0 does not keep.
        F32 hidden = (r.dt == DT_F32) ? values_of<F32>(out)[1] : static_cast<F32>(values_of<F16>(out)[1]);
        EXPECT_EQ(hidden, r.expected) << DataTypeName[r.dt] << " mask " << r.mask;
    }
}

TEST(AttentionFrontend, KindsWithoutKernels)
{
    ArchInfo mali = arch_info(MALI), avx = arch_info(X86_AVX2);
    // The shapes of mask and bias fit each other, so the processor kind is what the refusal rests
    // on.
    Tensor mask = tensor_of(tensor2df(DT_F32, DF_NORMAL, 1, 4));
    Tensor bias = tensor_of(tensor4df(DT_F32, DF_NCHW, 1, 1, 4, 4));
    AttentionMaskParamSpec p;
    std::memset(&p, 0, sizeof(p));
    for (ArchInfo *info : {&mali, &avx}) {
        EXPECT_EQ(NOT_SUPPORTED, attention(mask, bias, info));
        EXPECT_EQ(NOT_SUPPORTED, attention_mask(bias, p, bias, info));
    }
}

}  // namespace
