// Portable statistics pooling against a scalar model of the per-feature sums, for fp32 and fp16, over a table of
// feature counts (whole register blocks, remainders), windows (overlapping, empty, fractional counts) and batch
// ranks; the refused records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "extract_pooling_general.h"
#include "scalar_model_util.h"

namespace {

// Covers frames start up to but not including end. The count is given separately because it may be
// fractional, such as 2.5 for the two frames of {1, 3}.
struct Window {
    I32 start, end;
    F32 count;
};

struct PoolCase {
    const char *name;
    std::vector<U32> batchDims;  // dims[2..]
    U32 F, T;
    I32 includeVariance, logCount;
    F32 floor;
    std::vector<Window> windows;
    U32 extraColumns;  // W beyond the row width, left unwritten
};

// There is no bound on the loop here, so a case may list at most the eight windows that a record
// can hold; eight_windows uses them all.
ExtractPoolingParamSpec record_of(const PoolCase &k)
{
    ExtractPoolingParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.include_variance = k.includeVariance;
    p.num_log_count = k.logCount;
    p.variance_floor = k.floor;
    p.num_windows = (I32)k.windows.size();
    for (size_t j = 0; j < k.windows.size(); j++) {
        p.counts[j] = k.windows[j].count;
        p.forward_indexes[2 * j] = k.windows[j].start;
        p.forward_indexes[2 * j + 1] = k.windows[j].end;
    }
    return p;
}

// The rows vary one edge each or a few together. For example, xvector_like_tail has 1 + 2 * 37 =
// 75 used columns and 3 extra ones, no_features has rows of log counts alone, and
// empty_window_count0 divides by zero and must still match the model.
const PoolCase kCases[] = {
    {"one_sequence", {}, 7, 10, 1, 1, 1e-6f, {{0, 10, 10.0f}, {2, 5, 3.0f}}, 0},
    {"blocks_and_tails", {2}, 40, 13, 1, 2, 1e-6f, {{0, 13, 13.0f}, {3, 9, 6.0f}, {8, 13, 5.0f}}, 0},
    {"xvector_like_tail", {}, 37, 9, 1, 1, 0.01f, {{0, 9, 9.0f}, {4, 4, 0.5f}, {1, 3, 2.5f}}, 3},
    {"means_only_no_log", {3, 2}, 33, 6, 0, 0, 0.0f, {{0, 6, 6.0f}, {5, 6, 1.0f}}, 0},
    {"no_features", {2}, 0, 4, 1, 3, 1e-6f, {{0, 4, 4.0f}, {1, 2, 1.0f}}, 0},
    {"empty_window_count0", {}, 9, 4, 1, 1, 1e-3f, {{2, 2, 0.0f}, {0, 4, 4.0f}}, 0},
    {"feature_and_frame_chunks", {}, 1031, 40, 1, 1, 1e-6f, {{3, 37, 34.0f}, {0, 40, 40.0f}}, 2},
    {"eight_windows", {}, 64, 16, 1, 1, 1e-6f,
        {{0, 2, 2.0f}, {2, 4, 2.0f}, {4, 8, 4.0f}, {0, 16, 16.0f}, {8, 16, 8.0f}, {1, 15, 14.0f}, {7, 8, 1.0f},
            {15, 16, 1.0f}},
        0},
};

struct Combination {
    PoolCase pool;
    DataType dt;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of Combination.
void PrintTo(const Combination &c, std::ostream *os)
{
    *os << c.pool.name << (c.dt == DT_F32 ? "/f32" : "/f16");
}

class ExtractPoolingModel : public ::testing::TestWithParam<Combination> {};

TEST_P(ExtractPoolingModel, MatchesScalarModel)
{
    const PoolCase &k = GetParam().pool;
    const DataType dt = GetParam().dt;
    const bool half = (dt == DT_F16);
    // Without batch dimensions the product stays 1, a single sequence; {3, 2} gives 6 sequences.
    U32 B = 1;
    for (U32 d : k.batchDims)
        B *= d;
    const U32 n = (U32)k.windows.size();
    const U32 rowWidth = k.logCount + k.F * (k.includeVariance ? 2 : 1);
    const U32 W = rowWidth + k.extraColumns;

    TensorDesc inputDesc = tensor0d();
    inputDesc.dt = dt;
    inputDesc.df = DF_NORMAL;
    inputDesc.nDims = 2 + (U32)k.batchDims.size();
    // Dimension 0 is the innermost one, so the features of a frame are adjacent, then come the
    // frames, then the batch dimensions.
    inputDesc.dims[0] = k.F;
    inputDesc.dims[1] = k.T;
    for (size_t i = 0; i < k.batchDims.size(); i++)
        inputDesc.dims[2 + i] = k.batchDims[i];
    // The copy carries over the type, the format and the batch dimensions; only the row width and
    // the number of rows differ.
    TensorDesc outputDesc = inputDesc;
    outputDesc.dims[0] = W;
    outputDesc.dims[1] = n;

    // Features with a large common offset, so that the variance is a difference of close sums.
    std::vector<F32> input = scalar_model::random_f32((size_t)B * k.T * k.F, 21, 2.0f, 3.0f);
    // The inputs are rounded to half precision before the model sums them, so that the model and
    // the operator start from the same values.
    if (half) {
        for (auto &v : input)
            v = float(F16(v));
    }
    // Columns beyond rowWidth keep this sentinel in the model, so the final comparison also shows
    // whether the operator wrote there. 777 is exact in fp16 as well.
    std::vector<F32> expected((size_t)B * n * W, 777.0f);
    for (U32 b = 0; b < B; b++)
        for (U32 j = 0; j < n; j++) {
            const Window &w = k.windows[j];
            // Rows are ordered by sequence, then by window. In blocks_and_tails, with n = 3 and W
            // = 82, window 2 of sequence 1 is row 5 and starts at element 410.
            F32 *row = &expected[((size_t)b * n + j) * W];
            for (I32 l = 0; l < k.logCount; l++)
                row[l] = std::log(w.count);
            // The results are compared bit for bit, so the order of operations matters:
            // multiplying by a rounded reciprocal can differ in the last bit from dividing by the
            // count. For count 0 this is infinity, and infinity times a sum of 0 gives the NaN
            // mean.
            const F32 r = 1.0f / w.count;
            for (U32 f = 0; f < k.F; f++) {
                F32 sum = 0.0f, sum2 = 0.0f;
                for (I32 t = w.start; t < w.end; t++) {
                    const F32 x = input[((size_t)b * k.T + t) * k.F + f];
                    sum = sum + x;
                    const F32 sq = x * x;
                    sum2 = sum2 + sq;
                }
                const F32 mean = r * sum;
                row[k.logCount + f] = mean;
                if (k.includeVariance) {
                    const F32 m2 = r * sum2;
                    const F32 mm = mean * mean;
                    const F32 var = m2 - mm;
                    // A NaN variance compares false and so passes through the square root instead
                    // of being replaced by the floor.
                    row[k.logCount + k.F + f] = (var < k.floor) ? std::sqrt(k.floor) : std::sqrt(var);
                }
            }
        }

    std::vector<U8> inputBuffer(tensorNumBytes(inputDesc) + 4);  // never empty: a null pointer is fatal
    std::vector<U8> outputBuffer(tensorNumBytes(outputDesc));
    // The elements are copied as bytes because one U8 buffer serves both types, with 2 or 4 bytes
    // per element.
    for (size_t i = 0; i < input.size(); i++) {
        if (half) {
            F16 v(input[i]);
            std::memcpy(&inputBuffer[2 * i], &v, 2);
        } else {
            std::memcpy(&inputBuffer[4 * i], &input[i], 4);
        }
    }
    for (size_t i = 0; i < expected.size(); i++) {  // the sentinel in every element
        if (half) {
            F16 v(777.0f);
            std::memcpy(&outputBuffer[2 * i], &v, 2);
        } else {
            F32 v = 777.0f;
            std::memcpy(&outputBuffer[4 * i], &v, 4);
        }
    }
    ASSERT_EQ(
        extract_pooling_general(inputDesc, inputBuffer.data(), record_of(k), outputDesc, outputBuffer.data()), SUCCESS);
    size_t mismatches = 0;
    for (size_t i = 0; i < expected.size(); i++) {
        // The model is computed in F32 and rounded to half only here, once per result. got starts
        // at 0 because an fp16 copy fills just two of its four bytes.
        U32 got = 0, want = half ? F16(expected[i]).bits() : scalar_model::f32_bits(expected[i]);
        std::memcpy(&got, &outputBuffer[i * dataTypeBytes(dt)], dataTypeBytes(dt));
        // The counter rises only for differing elements. The first five are reported in detail and
        // the rest are merely counted, which keeps a broken wide case readable.
        if (got != want && mismatches++ < 5) {
            ADD_FAILURE() << "element " << i << " (row " << i / W << ", column " << i % W << ") want " << expected[i];
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// Pairs each of the 8 cases with both types, 16 combinations in all.
std::vector<Combination> all_combinations()
{
    std::vector<Combination> r;
    for (const auto &c : kCases)
        for (DataType dt : {DT_F32, DT_F16})
            r.push_back({c, dt});
    return r;
}

INSTANTIATE_TEST_SUITE_P(Table, ExtractPoolingModel, ::testing::ValuesIn(all_combinations()),
    [](const ::testing::TestParamInfo<Combination> &paramInfo) {
        // Test names must be unique and may not contain a slash, so the type is appended with an
        // underscore, unlike in PrintTo.
        return std::string(paramInfo.param.pool.name) + (paramInfo.param.dt == DT_F32 ? "_f32" : "_f16");
    });

// ---- fixed values ----

ExtractPoolingParamSpec one_window(I32 start, I32 end, F32 count, F32 floor)
{
    ExtractPoolingParamSpec p;
    std::memset(&p, 0, sizeof(p));
    // With variance and one log count, a single feature gives a row of three values: log count,
    // mean, deviation.
    p.include_variance = 1;
    p.num_log_count = 1;
    p.variance_floor = floor;
    p.num_windows = 1;
    p.counts[0] = count;
    p.forward_indexes[0] = start;
    p.forward_indexes[1] = end;
    return p;
}

// The input is four frames of one feature. The values in it must not matter, as none of the
// windows used here covers a frame.
TEST(ExtractPooling, EmptyWindowValues)
{
    const TensorDesc inputDesc = tensor2df(DT_F32, DF_NORMAL, 4, 1);
    const TensorDesc outputDesc = tensor2df(DT_F32, DF_NORMAL, 1, 3);
    std::vector<F32> input = {1, 2, 3, 4}, output(3);
    // count 0.5 passes the truncation rule with an empty window: mean 0, deviation sqrt(floor).
    ASSERT_EQ(
        extract_pooling_general(inputDesc, input.data(), one_window(1, 1, 0.5f, 0.04f), outputDesc, output.data()),
        SUCCESS);
    EXPECT_EQ(output[0], std::log(0.5f));
    EXPECT_EQ(output[1], 0.0f);
    EXPECT_EQ(output[2], std::sqrt(0.04f));
    ASSERT_EQ(extract_pooling_general(inputDesc, input.data(), one_window(1, 1, 0.5f, 0.0f), outputDesc, output.data()),
        SUCCESS);
    EXPECT_EQ(output[2], 0.0f);
    // count 0: -inf log count, NaN mean and deviation.
    ASSERT_EQ(extract_pooling_general(inputDesc, input.data(), one_window(3, 3, 0.0f, 0.0f), outputDesc, output.data()),
        SUCCESS);
    // The reciprocal of the count is infinite here, and infinity times the empty sum of 0 is NaN.
    // The floor does not hide it, so the deviation is NaN too.
    EXPECT_EQ(output[0], -std::numeric_limits<F32>::infinity());
    EXPECT_TRUE(std::isnan(output[1]));
    EXPECT_TRUE(std::isnan(output[2]));
}

TEST(ExtractPooling, FractionalCountAndFloorBoundary)
{
    const TensorDesc inputDesc = tensor2df(DT_F32, DF_NORMAL, 2, 1);
    const TensorDesc outputDesc = tensor2df(DT_F32, DF_NORMAL, 1, 3);
    std::vector<F32> input = {1.0f, 3.0f}, output(3);
    ASSERT_EQ(extract_pooling_general(inputDesc, input.data(), one_window(0, 2, 2.5f, 0.0f), outputDesc, output.data()),
        SUCCESS);
    EXPECT_EQ(output[0], std::log(2.5f));
    // The sum 1 + 3 = 4 is divided by the recorded count, giving 1.6, and not by the two frames,
    // which would give 2.
    EXPECT_EQ(output[1], 4.0f / 2.5f);
    // frames 1 and 3 with count 2: variance exactly 1. A floor of 1 keeps it; a floor just above replaces it.
    ASSERT_EQ(extract_pooling_general(inputDesc, input.data(), one_window(0, 2, 2.0f, 1.0f), outputDesc, output.data()),
        SUCCESS);
    // The mean is 4 / 2 = 2 and the mean square 10 / 2 = 5, so the variance is 5 - 4 = 1, without
    // rounding.
    EXPECT_EQ(output[2], 1.0f);
    // The next float after 1 is the smallest floor that exceeds the variance, which pins the
    // comparison to the exact boundary.
    const F32 above = std::nextafter(1.0f, 2.0f);
    ASSERT_EQ(
        extract_pooling_general(inputDesc, input.data(), one_window(0, 2, 2.0f, above), outputDesc, output.data()),
        SUCCESS);
    EXPECT_EQ(output[2], std::sqrt(above));
}

// An unsupported type is reported by the return value and does not end the process. The output is
// filled with 5 beforehand to show that nothing was written.
TEST(ExtractPooling, UnsupportedTypeLeavesOutput)
{
    TensorDesc inputDesc = tensor2df(DT_I32, DF_NORMAL, 2, 1);
    const TensorDesc outputDesc = tensor2df(DT_I32, DF_NORMAL, 1, 3);
    std::vector<I32> input = {1, 3}, output(3, 5);
    EXPECT_EQ(extract_pooling_general(inputDesc, input.data(), one_window(0, 2, 2.0f, 0.0f), outputDesc, output.data()),
        NOT_SUPPORTED);
    EXPECT_EQ(output, std::vector<I32>(3, 5));
}

// ---- refused records: what a model file can carry that would address outside the tensors ----

struct Refusal {
    const char *name;
    ExtractPoolingParamSpec record;
    U32 W, n;
    const char *message;
};

TEST(ExtractPoolingDeath, RefusesRecordsOutsideTheTensors)
{
    const TensorDesc inputDesc = tensor2df(DT_F32, DF_NORMAL, 4, 2);  // T = 4, F = 2
    // The 64 elements cover the largest output described below, 9 rows of 5.
    std::vector<F32> input(8, 1.0f), output(64);
    std::vector<Refusal> refusals;
    // A valid record for this input: one log count, two means and two deviations need 5 columns.
    // The later cases each spoil one thing about it.
    ExtractPoolingParamSpec p = one_window(0, 4, 4.0f, 0.0f);
    // The count of 4 equals 5 - 1, so only the end lies outside the 4 frames; the next case does
    // the same for the start.
    refusals.push_back({"end beyond the frames", one_window(1, 5, 4.0f, 0.0f), 5, 1, "end <= frames"});
    refusals.push_back({"negative start", one_window(-1, 3, 4.0f, 0.0f), 5, 1, "start >= 0"});
    // The nine come from the output's rows, while the record still says one window, so the limit
    // has to hold for the output's shape too.
    refusals.push_back({"nine windows", p, 5, 9, "numWindows <= 8"});
    ExtractPoolingParamSpec negative = p;
    // A row of -2 + 4 = 2 columns would fit the width of 5, so the width check alone would not
    // stop this record.
    negative.num_log_count = -2;
    refusals.push_back({"negative log count", negative, 5, 1, "num_log_count >= 0"});
    refusals.push_back({"row wider than the output", p, 4, 1, "rowWidth <= W"});
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        const TensorDesc outputDesc = tensor2df(DT_F32, DF_NORMAL, r.n, r.W);
        EXPECT_FATAL(extract_pooling_general(inputDesc, input.data(), r.record, outputDesc, output.data()), r.message);
    }
    // An output with fewer sequences than the input.
    const TensorDesc input3 = tensor3df(DT_F32, DF_NORMAL, 2, 2, 2);
    // One row of 5 columns suits the record, so the only mismatch is one output sequence for two
    // input sequences.
    const TensorDesc output3 = tensor3df(DT_F32, DF_NORMAL, 1, 1, 5);
    EXPECT_FATAL(extract_pooling_general(input3, input.data(), one_window(0, 2, 2.0f, 0.0f), output3, output.data()),
        "outputBatches >= batches");
    // All other arguments are valid, which leaves the null input as the cause. The parenthesis in
    // the message is escaped because the text is matched as a regular expression.
    EXPECT_FATAL(extract_pooling_general(inputDesc, nullptr, p, tensor2df(DT_F32, DF_NORMAL, 1, 5), output.data()),
        "Null Pointer\\) = NULL_POINTER");
}

}  // namespace
