// The statistics pooling operator: log count, means and deviations per window against a scalar model, and the
// refusal of records whose windows do not fit the input.
#include <cmath>

#include "extract_pooling_cpu.hpp"
#include "op_harness.h"

using namespace qiv_test;

namespace {

// Windows are half-open pairs of start and end frame. The count of each is derived as end minus
// start, so {5, 20} counts 15, {4, 4} counts 0 and {5, 4} counts -1; cases that need a count at
// odds with the window replace it afterwards through with_count.
ExtractPoolingParamSpec pooling_spec(std::vector<std::pair<I32, I32>> windows, I32 logCount, bool stddev, F32 floor)
{
    ExtractPoolingParamSpec p;
    // Clears the entries of unused windows, so that the record has no indeterminate values when
    // the operator reads it.
    std::memset(&p, 0, sizeof(p));
    p.output_stddev = stddev ? 1 : 0;
    p.log_count_dim = logCount;
    p.variance_floor = floor;
    p.num_windows = static_cast<I32>(windows.size());
    // At most eight windows are written, which keeps the indexes inside the record, while
    // num_windows above still takes the full size of the list.
    for (size_t j = 0; j < windows.size() && j < 8; j++) {
        p.forward_indexes[2 * j] = windows[j].first;
        p.forward_indexes[2 * j + 1] = windows[j].second;
        p.counts[j] = static_cast<F32>(windows[j].second - windows[j].first);
    }
    return p;
}

// Row j: logCount copies of log(count), the means, then sqrt(max(E[x^2] - mean^2, floor)), in double.
std::vector<double> pooling_model(const std::vector<F32> &x, U32 F, const ExtractPoolingParamSpec &p)
{
    std::vector<double> y;
    for (I32 j = 0; j < p.num_windows; j++) {
        I32 s = p.forward_indexes[2 * j], e = p.forward_indexes[2 * j + 1];
        // The divisor is the record's count and not e - s, so a window without frames and a count
        // of 0.5 still gives a finite log and means of 0 / 0.5 = 0.
        double count = p.counts[j];
        for (I32 k = 0; k < p.log_count_dim; k++) {
            y.push_back(std::log(count));
        }
        std::vector<double> mean(F, 0.0), square(F, 0.0);
        for (I32 t = s; t < e; t++) {
            for (U32 f = 0; f < F; f++) {
                // Frames lie one after the other with F features each: with F = 3, feature 1 of
                // frame 2 is x[7].
                mean[f] += x[t * F + f];
                square[f] += static_cast<double>(x[t * F + f]) * x[t * F + f];
            }
        }
        for (U32 f = 0; f < F; f++) {
            // The mean must be divided before the deviation loop, which squares the finished mean.
            mean[f] /= count;
            y.push_back(mean[f]);
        }
        if (p.output_stddev) {
            for (U32 f = 0; f < F; f++) {
                double variance = square[f] / count - mean[f] * mean[f];
                // The floor bounds the variance and not the deviation, so the smallest result is
                // sqrt(floor). It also catches a difference that rounding has made slightly
                // negative, whose root would be NaN.
                y.push_back(std::sqrt(std::max(variance, static_cast<double>(p.variance_floor))));
            }
        }
    }
    return y;
}

struct PoolCase {
    const char *name;
    U32 F, T;
    std::vector<std::pair<I32, I32>> windows;
    I32 logCount;
    bool stddev;
};

class PoolingRun : public ::testing::TestWithParam<PoolCase> {};

TEST_P(PoolingRun, MatchesTheScalarModel)
{
    const PoolCase &c = GetParam();
    ExtractPoolingParamSpec p = pooling_spec(c.windows, c.logCount, c.stddev, 1e-10f);
    std::vector<F32> x = random_values(c.F * c.T, 9);
    Driver driver(
        std::make_shared<ExtractPoolingCPU>(DT_F32, p), {make_tensor(tensor3df(DT_F32, DF_MTK, 1, c.T, c.F), x)});
    // The output's description is read only after this call, and the shape is checked before
    // anything is computed.
    driver.prepare();
    TensorDesc out = driver.outputs[0].get_desc();
    // A row holds the log counts, F means and, if asked for, F deviations: three_windows gives 2 +
    // 4 * 2 = 10 columns in 3 rows.
    EXPECT_EQ(out.dims[0], c.logCount + c.F * (c.stddev ? 2 : 1));
    EXPECT_EQ(out.dims[1], c.windows.size());
    driver.run();
    std::vector<F32> y = values_of<F32>(driver.outputs[0]);
    std::vector<double> expected = pooling_model(x, c.F, p);
    // Stops the test on a size mismatch, since the loop below indexes both vectors with the same
    // i.
    ASSERT_EQ(y.size(), expected.size());
    for (size_t i = 0; i < y.size(); i++) {
        // The bound is absolute near 0 and relative for large values: an expected 0 allows 1e-5,
        // an expected 3 allows 4e-5.
        EXPECT_NEAR(y[i], expected[i], 1e-5 * (1.0 + std::fabs(expected[i]))) << i;
    }
}

// The third case has overlapping windows and one of a single frame, {19, 20}. That one has
// variance 0, so its deviations come from the floor: sqrt(1e-10) = 1e-5.
INSTANTIATE_TEST_SUITE_P(ExtractPooling, PoolingRun,
    ::testing::Values(PoolCase{"one_window", 3, 10, {{0, 10}}, 1, true},
        PoolCase{"means_only", 5, 12, {{0, 12}}, 0, false},
        PoolCase{"three_windows", 4, 20, {{0, 10}, {5, 20}, {19, 20}}, 2, true}),
    [](const ::testing::TestParamInfo<PoolCase> &paramInfo) { return std::string(paramInfo.param.name); });

// Four frames of 0.5 have mean 0.5 and variance 1 / 4 - 0.25 = 0, which the floor of 1e-6
// replaces. Without log counts the row is just the mean and the deviation.
TEST(ExtractPooling, EqualFramesGiveTheFlooredDeviation)
{
    ExtractPoolingParamSpec p = pooling_spec({{0, 4}}, 0, true, 1e-6f);
    Driver driver(std::make_shared<ExtractPoolingCPU>(DT_F32, p),
        {make_tensor(tensor3df(DT_F32, DF_MTK, 1, 4, 1), std::vector<F32>{0.5f, 0.5f, 0.5f, 0.5f})});
    driver.prepare();
    driver.run();
    std::vector<F32> y = values_of<F32>(driver.outputs[0]);
    EXPECT_FLOAT_EQ(y[0], 0.5f);
    EXPECT_FLOAT_EQ(y[1], std::sqrt(1e-6f));
    EXPECT_EQ(driver.op->op_type(), 91);
}

// Works on a copy of the record and leaves the frame indexes alone, so the count can be made to
// disagree with its window.
ExtractPoolingParamSpec with_count(ExtractPoolingParamSpec p, F32 count, int window = 0)
{
    p.counts[window] = count;
    return p;
}

// A window with no frame and a count in (0, 1) passes the count check: log(count), means 0, and deviations of
// sqrt(floor) (or 0 with a floor of 0), beside ordinary windows that it leaves as they are.
struct EmptyWindowCase {
    const char *name;
    F32 count, floor;
};

class PoolingEmptyWindow : public ::testing::TestWithParam<EmptyWindowCase> {};

TEST_P(PoolingEmptyWindow, GivesZeroMeansAndTheFlooredDeviation)
{
    const EmptyWindowCase &c = GetParam();
    const U32 F = 3, T = 10;
    // Only the middle window is empty. Its derived count of 0 would be refused, so with_count
    // replaces it with the case's fraction.
    ExtractPoolingParamSpec p = with_count(pooling_spec({{0, 10}, {4, 4}, {2, 5}}, 1, true, c.floor), c.count, 1);
    std::vector<F32> x = random_values(F * T, 4);
    Driver driver(std::make_shared<ExtractPoolingCPU>(DT_F32, p), {make_tensor(tensor3df(DT_F32, DF_MTK, 1, T, F), x)});
    driver.prepare();
    driver.run();
    std::vector<F32> y = values_of<F32>(driver.outputs[0]);
    // With F = 3 a row is 7 wide, so the empty window's row has its log count at y[7], means at
    // y[8] to y[10] and deviations at y[11] to y[13].
    const U32 W = 1 + 2 * F;
    ASSERT_EQ(y.size(), 3 * W);
    EXPECT_EQ(y[W], std::log(c.count));
    for (U32 f = 0; f < F; f++) {
        EXPECT_EQ(y[W + 1 + f], 0.0f) << f;
        EXPECT_EQ(y[W + 1 + F + f], std::sqrt(c.floor)) << f;
    }
    std::vector<double> expected = pooling_model(x, F, p);
    // Row 1 was compared exactly above; the rows on either side show that the empty window did not
    // disturb its neighbours.
    for (U32 i : {0u, 2u}) {
        for (U32 k = 0; k < W; k++) {
            EXPECT_NEAR(y[i * W + k], expected[i * W + k], 1e-5 * (1.0 + std::fabs(expected[i * W + k]))) << i << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ExtractPooling, PoolingEmptyWindow,
    ::testing::Values(EmptyWindowCase{"half_count", 0.5f, 1e-6f}, EmptyWindowCase{"small_count", 1e-3f, 0.25f},
        EmptyWindowCase{"no_floor", 0.75f, 0.0f}),
    [](const ::testing::TestParamInfo<EmptyWindowCase> &paramInfo) { return std::string(paramInfo.param.name); });
// Changes the number alone, so the window entries no longer match it. This is how a record can
// claim nine windows without nine being written.
ExtractPoolingParamSpec with_windows(ExtractPoolingParamSpec p, I32 n)
{
    p.num_windows = n;
    return p;
}

struct PoolRefusal {
    const char *name;
    ExtractPoolingParamSpec p;
    const char *message;
};

class PoolingRefuses : public ::testing::TestWithParam<PoolRefusal> {};

// The refusal is expected from prepare(), before any pooling, so the input of 10 frames with 3
// features is given no values.
TEST_P(PoolingRefuses, WindowsThatDoNotFitTheFrames)
{
    Driver driver(
        std::make_shared<ExtractPoolingCPU>(DT_F32, GetParam().p), {make_tensor(tensor3df(DT_F32, DF_MTK, 1, 10, 3))});
    EXPECT_FATAL(driver.prepare(), GetParam().message);
}

// The messages name the last covered frame, one less than the stored end: {0, 12} covers 0 to 11
// and {5, 4} covers 5 to 3. The reversed window also has count -1, yet the frame range is what
// must be reported. An empty window may count 0.5 but not 1.
INSTANTIATE_TEST_SUITE_P(ExtractPooling, PoolingRefuses,
    ::testing::Values(PoolRefusal{"beyond_frames", pooling_spec({{0, 12}}, 1, true, 1e-6f),
                          "window 0 covers frames 0 to 11, outside the input's 10 frames"},
        PoolRefusal{"negative_start", pooling_spec({{-2, 4}}, 1, true, 1e-6f), "window 0 covers frames -2 to 3"},
        PoolRefusal{"reversed_window", pooling_spec({{5, 4}}, 1, true, 1e-6f),
            "window 0 covers frames 5 to 3, outside the input's 10 frames or reversed"},
        PoolRefusal{"empty_window_counting_zero", pooling_spec({{4, 4}}, 1, true, 1e-6f),
            "window 0 counts 0, but the count divides its sums and must be positive"},
        PoolRefusal{"negative_count", with_count(pooling_spec({{4, 4}}, 1, true, 1e-6f), -0.5f),
            "window 0 counts -0.5, but the count divides its sums and must be positive"},
        PoolRefusal{"nan_count", with_count(pooling_spec({{4, 4}}, 1, true, 1e-6f), std::nanf("")),
            "window 0 counts nan, but the count divides its sums and must be positive"},
        PoolRefusal{"count_of_empty_window_reaching_1", with_count(pooling_spec({{4, 4}}, 1, true, 1e-6f), 1.0f),
            "window 0 has 0 frames but counts 1"},
        PoolRefusal{"count_differs", with_count(pooling_spec({{0, 10}}, 1, true, 1e-6f), 9.0f),
            "window 0 has 10 frames but counts 9"},
        PoolRefusal{
            "nine_windows", with_windows(pooling_spec({{0, 10}}, 1, true, 1e-6f), 9), "9 windows, 1 to 8 are possible"},
        PoolRefusal{
            "no_windows", with_windows(pooling_spec({{0, 10}}, 1, true, 1e-6f), 0), "0 windows, 1 to 8 are possible"},
        PoolRefusal{"negative_log_count", pooling_spec({{0, 10}}, -1, true, 1e-6f), "-1 log-count values"}),
    [](const ::testing::TestParamInfo<PoolRefusal> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(ExtractPooling, ProcessorKindWithoutTheKernelEndsTheRun)
{
    ExtractPoolingParamSpec p = pooling_spec({{0, 10}}, 1, true, 1e-6f);
    Driver driver(std::make_shared<ExtractPoolingCPU>(DT_F32, p), {make_tensor(tensor3df(DT_F32, DF_MTK, 1, 10, 3))});
    driver.prepare();
    // The kind changes only after prepare() has succeeded, so the failure has to come from run().
    driver.op->set_arch(X86_AVX2);
    EXPECT_FATAL(driver.run(), "extract_pooling_cpu.cpp.*Not Supported");
}

// The window {0, 10} fits the 10 frames seen by prepare(), but not the 8 supplied afterwards. The
// run must therefore check the windows against its current input and not rely on the earlier
// check.
TEST(ExtractPooling, FewerFramesAtRunTimeAreRefused)
{
    ExtractPoolingParamSpec p = pooling_spec({{0, 10}}, 1, true, 1e-6f);
    Driver driver(std::make_shared<ExtractPoolingCPU>(DT_F32, p), {make_tensor(tensor3df(DT_F32, DF_MTK, 1, 10, 3))});
    driver.prepare();
    driver.inputs[0] = make_tensor(tensor3df(DT_F32, DF_MTK, 1, 8, 3));
    // Hands the shorter input to the operator itself, together with the outputs that were set up
    // for the longer one.
    driver.op->set_io_tensors(driver.inputs, driver.outputs);
    EXPECT_FATAL(driver.run(), "outside the input's 8 frames");
}

}  // namespace
