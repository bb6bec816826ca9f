// The algorithm policies of the ARM convolution choice (by rule, by measuring, any other value refused) and the
// test-data filler that the measuring policy fills its operands with.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "arm/convolution_arm.h"
#include "conv_arm_model.h"
#include "desc_util.h"
#include "fatal_check.h"

// Blocks from operator new, and those not yet deleted: a call that makes its operands leaves none behind.
static std::atomic<long long> newBlocks{0}, liveBlocks{0};

// Kept out of line: the compiler would otherwise pair the inlined free() with the operator new of the call site.
__attribute__((noinline)) void *operator new(size_t bytes)
{
    // malloc(0) may return null, so an empty request takes one byte; a null pointer here then
    // means that memory ran out.
    void *p = malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) {
        // Thrown before either counter moves, so a failed request is not counted as a block.
        throw std::bad_alloc();
    }
    newBlocks++;
    liveBlocks++;
    return p;
}

// Deleting null is legal and must not lower liveBlocks, since no block was ever counted for it.
__attribute__((noinline)) void operator delete(void *p) noexcept
{
    if (p != nullptr) {
        liveBlocks--;
        free(p);
    }
}

// Sized deletes go through the plain form, so a block is counted off once whichever form the
// compiler picks.
void operator delete(void *p, size_t) noexcept
{
    operator delete(p);
}

namespace {

using convarm::activation;
using convarm::record;

// ---------------------------------------------------------------------------------------------------------------------
// fill_random_data

struct FillCase {
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold
    // just letters, digits and underscores.
    const char *name;
    DataType dt;
    // As the test computes them: 1 turns positive values negative, 2 turns negative values
    // positive, 3 gives zeros, 4 gives ones, and any other value leaves both signs.
    I32 mode;
    // Must equal the size of what bytes_of returns for dt: it is the stride through the buffer and
    // the length of the comparison.
    size_t valueBytes;  // storage of one value
};

// The mode 7 row holds a number without a rule of its own to the same values as mode 0.
const FillCase kFillCases[] = {
    {"f32_mode0", DT_F32, 0, 4},
    {"f32_mode1", DT_F32, 1, 4},
    {"f32_mode2", DT_F32, 2, 4},
    {"f32_zeros", DT_F32, 3, 4},
    {"f32_ones", DT_F32, 4, 4},
    {"f32_mode7", DT_F32, 7, 4},
    {"f16_mode0", DT_F16, 0, 2},
    {"f16_mode1", DT_F16, 1, 2},
    {"f16_mode2", DT_F16, 2, 2},
    {"f16_zeros", DT_F16, 3, 2},
    {"f16_ones", DT_F16, 4, 2},
    {"i8_mode0", DT_I8, 0, 1},
    {"i8_mode1", DT_I8, 1, 1},
    {"i8_mode2", DT_I8, 2, 1},
    {"i8_zeros", DT_I8, 3, 1},
    {"i8_ones", DT_I8, 4, 1},
    {"bin01_mode0", DT_BIN01, 0, 1},
    {"bin11_ones", DT_BIN11, 4, 1},
    {"u32_mode0", DT_U32, 0, 4},
    {"u32_mode1", DT_U32, 1, 4},
    {"u32_mode2", DT_U32, 2, 4},
    {"u32_ones", DT_U32, 4, 4},
    {"i32_mode0", DT_I32, 0, 4},
    {"i32_mode1", DT_I32, 1, 4},
    {"i32_zeros", DT_I32, 3, 4},
    {"i32_ones", DT_I32, 4, 4},
};

bool is_float(DataType dt)
{
    return dt == DT_F16 || dt == DT_F32;
}

// Value v as stored in dt, widened (U32 read as its two's-complement value).
double as_stored(double v, DataType dt)
{
    if (dt == DT_F32) {
        return static_cast<F32>(v);
    }
    // The integer types pass through I32, so a U32 holding -50 still reads as -50 here and the
    // sign checks work for it.
    return dt == DT_F16 ? static_cast<double>(static_cast<__fp16>(v)) : static_cast<I32>(v);
}

// The bytes of value v stored as dt.
std::vector<U8> bytes_of(double v, DataType dt)
{
    // Starts at four bytes for the 32-bit types; the shorter ones cut it down to their own size.
    std::vector<U8> b(4);
    switch (dt) {
        case DT_F32: {
            const F32 f = static_cast<F32>(v);
            memcpy(b.data(), &f, 4);
            return b;
        }
        case DT_F16: {
            const __fp16 h = static_cast<__fp16>(v);
            memcpy(b.data(), &h, 2);
            b.resize(2);
            return b;
        }
        case DT_U32: {
            // Converting a negative double straight to unsigned is undefined, so the value goes
            // through I32 first: -50 becomes 4294967246, bytes CE FF FF FF on a little-endian
            // machine.
            const U32 u = static_cast<U32>(static_cast<I32>(v));
            memcpy(b.data(), &u, 4);
            return b;
        }
        case DT_I32: {
            const I32 s = static_cast<I32>(v);
            memcpy(b.data(), &s, 4);
            return b;
        }
        // The one-byte types, DT_I8 and the two binary ones in the table, store the signed byte:
        // -50 becomes 0xCE.
        default: b.assign(1, static_cast<U8>(static_cast<INT8>(v))); return b;
    }
}

class FillRandomData : public ::testing::TestWithParam<FillCase> {};

// Every value, byte for byte, from the same rand() sequence; the sign rule of modes 1 and 2 and the range of the
// others on the widened values; the guard bytes past the count untouched.
TEST_P(FillRandomData, WritesTheModesValuesInTheTypesStorage)
{
    const FillCase &c = GetParam();
    const U32 count = 1000;
    const size_t guard = 16;
    // For an fp16 row this is 1000 * 2 + 16 = 2016 bytes, the last 16 of which must keep their
    // 0xA5.
    std::vector<U8> buffer(count * c.valueBytes + guard, 0xA5);
    srand(12345);
    fill_random_data(buffer.data(), count, c.dt, c.mode);
    // The same seed again replays the sequence that the filler drew. The loop below must therefore
    // call rand() once per value, in order, and no other code may draw from it in between.
    srand(12345);
    bool negative = false, positive = false;
    for (size_t i = 0; i < count; i++) {
        double want = c.mode == 3 ? 0.0 : 1.0;
        if (c.mode != 3 && c.mode != 4) {
            // A draw of 250 gives 0.25 - 0.5 = -0.25 for a float type; for an integer type a draw
            // modulo 100 of 0 gives -50 and one of 99 gives 49.
            want = is_float(c.dt) ? (rand() % 1000) / 1000.0 - 0.5 : static_cast<double>(rand() % 100 - 50);
            // The strict comparisons leave a zero as +0. Negating it would give -0, which equals 0
            // as a number but has other bytes and would fail the memcmp.
            want = (c.mode == 1 && want > 0) || (c.mode == 2 && want < 0) ? -want : want;
        }
        const std::vector<U8> expected = bytes_of(want, c.dt);
        ASSERT_EQ(0, memcmp(expected.data(), &buffer[i * c.valueBytes], c.valueBytes)) << "value " << i;
        // The stored bytes are those of `want`: the sign and range rules on the value they hold.
        const double v = as_stored(want, c.dt);
        negative = negative || v < 0;
        positive = positive || v > 0;
        if (c.mode == 3) {
            ASSERT_EQ(0.0, v);
        } else if (c.mode == 4) {
            ASSERT_EQ(1.0, v);
        } else if (is_float(c.dt)) {
            // The draws stop at 0.499, but mode 2 turns -0.5 into 0.5, so the upper bound is
            // inclusive.
            ASSERT_TRUE(v >= -0.5 && v <= 0.5) << v;
        } else {
            // 50 is reached the same way: the largest draw is 49, and mode 2 flips -50.
            ASSERT_TRUE(v >= -50 && v <= 50) << v;
        }
    }
    if (c.mode != 3 && c.mode != 4) {
        // Modes 0 and 7 must show both signs. This rests on 1000 draws being enough to produce
        // each of them at least once.
        EXPECT_EQ(c.mode != 2, negative) << "mode 1 keeps only values <= 0, mode 2 only values >= 0";
        EXPECT_EQ(c.mode != 1, positive) << "mode 1 keeps only values <= 0, mode 2 only values >= 0";
    }
    for (size_t i = count * c.valueBytes; i < buffer.size(); i++) {
        ASSERT_EQ(0xA5, buffer[i]) << "written past the count";
    }
}

INSTANTIATE_TEST_SUITE_P(TypesAndModes, FillRandomData, ::testing::ValuesIn(kFillCases),
    [](const ::testing::TestParamInfo<FillCase> &p) { return std::string(p.param.name); });

TEST(FillRandomDataEdges, NullBufferOrNoCountWritesNothing)
{
    std::vector<U8> buffer(8, 0xA5);
    // Mode 4 would write ones, so a single value written despite the count of 0 would show in the
    // buffer.
    fill_random_data(buffer.data(), 0, DT_F32, 4);
    EXPECT_EQ(std::vector<U8>(8, 0xA5), buffer);
    // There is no buffer to inspect here: returning without a crash is the check.
    fill_random_data(nullptr, 8, DT_F32, 0);
    // Neither looks at the type.
    fill_random_data(nullptr, 8, DT_F16_8Q, 0);
    fill_random_data(buffer.data(), 0, DT_U8, 0);
    EXPECT_EQ(std::vector<U8>(8, 0xA5), buffer);
}

class FillRandomDataDeathTest : public ::testing::TestWithParam<DataType> {};

TEST_P(FillRandomDataDeathTest, UnsupportedTypeEndsTheProcess)
{
    const DataType dt = GetParam();
    std::vector<U8> buffer(64, 0);
    // The message is matched as a regular expression, hence the escaped full stop.
    const std::string message = std::string("unsupported data type ") + DataTypeName[dt] + "\\.";
    EXPECT_FATAL(fill_random_data(buffer.data(), 4, dt, 0), message);
    // Mode 4 needs no random numbers, yet the type is refused all the same. The pattern leaves the
    // thread id and the line number open, so edits to convolution.cpp do not break it.
    EXPECT_FATAL(fill_random_data(buffer.data(), 4, dt, 4),
        "\\[ERROR\\] tid [0-9]+ convolution\\.cpp:L[0-9]+ "
        "unsupported data type");
}

INSTANTIATE_TEST_SUITE_P(Types, FillRandomDataDeathTest,
    ::testing::Values(DT_U8, DT_F16_8Q, DT_F32_8Q, DT_U8_Q, static_cast<DataType>(40)),
    [](const ::testing::TestParamInfo<DataType> &p) { return std::string("type") + std::to_string(p.param); });

// ---------------------------------------------------------------------------------------------------------------------
// Algorithm policies

TEST(ConvolutionArmPolicy, ValuesOfThePolicies)
{
    EXPECT_EQ(1, static_cast<I32>(ALG_POLICY_HEURISTIC));
    EXPECT_EQ(2, static_cast<I32>(ALG_POLICY_MEASURE));
}

struct PolicyCase {
    const char *name;
    TensorDesc input, filter, output;
    ConvolutionParamSpec p;
    // Passed separately from the filter's type because the two can differ: the f16_8q_filter row
    // has a DT_F16_8Q filter and the target DT_I8.
    DataType target;
};

// Output sizes must follow from the record: f32_nchw has 9 x 9 input, kernel 3, stride 2 and no
// padding, so (9 - 3) / 2 + 1 = 4. Later tests pick rows 0 and 1 by index and run them with F32
// buffers, so those two must stay float layers.
const PolicyCase kPolicyCases[] = {
    {"f32_winograd", tensor4df(DT_F32, DF_NCHWC8, 1, 16, 10, 10), tensor4df(DT_F32, DF_NCHW, 16, 16, 3, 3),
        tensor4df(DT_F32, DF_NCHWC8, 1, 16, 10, 10), record(16, 3, 1, 1, 1, 1), DT_F32},
    {"f32_nchw", tensor4df(DT_F32, DF_NCHW, 2, 3, 9, 9), tensor4df(DT_F32, DF_NCHW, 8, 3, 3, 3),
        tensor4df(DT_F32, DF_NCHWC8, 2, 8, 4, 4), record(8, 3, 2, 0, 1, 1), DT_F32},
    {"f32_gemm_stride2", tensor4df(DT_F32, DF_NCHWC8, 1, 16, 11, 11), tensor4df(DT_F32, DF_NCHW, 16, 16, 3, 3),
        tensor4df(DT_F32, DF_NCHWC8, 1, 16, 6, 6), record(16, 3, 2, 1, 1, 1), DT_F32},
    {"f16_winograd", tensor4df(DT_F16, DF_NCHWC8, 1, 8, 6, 6), tensor4df(DT_F16, DF_NCHW, 16, 8, 3, 3),
        tensor4df(DT_F16, DF_NCHWC8, 1, 16, 6, 6), record(16, 3, 1, 1, 1, 1), DT_F16},
    {"i8_nchw", tensor4df(DT_I8, DF_NCHW, 1, 16, 8, 8), tensor4df(DT_I8, DF_NCHW, 16, 16, 3, 3),
        tensor4df(DT_I8, DF_NCHWC8, 1, 16, 8, 8), record(16, 3, 1, 1, 1, 1), DT_I8},
    {"f16_8q_filter", tensor4df(DT_F16, DF_NCHWC8, 1, 16, 8, 8), tensor4df(DT_F16_8Q, DF_NCHW, 16, 16, 3, 3),
        tensor4df(DT_F16, DF_NCHWC8, 1, 16, 8, 8), record(16, 3, 1, 1, 1, 1), DT_I8},
    {"bnn_target", tensor4df(DT_F16, DF_NCHWC8, 1, 16, 8, 8), tensor4df(DT_BIN11, DF_NCHW, 16, 16, 3, 3),
        tensor4df(DT_F16, DF_NCHWC8, 1, 16, 8, 8), record(16, 3, 1, 1, 1, 1), DT_BIN11},
    {"f32_5d", desc_innermost_first(DT_F32, DF_NCHW, {6, 5, 4, 8, 1}),
        desc_innermost_first(DT_F32, DF_NCHW, {1, 1, 1, 8, 8}),
        desc_innermost_first(DT_F32, DF_NCHWC8, {6, 5, 4, 8, 1}), record(8, 1, 1, 0, 1, 1), DT_F32},
};

class ConvolutionArmPolicyCases : public ::testing::TestWithParam<PolicyCase> {};

// The measuring policy chooses what the rule chooses, leaves nothing allocated, and keeps a chosen algorithm.
TEST_P(ConvolutionArmPolicyCases, MeasuringChoosesTheRulesAlgorithmAndFreesItsOperands)
{
    const PolicyCase &c = GetParam();
    ConvolutionAlgorithm rule = CONV_ALG_UNSET, measured = CONV_ALG_UNSET;
    // The rule runs before the counters are read, so its own allocations stay out of the
    // comparison.
    ASSERT_EQ(SUCCESS,
        convolution_infer_forward_algorithm_arm(
            c.input, c.filter, c.output, c.p, ALG_POLICY_HEURISTIC, &rule, c.target));
    const long long made = newBlocks.load(), before = liveBlocks.load();
    const Status status = convolution_infer_forward_algorithm_arm(
        c.input, c.filter, c.output, c.p, ALG_POLICY_MEASURE, &measured, c.target);
    // Read straight after the call, before any assertion can allocate for a message and blur the
    // count.
    const long long after = liveBlocks.load();
    // Without this check the leak test would also pass if the measuring policy never allocated
    // anything.
    EXPECT_GT(newBlocks.load(), made) << "no test operands made";
    ASSERT_EQ(SUCCESS, status);
    EXPECT_EQ(rule, measured);
    // Equality with the rule is not enough, as both could have left the choice unset.
    EXPECT_TRUE(measured == CONV_ALG_GEMM || measured == CONV_ALG_GEMM_ICNCHW || measured == CONV_ALG_WINOGRAD ||
        measured == CONV_ALG_BNN)
        << measured;
    EXPECT_EQ(before, after) << "blocks left allocated";
    // CONV_ALG_DIRECT is not among the four results accepted above, so getting it back shows that
    // the preset choice was kept and not measured anew.
    ConvolutionAlgorithm chosen = CONV_ALG_DIRECT;
    EXPECT_EQ(SUCCESS,
        convolution_infer_forward_algorithm_arm(
            c.input, c.filter, c.output, c.p, ALG_POLICY_MEASURE, &chosen, c.target));
    EXPECT_EQ(CONV_ALG_DIRECT, chosen);
}

INSTANTIATE_TEST_SUITE_P(Layers, ConvolutionArmPolicyCases, ::testing::ValuesIn(kPolicyCases),
    [](const ::testing::TestParamInfo<PolicyCase> &p) { return std::string(p.param.name); });

TEST(ConvolutionArmPolicy, OtherPoliciesAndRanksAreRefused)
{
    const PolicyCase &c = kPolicyCases[0];
    // The numbers on either side of the two valid policies, 1 and 2, and a negative one.
    for (I32 policy : {0, 3, -1}) {
        ConvolutionAlgorithm alg = CONV_ALG_UNSET;
        EXPECT_EQ(NOT_SUPPORTED,
            convolution_infer_forward_algorithm_arm(
                c.input, c.filter, c.output, c.p, static_cast<AlgorithmPolicy>(policy), &alg, c.target))
            << policy;
        EXPECT_EQ(CONV_ALG_UNSET, alg);
    }
    ConvolutionAlgorithm alg = CONV_ALG_UNSET;
    // The policy is valid here; the input of three dimensions is what gets refused.
    EXPECT_EQ(NOT_SUPPORTED,
        convolution_infer_forward_algorithm_arm(
            tensor3df(DT_F32, DF_NCHW, 1, 16, 10), c.filter, c.output, c.p, ALG_POLICY_MEASURE, &alg, c.target));
    EXPECT_EQ(CONV_ALG_UNSET, alg);
}

// A layer prepared under the measuring policy runs: its choice takes the filter re-layout, the scratch sizing and the
// kernel, and gives the result of the rule's choice.
TEST(ConvolutionArmPolicy, MeasuredChoiceRunsTheLayer)
{
    for (const PolicyCase &c : {kPolicyCases[0], kPolicyCases[1]}) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<F32>> outputs;
        // The order fixes the meaning of the results: outputs[0] comes from the rule, outputs[1]
        // from measuring.
        for (AlgorithmPolicy policy : {ALG_POLICY_HEURISTIC, ALG_POLICY_MEASURE}) {
            ConvolutionAlgorithm alg = CONV_ALG_UNSET;
            ASSERT_EQ(SUCCESS,
                convolution_infer_forward_algorithm_arm(c.input, c.filter, c.output, c.p, policy, &alg, c.target));
            // Fixed seeds give both passes the same input, filter and bias, so a difference in the
            // outputs can only come from the chosen algorithm.
            std::vector<F32> input = armop::random_f32(tensorNumElements(c.input), 3);
            std::vector<F32> filter = armop::random_f32(tensorNumElements(c.filter), 4);
            // Dimensions are stored innermost first, so dims[2] is the channel count: one bias per
            // output channel.
            std::vector<F32> bias = armop::random_f32(c.output.dims[2], 5);
            U32 fb = 0, tb = 0;
            ASSERT_EQ(SUCCESS, convolution_transform_filter_bytes_arm(c.filter, c.p, alg, &fb));
            // fb counts bytes, and the filter values of both rows take four each.
            std::vector<F32> ftm(fb / 4);
            TensorDesc ftmDesc;
            // Fills in ftmDesc, which the scratch sizing and the run below both need, so the
            // re-layout has to come first.
            ASSERT_EQ(
                SUCCESS, convolution_transform_filter_arm(c.filter, filter.data(), c.p, alg, &ftmDesc, ftm.data()));
            ASSERT_EQ(SUCCESS, convolution_infer_forward_tmp_bytes_arm(c.input, ftmDesc, c.output, c.p, alg, &tb));
            std::vector<U8> tmp(tb);
            std::vector<F32> out(tensorNumElements(c.output));
            // The scales pointer is null, as these float layers bring no quantisation scales.
            ASSERT_EQ(SUCCESS,
                convolution_arm(c.input, input.data(), ftmDesc, ftm.data(), c.p, alg, ftmDesc, nullptr,
                    tensor1d(DT_F32, c.output.dims[2]), bias.data(), tb, tmp.data(), c.output, out.data(),
                    activation(AM_None), ARM_V8));
            outputs.push_back(out);
        }
        // Exact equality, without a tolerance. Both entries exist at this point, because a failed
        // ASSERT in the loop would have left the test.
        EXPECT_EQ(outputs[0], outputs[1]);
    }
}

}  // namespace
