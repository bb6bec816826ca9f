// The batch normalisation operator: channel counts from the record, (x - mean) / sqrt(variance) along the axis,
// the re-laid alpha and beta, and the refusal of records that do not fit the input.
#include <cmath>

#include "batch_norm_cpu.hpp"
#include "op_harness.h"

using namespace qiv_test;

namespace {

BatchNormParamSpec bn_spec(I32 axis)
{
    BatchNormParamSpec p;
    // Clearing the whole record first gives fields other than the axis a defined zero value
    // instead of stack contents.
    std::memset(&p, 0, sizeof(p));
    p.axis = axis;
    return p;
}

// Attaches the record's bytes to a fresh operator. Keep the record alive until preparation is
// over; MatchesTheScalarModel shows that it may be destroyed after that.
std::shared_ptr<BatchNormCPU> make_bn(const WeightRecord &record, I32 axis, DataType dt = DT_F32)
{
    auto op = std::make_shared<BatchNormCPU>(dt, bn_spec(axis));
    record.attach(op.get());
    return op;
}

TEST(BatchNorm, NormalisesPerChannelAlongTheAxis)
{
    WeightRecord record(DT_F32, bytes_of(std::vector<F32>{0, 2}), bytes_of(std::vector<F32>{1, 4}));
    // Channel 0 gives (3 - 0) / sqrt(1) = 3 and channel 1 gives (6 - 2) / sqrt(4) = 2.
    Driver driver(make_bn(record, 1), {make_tensor(tensor4df(DT_F32, DF_NCHW, 1, 2, 1, 1), std::vector<F32>{3, 6})});
    driver.prepare();
    driver.run();
    EXPECT_EQ(values_of<F32>(driver.outputs[0]), (std::vector<F32>{3, 2}));
    auto op = std::static_pointer_cast<BatchNormCPU>(driver.op);
    EXPECT_EQ(op->get_channels(), 2u);
    // Alpha is described as raw bytes, not floats: 2 channels of 4 bytes make one dimension of 8
    // DT_U8 elements.
    TensorDesc alpha = op->get_bias_tensors()[0].get_desc();
    EXPECT_EQ(alpha.dt, DT_U8);
    EXPECT_EQ(alpha.nDims, 1u);
    EXPECT_EQ(alpha.dims[0], 8u);
}

struct BnCase {
    const char *name;
    I32 axis;
    TensorDesc input;  // innermost-first extents; the channel axis is the one named by `axis`
};

class BatchNormRun : public ::testing::TestWithParam<BnCase> {};

// Scalar model: y = (x - mean[c]) / sqrt(variance[c]), c the index along the axis.
TEST_P(BatchNormRun, MatchesTheScalarModel)
{
    const BnCase &c = GetParam();
    TensorDesc d = c.input;
    U32 n = d.nDims;
    // Maps a negative axis to its positive index through unsigned wrap-around: with n = 4, axis -3
    // becomes 4 - 3 = 1, and axis 1 becomes 5 % 4 = 1.
    U32 g = (n + static_cast<U32>(c.axis)) % n;
    // Extents are stored innermost first, so logical axis g sits at n - 1 - g. For the
    // nchw_channels case, axis 1 is dims[2] = 5, and inner becomes 2 * 3 = 6 elements per channel
    // step.
    U32 channels = d.dims[n - 1 - g];
    U32 inner = 1;
    for (U32 i = 0; i < n - 1 - g; i++) {
        inner *= d.dims[i];
    }
    std::vector<F32> mean = random_values(channels, 1, -0.1f, 0.1f);
    // The lower bound of 0.5 keeps the variance away from zero, where the inverse root would blow
    // up.
    std::vector<F32> variance = random_values(channels, 2, 0.5f, 2.0f);
    std::vector<F32> x = random_values(tensorNumElements(d), 3);
    // Held by pointer so that the record can be destroyed between preparation and run.
    auto record = std::make_unique<WeightRecord>(DT_F32, bytes_of(mean), bytes_of(variance));
    Driver driver(make_bn(*record, c.axis), {make_tensor(d, x)});
    driver.prepare();
    record.reset();  // nothing may read the model bytes after preparation
    driver.run();
    std::vector<F32> y = values_of<F32>(driver.outputs[0]);
    ASSERT_EQ(y.size(), x.size());
    for (size_t i = 0; i < x.size(); i++) {
        // Consecutive runs of inner elements share a channel, and the index starts again for the
        // next batch: with inner = 6 and 5 channels, i = 31 gives 31 / 6 = 5, then 5 % 5 = channel
        // 0.
        U32 ch = (i / inner) % channels;
        F32 alpha = std::pow(variance[ch], -0.5f);
        // The formula is rearranged as alpha * x + beta, with alpha = variance^-0.5 and beta =
        // -mean * alpha.
        F32 expected = alpha * x[i] + (-mean[ch] * alpha);
        // The tolerance grows with the expected value but does not shrink to nothing near zero,
        // where mean and input cancel.
        EXPECT_NEAR(y[i], expected, 1e-6f * (1.0f + std::fabs(expected))) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(BatchNorm, BatchNormRun,
    ::testing::Values(BnCase{"frames_by_features", -1, tensor3df(DT_F32, DF_MTK, 1, 7, 16)},
        BnCase{"nchw_channels", 1, tensor4df(DT_F32, DF_NCHW, 2, 5, 3, 2)},
        BnCase{"negative_axis", -3, tensor4df(DT_F32, DF_NCHW, 1, 4, 2, 3)}),
    [](const ::testing::TestParamInfo<BnCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(BatchNorm, ChannelCountFromMeansOrVariances)
{
    // The count follows from bytes and element size: 1024 / 4 = 256 for float. The half record
    // below has no means, so its 512 bytes of variances alone give 512 / 2 = 256.
    WeightRecord f32(DT_F32, std::vector<U8>(1024), std::vector<U8>(1024));
    auto a = make_bn(f32, 1);
    ASSERT_EQ(a->build_weight_descs(), SUCCESS);
    EXPECT_EQ(a->get_channels(), 256u);
    WeightRecord f16(DT_F16, {}, std::vector<U8>(512));
    auto b = make_bn(f16, 1, DT_F16);
    ASSERT_EQ(b->build_weight_descs(), SUCCESS);
    EXPECT_EQ(b->get_channels(), 256u);
}

TEST(BatchNorm, WithoutMeansTheMeansAreZero)
{
    WeightRecord record(DT_F32, {}, bytes_of(std::vector<F32>{4, 16}));
    Driver driver(make_bn(record, -1), {make_tensor(tensor2df(DT_F32, DF_NORMAL, 1, 2), std::vector<F32>{2, 2})});
    driver.prepare();
    driver.run();
    // With the mean taken as 0, the results are 2 / sqrt(4) = 1 and 2 / sqrt(16) = 0.5.
    EXPECT_EQ(values_of<F32>(driver.outputs[0]), (std::vector<F32>{1, 0.5f}));
}

// Describes a record that preparation must refuse. The stored type and the type the layer computes
// in are separate fields so that they can disagree; layerDt has a default, so only the half layer
// spells it out.
struct BnRefusal {
    const char *name;
    U32 meanBytes, varianceBytes;
    DataType stored;
    TensorDesc input;
    const char *message;
    DataType layerDt = DT_F32;
};

class BatchNormRefuses : public ::testing::TestWithParam<BnRefusal> {};

TEST_P(BatchNormRefuses, RecordsThatDoNotFitTheInput)
{
    const BnRefusal &c = GetParam();
    WeightRecord record(c.stored, std::vector<U8>(c.meanBytes), std::vector<U8>(c.varianceBytes));
    Driver driver(make_bn(record, 1, c.layerDt), {make_tensor(c.input)});
    // Only preparation sits inside the check: building the operator and the driver has to succeed
    // even with an unsuitable record.
    EXPECT_FATAL(driver.prepare(), c.message);
}

// The rows trip one rule at a time. 12 bytes of floats are 3 channels against 4 in the input. The
// two type mismatches hold 8 / 2 = 4 and 16 / 4 = 4 channels, so their counts fit and only the
// stored type can be the reason.
INSTANTIATE_TEST_SUITE_P(BatchNorm, BatchNormRefuses,
    ::testing::Values(BnRefusal{"fewer_channels", 12, 12, DT_F32, tensor4df(DT_F32, DF_NCHW, 1, 4, 2, 2),
                          "the model holds 3 channels, but the input .* has 4 along axis 1"},
        BnRefusal{"no_record", 0, 0, DT_F32, tensor4df(DT_F32, DF_NCHW, 1, 4, 2, 2), "the model holds 0 channels"},
        BnRefusal{"means_and_variances_differ", 16, 32, DT_F32, tensor4df(DT_F32, DF_NCHW, 1, 4, 2, 2),
            "16 bytes of means but 32 bytes of variances"},
        BnRefusal{"half_bytes_for_float_layer", 8, 8, DT_F16, tensor4df(DT_F32, DF_NCHW, 1, 4, 2, 2),
            "stores its means and variances as DT_F16, but the layer computes in DT_F32"},
        BnRefusal{"float_bytes_for_half_layer", 16, 16, DT_F32, tensor4df(DT_F16, DF_NCHW, 1, 4, 2, 2),
            "stores its means and variances as DT_F32, but the layer computes in DT_F16", DT_F16}),
    [](const ::testing::TestParamInfo<BnRefusal> &paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
