// Portable max and mean pooling against a scalar model of the window loop, for fp32 and fp16, 2-D and 3-D windows
// with strides, paddings and windows cut by the far edge; the refused cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "pooling_general.h"
#include "scalar_model_util.h"

namespace {

// One row of the table: input sizes, then kernel, stride and near-side padding in the order time,
// height, width, then output sizes. The output sizes are written by hand, so they must agree with
// the other numbers, and C must be a multiple of 8 for the blocked layout.
struct PoolCase {
    const char *name;
    U32 nDims;
    U32 N, C, T, H, W;
    U32 kt, kh, kw, st, sh, sw, pb, pt, pl;
    U32 oT, oH, oW;
};

// In k3_s2_cut_edge the width of 6 gives windows starting at 0, 2 and 4, and the last one would
// end at 7 but is cut to columns 4 and 5. In k2x3_mixed the width windows start at -1, 1, 3 and 5,
// so the first is cut on the near side and the last on the far side.
const PoolCase kCases[] = {
    {"k3_pad1_corners", 4, 1, 8, 1, 5, 5, 1, 3, 3, 1, 1, 1, 0, 1, 1, 1, 5, 5},
    {"k3_s2_cut_edge", 4, 2, 16, 1, 7, 6, 1, 3, 3, 1, 2, 2, 0, 0, 0, 1, 3, 3},
    {"k2x3_mixed", 4, 1, 8, 1, 6, 7, 1, 2, 3, 1, 1, 2, 0, 0, 1, 1, 5, 4},
    {"global", 4, 1, 8, 1, 4, 3, 1, 4, 3, 1, 1, 1, 0, 0, 0, 1, 1, 1},
    {"time_window", 5, 1, 8, 5, 4, 3, 2, 2, 1, 2, 1, 1, 1, 0, 0, 3, 3, 3},
    {"time_stride_pad", 5, 2, 8, 4, 3, 3, 3, 3, 3, 1, 2, 2, 1, 1, 1, 4, 2, 2},
};

struct Combination {
    PoolCase c;
    DataType dt;
    U32 mode;
};

// GoogleTest finds this by argument-dependent lookup and prints the readable name in place of the
// raw bytes of the struct, so it must stay in the same namespace as Combination.
void PrintTo(const Combination &c, std::ostream *os)
{
    *os << c.c.name << (c.dt == DT_F32 ? "/f32" : "/f16") << (c.mode ? "/mean" : "/max");
}

PoolingParamSpec record_of(const PoolCase &c, U32 mode)
{
    PoolingParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.kernel_t = c.kt;
    p.kernel_h = c.kh;
    p.kernel_w = c.kw;
    p.stride_t = c.st;
    p.stride_h = c.sh;
    p.stride_w = c.sw;
    p.pad_before = c.pb;
    p.pad_top = c.pt;
    p.pad_left = c.pl;
    // The expected values below use only near-side padding and the output sizes, so a kernel that
    // let these three numbers shape its windows would disagree with the model.
    p.pad_after = p.pad_bottom = p.pad_right = 9;  // shape inference only
    p.round_mode = 3;
    p.mode = mode;
    return p;
}

// The 4-D form drops T, so 4-D rows must have T = 1 or the descriptor would cover fewer elements
// than the buffers.
TensorDesc desc_of(U32 nDims, DataType dt, DataFormat df, U32 N, U32 C, U32 T, U32 H, U32 W)
{
    return nDims == 4 ? tensor4df(dt, df, N, C, H, W) : tensor5df(dt, df, N, C, T, H, W);
}

// Channels are stored in groups of 8 with the lane as the innermost index. With C = 16, T = 1, H =
// 7, W = 6, the element n = 0, c = 9, y = 1, x = 2 is in block 1, lane 1: ((1 x 7 + 1) x 6 + 2) x
// 8 + 1 = 401.
size_t blocked_index(size_t n, size_t c, size_t t, size_t y, size_t x, size_t C, size_t T, size_t H, size_t W)
{
    return ((((n * (C / 8) + c / 8) * T + t) * H + y) * W + x) * 8 + c % 8;
}

class PoolingModel : public ::testing::TestWithParam<Combination> {};

TEST_P(PoolingModel, MatchesScalarModel)
{
    const PoolCase &c = GetParam().c;
    const DataType dt = GetParam().dt;
    const U32 mode = GetParam().mode;
    const bool half = (dt == DT_F16);
    // The model computes in F32 and passes each result through half precision for fp16, which is
    // how it can be compared bit for bit.
    auto round = [&](F32 v) { return half ? float(F16(v)) : v; };
    std::vector<F32> input = scalar_model::random_f32((size_t)c.N * c.C * c.T * c.H * c.W, 41, -3.0f, 3.0f);
    for (auto &v : input)
        v = round(v);
    // The lowest finite value of each type is where the maximum starts.
    const F32 lowest = half ? -65504.0f : -3.4028235e38f;

    std::vector<U8> inputBuffer(input.size() * dataTypeBytes(dt));
    // Goes through memcpy because one byte buffer serves both element types.
    auto put = [&](std::vector<U8> &b, size_t i, F32 v) {
        if (half) {
            F16 hv(v);
            std::memcpy(&b[2 * i], &hv, 2);
        } else {
            std::memcpy(&b[4 * i], &v, 4);
        }
    };
    // The random values are in plain N, C, T, H, W order and are stored blocked for the kernel,
    // while the model keeps reading the plain copy.
    for (size_t n = 0; n < c.N; n++)
        for (size_t ch = 0; ch < c.C; ch++)
            for (size_t t = 0; t < c.T; t++)
                for (size_t y = 0; y < c.H; y++)
                    for (size_t x = 0; x < c.W; x++)
                        put(inputBuffer, blocked_index(n, ch, t, y, x, c.C, c.T, c.H, c.W),
                            input[(((n * c.C + ch) * c.T + t) * c.H + y) * c.W + x]);
    const size_t outputCount = (size_t)c.N * c.C * c.oT * c.oH * c.oW;
    // The fill decodes to numbers far outside [-3, 3] in both types, so an element the kernel
    // skips shows up as a mismatch.
    std::vector<U8> outputBuffer(outputCount * dataTypeBytes(dt), 0xCC);

    const TensorDesc inputDesc = desc_of(c.nDims, dt, DF_NCHWC8, c.N, c.C, c.T, c.H, c.W);
    const TensorDesc outputDesc = desc_of(c.nDims, dt, DF_NCHWC8, c.N, c.C, c.oT, c.oH, c.oW);
    ASSERT_EQ(
        pooling_general(inputDesc, inputBuffer.data(), record_of(c, mode), outputDesc, outputBuffer.data()), SUCCESS);

    // The end is derived from the unclamped start, so padding shortens a window and does not shift
    // it. For o = 0, stride 1, pad 1, kernel 3, extent 5 the start is -1 and the range is [0, 2),
    // two elements. Signed arithmetic is needed for the negative start.
    auto window = [](long o, long stride, long pad, long kernel, long extent, long *b, long *e) {
        long start = o * stride - pad;
        *e = std::min(start + kernel, extent);
        *b = std::max(start, 0L);
    };
    size_t mismatches = 0;
    for (size_t n = 0; n < c.N; n++)
        for (size_t ch = 0; ch < c.C; ch++)
            for (size_t t = 0; t < c.oT; t++)
                for (size_t y = 0; y < c.oH; y++)
                    for (size_t x = 0; x < c.oW; x++) {
                        long t0, t1, h0, h1, w0, w1;
                        window(t, c.st, c.pb, c.kt, c.T, &t0, &t1);
                        window(y, c.sh, c.pt, c.kh, c.H, &h0, &h1);
                        window(x, c.sw, c.pl, c.kw, c.W, &w0, &w1);
                        F32 acc = mode == 0 ? lowest : 0.0f;
                        // The nesting order matters for the mean: each addition rounds, so
                        // visiting the same elements in another order could change the last bits.
                        for (long z = t0; z < t1; z++)
                            for (long yy = h0; yy < h1; yy++)
                                for (long xx = w0; xx < w1; xx++) {
                                    const F32 v = input[(((n * c.C + ch) * c.T + z) * c.H + yy) * c.W + xx];
                                    if (mode == 0) {
                                        // Written as a negated comparison so that a NaN is taken
                                        // and the element after it replaces it. On a tie the later
                                        // element wins, which matters for the sign of zero in a
                                        // bit comparison.
                                        if (!(acc > v)) acc = v;
                                    } else {
                                        acc = round(acc + v);
                                    }
                                }
                        if (mode == 1) {
                            // Divides by the elements really inside the input, not by the kernel
                            // size. A corner of k3_pad1_corners averages 2 x 2 = 4 values, not 9.
                            acc = round(acc / (F32)((h1 - h0) * (t1 - t0) * (w1 - w0)));
                        }
                        const size_t s = blocked_index(n, ch, t, y, x, c.C, c.oT, c.oH, c.oW);
                        // Starts at zero because the fp16 copy fills just two bytes. On a
                        // little-endian machine those are the low ones, so the result compares
                        // directly with the 16-bit pattern.
                        U32 got = 0;
                        std::memcpy(&got, &outputBuffer[s * dataTypeBytes(dt)], dataTypeBytes(dt));
                        const U32 want = half ? F16(acc).bits() : scalar_model::f32_bits(acc);
                        // The counter advances on each mismatch but only the first five are
                        // printed, which keeps a broken kernel from flooding the log.
                        if (got != want && mismatches++ < 5) {
                            ADD_FAILURE() << "n " << n << " c " << ch << " t " << t << " y " << y << " x " << x
                                          << " want " << acc;
                        }
                    }
    EXPECT_EQ(mismatches, 0u);
}

// Six rows, two types and two modes give 24 parameters.
std::vector<Combination> all_combinations()
{
    std::vector<Combination> r;
    for (const auto &c : kCases)
        for (DataType dt : {DT_F32, DT_F16})
            for (U32 mode : {0u, 1u})
                r.push_back({c, dt, mode});
    return r;
}

INSTANTIATE_TEST_SUITE_P(Table, PoolingModel, ::testing::ValuesIn(all_combinations()),
    [](const ::testing::TestParamInfo<Combination> &paramInfo) {
        // Test names may hold only letters, digits and underscores, so the slashes used by PrintTo
        // cannot appear here.
        return std::string(paramInfo.param.c.name) + (paramInfo.param.dt == DT_F32 ? "_f32" : "_f16") +
            (paramInfo.param.mode ? "_mean" : "_max");
    });

// ---- fixed values ----

struct Plane {
    // These stay open to change between construction and run(), which lets a test spoil one
    // property of an otherwise valid call.
    TensorDesc inputDesc, outputDesc;
    PoolingParamSpec p;
    std::vector<F32> input, output;
    // A 1 x 8 x H x W fp32 tensor pooled with one window of the whole plane.
    Plane(U32 H, U32 W, U32 mode)
    {
        inputDesc = tensor4df(DT_F32, DF_NCHWC8, 1, 8, H, W);
        outputDesc = tensor4df(DT_F32, DF_NCHWC8, 1, 8, 1, 1);
        std::memset(&p, 0, sizeof(p));
        p.kernel_t = p.stride_t = 1;
        p.kernel_h = H;
        p.kernel_w = W;
        p.stride_h = p.stride_w = 1;
        p.mode = mode;
        input.assign((size_t)8 * H * W, 0.0f);
        // The value 5 marks untouched output for the tests that expect nothing to be written.
        output.assign(8, 5.0f);
    }
    Status run()
    {
        return pooling_general(inputDesc, input.data(), p, outputDesc, output.data());
    }
};

TEST(Pooling, MaxTakesNaNAndTheNextElementReplacesIt)
{
    Plane a(1, 3, 0);
    // Elements 0, 8 and 16 are lane 0 at x = 0, 1 and 2, because neighbouring columns lie 8 values
    // apart.
    const F32 nan = std::numeric_limits<F32>::quiet_NaN();
    // lane 0: {1, NaN, 0.5} -> 0.5 (NaN taken, then replaced); lane 1: {1, 2, NaN} -> NaN
    a.input[0] = 1.0f, a.input[8] = nan, a.input[16] = 0.5f;
    a.input[1] = 1.0f, a.input[9] = 2.0f, a.input[17] = nan;
    ASSERT_EQ(a.run(), SUCCESS);
    EXPECT_EQ(a.output[0], 0.5f);
    EXPECT_TRUE(std::isnan(a.output[1]));
}

// Above 2048 the spacing of half-precision numbers is 2, so 2048 + 1 is a tie that rounds to the
// even 2048 and the sum stays there. A kernel that summed in fp32 would return exactly 1.
TEST(Pooling, HalfMeanRoundsTheRunningSum)
{
    // 2049 elements of 1 in one window: the fp16 sum stops at 2048, the mean is 2048 / 2049.
    const U32 W = 2049;
    const TensorDesc inputDesc = tensor4df(DT_F16, DF_NCHWC8, 1, 8, 1, W);
    const TensorDesc outputDesc = tensor4df(DT_F16, DF_NCHWC8, 1, 8, 1, 1);
    std::vector<F16> input((size_t)8 * W, F16(1.0f)), output(8);
    PoolingParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.kernel_t = p.stride_t = p.kernel_h = p.stride_h = p.stride_w = 1;
    p.kernel_w = W;
    p.mode = 1;
    ASSERT_EQ(pooling_general(inputDesc, input.data(), p, outputDesc, output.data()), SUCCESS);
    EXPECT_EQ(output[0].bits(), F16(2048.0f / 2049.0f).bits());
}

TEST(Pooling, UnsupportedModeTypeAndRankWriteNothing)
{
    for (U32 mode : {2u, 3u, 0xFFFFFFFFu}) {
        Plane a(2, 2, mode);
        EXPECT_EQ(a.run(), NOT_SUPPORTED);
        EXPECT_EQ(a.output, std::vector<F32>(8, 5.0f));
    }
    for (DataType dt : {DT_I8, DT_U8, DT_I32}) {
        Plane a(2, 2, 0);
        // Only the input descriptor changes, so it also disagrees with the fp32 output. The
        // expected status shows that the type is refused before such a mismatch could end the
        // process.
        a.inputDesc.dt = dt;
        EXPECT_EQ(a.run(), NOT_SUPPORTED);
        EXPECT_EQ(a.output, std::vector<F32>(8, 5.0f));
    }
    Plane a(2, 2, 0);
    a.inputDesc = tensor3df(DT_F32, DF_NCHWC8, 8, 2, 2);
    EXPECT_EQ(a.run(), NOT_SUPPORTED);
}

// ---- fatal checks ----

TEST(PoolingDeath, ShapeAndLayoutChecks)
{
    {
        Plane a(2, 2, 0);
        a.outputDesc = tensor5df(DT_F32, DF_NCHWC8, 1, 8, 1, 1, 1);
        EXPECT_FATAL(a.run(), "Not Match\\) = tensor4dGet\\(outputDesc, &odt, &odf, &on, &oc, &oh, &ow\\)");
    }
    {
        // The mirror of the previous case: the rank of the input decides which getter is applied
        // to the output descriptor, and the message names that getter.
        Plane a(2, 2, 0);
        a.inputDesc = tensor5df(DT_F32, DF_NCHWC8, 1, 8, 1, 2, 2);
        EXPECT_FATAL(a.run(), "Not Match\\) = tensor5dGet\\(outputDesc, &odt, &odf, &on, &oc, &ot, &oh, &ow\\)");
    }
    {
        Plane a(2, 2, 0);
        a.outputDesc = tensor4df(DT_F32, DF_NCHWC8, 2, 8, 1, 1);
        EXPECT_FATAL(a.run(), "Not Match\\) = NOT_MATCH");
    }
    {
        Plane a(2, 2, 0);
        a.inputDesc.df = DF_NCHW;
        EXPECT_FATAL(a.run(), "Not Match\\) = NOT_MATCH");
    }
    {
        Plane a(2, 2, 0);
        // Both descriptors get 12 channels so that they agree with each other and the check for
        // whole blocks of 8 is the one that fails.
        a.inputDesc = tensor4df(DT_F32, DF_NCHWC8, 1, 12, 2, 2);
        a.outputDesc = tensor4df(DT_F32, DF_NCHWC8, 1, 12, 1, 1);
        EXPECT_FATAL(a.run(), "ic % alignSize == 0");
    }
    {
        Plane a(2, 2, 0);
        // Calls the kernel directly, since run() passes the vector's own pointer.
        EXPECT_FATAL(pooling_general(a.inputDesc, nullptr, a.p, a.outputDesc, a.output.data()),
            "Null Pointer\\) = NULL_POINTER");
    }
}

// Records a model file can carry whose windows lie outside the input: refused instead of producing the initial
// maximum or 0 / 0.
TEST(PoolingDeath, RefusesWindowsOutsideTheInput)
{
    {
        Plane a(2, 2, 1);
        a.p.kernel_t = 0;  // every 4-D window empty along T
        EXPECT_FATAL(a.run(), "window.end > window.start");
    }
    {
        Plane a(2, 2, 0);
        // With a kernel height of 2 the window starts at -2 and ends at 0. Clamping the start to 0
        // leaves an empty range.
        a.p.pad_top = 2;  // the window covers rows -2 and -1 only
        EXPECT_FATAL(a.run(), "window.end > window.start");
    }
    {
        Plane a(3, 3, 1);
        a.p.kernel_h = a.p.kernel_w = 1;
        a.p.stride_w = 3;
        // Column 1 starts at 1 x 3 = 3, and its end of 4 is cut to the width 3, so nothing is
        // left.
        a.outputDesc = tensor4df(DT_F32, DF_NCHWC8, 1, 8, 1, 2);  // the second column starts beyond the input
        EXPECT_FATAL(a.run(), "window.end > window.start");
    }
}

}  // namespace
