// Portable softmax and log-softmax against a scalar model of the row computation, for fp32 and fp16, over ranks,
// positive and negative axes and the blocked layout (computed in place, or converted to NCHW along the channels).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "scalar_model_util.h"
#include "softmax_general.h"

namespace {

// Runs the softmax and log-softmax kernels over a table of shapes, layouts and axes and compares
// the results bit for bit with a scalar model. The model works on logical, outermost-first
// indices; storage_index maps these to the input layout when the data is written and to the output
// layout when it is read back, so one model serves plain and blocked tensors. Each table entry is
// run for both types, both functions, and with separate and shared buffers. The tests after the
// table fix single values and the handling of empty, unsupported and invalid arguments.
struct SoftmaxCase {
    const char *name;
    std::vector<U32> shape;  // outermost first (N, C, ...)
    DataFormat df;
    I32 axis;
};

// The blocked entries have 8 or 16 channels because the kernels accept whole blocks of 8 only.
// Axes are given both from the front and from the end.
const SoftmaxCase kCases[] = {
    {"nchw_last", {2, 3, 4, 5}, DF_NCHW, -1},
    {"nchw_outer", {2, 3, 4, 5}, DF_NCHW, 0},
    {"nchw_channel", {2, 3, 4, 5}, DF_NCHW, 1},
    {"nchw_height", {2, 3, 4, 5}, DF_NCHW, 2},
    {"nchw_minus4", {2, 3, 4, 5}, DF_NCHW, -4},
    {"rows_2d", {3, 7}, DF_NORMAL, 1},
    {"columns_2d", {3, 7}, DF_NORMAL, -2},
    {"vector_1d", {9}, DF_NORMAL, 0},
    {"mtk_3d", {2, 5, 3}, DF_MTK, -2},
    {"five_d", {2, 2, 3, 2, 3}, DF_NCHW, 2},
    {"length_one", {4, 1, 3}, DF_NCHW, 1},
    {"c8_batch", {2, 16, 3, 2}, DF_NCHWC8, 0},
    {"c8_height", {2, 16, 3, 2}, DF_NCHWC8, 2},
    {"c8_width", {2, 16, 3, 2}, DF_NCHWC8, -1},
    {"c8_channel_converted", {2, 16, 3, 2}, DF_NCHWC8, 1},
    {"c8_channel_no_spatial", {3, 16, 1, 1}, DF_NCHWC8, -3},
    {"c8_3d_channel", {2, 8, 5}, DF_NCHWC8, 1},
    {"c8_3d_width", {2, 8, 5}, DF_NCHWC8, 2},
};

struct Combination {
    SoftmaxCase c;
    DataType dt;
    bool log;
};

// The test framework finds this overload by argument lookup and uses it to print the parameter in
// messages.
void PrintTo(const Combination &c, std::ostream *os)
{
    *os << c.c.name << (c.dt == DT_F32 ? "/f32" : "/f16") << (c.log ? "/log" : "");
}

TensorDesc desc_of(const SoftmaxCase &c, DataType dt)
{
    TensorDesc d = tensor0d();
    d.dt = dt;
    d.df = c.df;
    d.nDims = (U32)c.shape.size();
    // Descriptors hold the innermost dimension first, so shape {2, 3, 4, 5} becomes dims {5, 4, 3,
    // 2}.
    for (U32 i = 0; i < d.nDims; i++)
        d.dims[i] = c.shape[d.nDims - 1 - i];
    return d;
}

// Storage index of a logical (outermost-first) index in the given layout: NCHWC8 blocks the second dimension.
size_t storage_index(const std::vector<U32> &shape, const std::vector<U32> &idx, bool blocked)
{
    size_t r = 0;
    if (!blocked) {
        for (size_t i = 0; i < shape.size(); i++)
            r = r * shape[i] + idx[i];
        return r;
    }
    // N, C/8, spatial..., 8
    r = idx[0] * (shape[1] / 8) + idx[1] / 8;
    for (size_t i = 2; i < shape.size(); i++)
        r = r * shape[i] + idx[i];
    // The position inside the block comes last. For shape {2, 16, 3, 2}, index (1, 9, 2, 1) gives
    // block 1 * 2 + 1 = 3, then 3 * 3 + 2 = 11, then 11 * 2 + 1 = 23, and finally 23 * 8 + 1 =
    // 185.
    return r * 8 + idx[1] % 8;
}

F32 load(const std::vector<U8> &b, size_t i, DataType dt)
{
    if (dt == DT_F32) {
        F32 v;
        // Copying the bytes avoids reading a float through a pointer into a byte buffer.
        std::memcpy(&v, &b[i * 4], 4);
        return v;
    }
    F16 v;
    std::memcpy(&v, &b[i * 2], 2);
    return float(v);
}

void put(std::vector<U8> &b, size_t i, DataType dt, F32 v)
{
    if (dt == DT_F32) {
        std::memcpy(&b[i * 4], &v, 4);
    } else {
        F16 hv(v);
        std::memcpy(&b[i * 2], &hv, 2);
    }
}

U32 value_bits(F32 v, DataType dt)
{
    // Comparing bits also tells -0 from 0, which a float comparison would not. For fp16 the fp32
    // model value is rounded here, once.
    return dt == DT_F32 ? scalar_model::f32_bits(v) : F16(v).bits();
}

// The row computation of the definition on one row of widened values.
std::vector<F32> model_row(const std::vector<F32> &x, bool log, bool half)
{
    // The row must hold at least one value. Subtracting the maximum keeps each exponent at or
    // below 0, so no term of a finite row exceeds 1.
    F32 m = x[0];
    for (size_t k = 1; k < x.size(); k++) {
        if (x[k] > m) m = x[k];
    }
    std::vector<F32> y(x.size());
    F32 sum = 0.0f;
    if (log) {
        for (F32 v : x)
            sum += std::exp(v - m);
        const F32 lse = m + std::log(sum);
        for (size_t k = 0; k < x.size(); k++)
            y[k] = x[k] - lse;
    } else {
        for (size_t k = 0; k < x.size(); k++) {
            const F32 e = std::exp(x[k] - m);
            // The sum takes the unrounded exponential even for fp16, while the stored term is
            // rounded first. Swapping the two would change the last bits.
            sum += e;
            y[k] = half ? float(F16(e)) : e;
        }
        // Multiplying by the reciprocal can differ in the last bit from dividing by the sum, and
        // the comparison is exact, so the form matters.
        const F32 r = 1.0f / sum;
        for (auto &v : y)
            v = v * r;
    }
    return y;
}

class SoftmaxModel : public ::testing::TestWithParam<Combination> {};

TEST_P(SoftmaxModel, MatchesScalarModel)
{
    const SoftmaxCase &c = GetParam().c;
    const DataType dt = GetParam().dt;
    const bool log = GetParam().log;
    const TensorDesc desc = desc_of(c, dt);
    const size_t nd = c.shape.size();
    const size_t total = tensorNumElements(desc);
    // The signed casts are needed for negative axes: with 4 dimensions, -1 becomes (-1 + 4) % 4 =
    // 3 and -4 becomes 0.
    const U32 axis = (U32)((c.axis % (I32)nd + (I32)nd) % (I32)nd);
    const bool blockedIn = (c.df == DF_NCHWC8);
    size_t spatial = 1;
    for (size_t i = 2; i < nd; i++)
        spatial *= c.shape[i];
    // Only a softmax along the channels with more than one spatial position leaves the blocked
    // layout. With one position, both layouts store the channels in the same order, so either
    // index would do.
    const bool blockedOut = blockedIn && !(axis == 1 && spatial > 1);

    std::vector<F32> logical = scalar_model::random_f32(total, 31, -4.0f, 4.0f);
    // The model has to start from the values the kernel will read, so they are rounded to fp16
    // before the expected rows are computed.
    if (dt == DT_F16) {
        for (auto &v : logical)
            v = float(F16(v));
    }
    // Model over logical indices.
    std::vector<F32> expected(total);
    // Strides of the plain logical order: shape {2, 3, 4, 5} gives {60, 20, 5, 1}.
    std::vector<U32> strides(nd, 1);
    for (size_t i = nd - 1; i > 0; i--)
        strides[i - 1] = strides[i] * c.shape[i];
    for (size_t base = 0; base < total; base++) {
        // With stride 20 and length 3, the row starts are 0 to 19 and 60 to 79; other positions
        // were filled as part of an earlier row.
        if ((base / strides[axis]) % c.shape[axis] != 0) continue;  // one start per row
        std::vector<F32> row(c.shape[axis]);
        for (U32 k = 0; k < c.shape[axis]; k++)
            row[k] = logical[base + k * strides[axis]];
        const std::vector<F32> y = model_row(row, log, dt == DT_F16);
        for (U32 k = 0; k < c.shape[axis]; k++)
            expected[base + k * strides[axis]] = y[k];
    }

    // Inverse of the strides: flat index 27 in {2, 3, 4, 5} is (0, 1, 1, 2).
    auto unravel = [&](size_t flat) {
        std::vector<U32> idx(nd);
        for (size_t i = 0; i < nd; i++)
            idx[i] = (U32)((flat / strides[i]) % c.shape[i]);
        return idx;
    };
    std::vector<U8> input(total * dataTypeBytes(dt));
    for (size_t i = 0; i < total; i++)
        put(input, storage_index(c.shape, unravel(i), blockedIn), dt, logical[i]);
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "separate output");
        std::vector<U8> output(total * dataTypeBytes(dt), 0xCC);
        // A fresh copy for each pass, because the in-place pass overwrites its source.
        std::vector<U8> source = input;
        U8 *dst = inPlace ? source.data() : output.data();
        // The axis is passed as written in the table, so the kernel resolves negative values
        // itself. The output descriptor equals the input's even where the result comes out as
        // NCHW.
        const Status status = log ? logsoftmax_general(desc, source.data(), c.axis, desc, dst)
                                  : softmax_general(desc, source.data(), c.axis, desc, dst);
        ASSERT_EQ(status, SUCCESS);
        const std::vector<U8> &result = inPlace ? source : output;
        size_t mismatches = 0;
        for (size_t i = 0; i < total; i++) {
            const size_t s = storage_index(c.shape, unravel(i), blockedOut);
            // An fp16 copy fills only two of the four bytes, so the rest must start at zero for
            // the comparison.
            U32 got = 0;
            std::memcpy(&got, &result[s * dataTypeBytes(dt)], dataTypeBytes(dt));
            // The count grows on every mismatch, but only the first five are printed.
            if (got != value_bits(expected[i], dt) && mismatches++ < 5) {
                ADD_FAILURE() << "element " << i << " got " << load(result, s, dt) << " want " << expected[i];
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

std::vector<Combination> all_combinations()
{
    std::vector<Combination> r;
    for (const auto &c : kCases)
        for (DataType dt : {DT_F32, DT_F16})
            for (bool log : {false, true})
                r.push_back({c, dt, log});
    return r;
}

// Generated test names may hold only letters, digits and underscores, so this joins with
// underscores where PrintTo uses slashes.
INSTANTIATE_TEST_SUITE_P(Table, SoftmaxModel, ::testing::ValuesIn(all_combinations()),
    [](const ::testing::TestParamInfo<Combination> &paramInfo) {
        return std::string(paramInfo.param.c.name) + (paramInfo.param.dt == DT_F32 ? "_f32" : "_f16") +
            (paramInfo.param.log ? "_log" : "");
    });

// ---- fixed values ----

TEST(Softmax, LengthOneAndEqualValues)
{
    const TensorDesc one = tensor2df(DT_F32, DF_NORMAL, 3, 1);
    std::vector<F32> x = {5.0f, -7.0f, 0.25f}, y(3);
    ASSERT_EQ(softmax_general(one, x.data(), -1, one, y.data()), SUCCESS);
    EXPECT_EQ(y, std::vector<F32>(3, 1.0f));
    ASSERT_EQ(logsoftmax_general(one, x.data(), -1, one, y.data()), SUCCESS);
    EXPECT_EQ(y, std::vector<F32>(3, 0.0f));
    const TensorDesc row = tensor2df(DT_F32, DF_NORMAL, 1, 6);
    std::vector<F32> same(6, 2.5f), out(6);
    ASSERT_EQ(softmax_general(row, same.data(), 1, row, out.data()), SUCCESS);
    // Each exponential is exactly 1 and their sum exactly 6. The expectation repeats the kernel's
    // operations so that it rounds the same way.
    for (F32 v : out)
        EXPECT_EQ(v, 1.0f * (1.0f / 6.0f));
    ASSERT_EQ(logsoftmax_general(row, same.data(), 1, row, out.data()), SUCCESS);
    for (F32 v : out)
        EXPECT_EQ(v, 2.5f - (2.5f + std::log(6.0f)));
}

TEST(Softmax, InfiniteMaximumGivesNaN)
{
    const TensorDesc row = tensor2df(DT_F32, DF_NORMAL, 1, 3);
    // Infinity minus itself is NaN; it enters the sum and from there reaches each element,
    // including the finite ones.
    std::vector<F32> x = {1.0f, std::numeric_limits<F32>::infinity(), 2.0f}, y(3);
    ASSERT_EQ(softmax_general(row, x.data(), 1, row, y.data()), SUCCESS);
    for (F32 v : y)
        EXPECT_TRUE(std::isnan(v));
    ASSERT_EQ(logsoftmax_general(row, x.data(), 1, row, y.data()), SUCCESS);
    for (F32 v : y)
        EXPECT_TRUE(std::isnan(v));
}

TEST(Softmax, EmptyTensorsWriteNothing)
{
    std::vector<F32> x(4, 1.0f), y(4, 3.0f);
    for (TensorDesc d : {tensor2df(DT_F32, DF_NORMAL, 0, 4), tensor2df(DT_F32, DF_NORMAL, 4, 0), tensor0d()}) {
        // tensor0d() takes no type argument, so a supported type is set before the calls.
        d.dt = DT_F32;
        ASSERT_EQ(softmax_general(d, x.data(), 0, d, y.data()), SUCCESS);
        ASSERT_EQ(logsoftmax_general(d, x.data(), -1, d, y.data()), SUCCESS);
        EXPECT_EQ(y, std::vector<F32>(4, 3.0f));
    }
}

TEST(Softmax, OtherTypesAreNotSupported)
{
    std::vector<I32> x(4, 1), y(4, 3);
    for (DataType dt : {DT_I32, DT_U8, DT_I8, DT_F16_8Q}) {
        const TensorDesc d = tensor2df(dt, DF_NORMAL, 1, 4);
        EXPECT_EQ(softmax_general(d, x.data(), 1, d, y.data()), NOT_SUPPORTED);
        EXPECT_EQ(logsoftmax_general(d, x.data(), 1, d, y.data()), NOT_SUPPORTED);
    }
    EXPECT_EQ(y, std::vector<I32>(4, 3));
}

TEST(SoftmaxDeath, NullDataAndPartialChannelBlocks)
{
    const TensorDesc d = tensor2df(DT_F32, DF_NORMAL, 1, 4);
    std::vector<F32> x(96, 1.0f), y(96);
    EXPECT_FATAL(softmax_general(d, nullptr, 1, d, y.data()), "Null Pointer\\) = NULL_POINTER");
    EXPECT_FATAL(logsoftmax_general(d, x.data(), 1, d, nullptr), "Null Pointer\\) = NULL_POINTER");
    // A blocked tensor of 12 channels walked in its blocked layout would read past its last block.
    const TensorDesc partial = tensor4df(DT_F32, DF_NCHWC8, 1, 12, 2, 2);
    // 12 % 8 leaves 4 channels over. Axis 3 is a spatial axis, so this call would stay in the
    // blocked layout.
    EXPECT_FATAL(softmax_general(partial, x.data(), 3, partial, y.data()), "channels % 8 == 0");
}

}  // namespace
