// ARM int8 depthwise(-pointwise) convolution through the ARM dispatch against the scalar model of its integer
// arithmetic (exact depthwise sums, the per-image narrowing multiplier K, the pointwise sums brought back as
// a x 2^24 / K rounded to nearest), and against the exact pointwise sums of the unnarrowed depthwise results: those
// differ by at most (the sum of |W| over the input channels) x 2^24 / K + 1, as each code is off by less than one.
#include <gtest/gtest.h>

#include <random>

#include "arm/convolution_arm.h"
#include "arm_op_test_util.h"
#include "blocked_layout.h"
#include "conv_arm_model.h"

namespace {

// Draws a random int8 problem, runs it through the ARM kernel and recomputes it with plain loops,
// so that each output has an integer value it must equal and, with a pointwise part, an exact sum
// it must stay near. One function does the whole path from re-laying the filters to the model and
// returns everything in plain NCHW order, with the same index for all vectors. The tests then
// judge the status first and the values after it, or check that a refused call left the output's
// fill value in place.
struct DwCase {
    const char *name;
    U32 in, ic, ih, iw, oc, k, stride, pad;
    int range;  // input and depthwise weights in [-range, range]
    bool pointwise;
    ActivationMode dwMode, pwMode;
};

// The first row stays below the narrowing limit: 9 products of at most 2 x 2 plus a bias of at
// most 20 give 56, which fits a signed byte. The wide rows can pass it by far, and pad0_count13
// has (15 - 3) / 1 + 1 = 13 rows of one pixel.
const DwCase kCases[] = {
    {"small_range_codes_pass_through", 1, 8, 5, 5, 8, 3, 1, 1, 2, true, AM_None, AM_None},
    {"wide_range_16_to_24_relu", 1, 16, 6, 7, 24, 3, 1, 1, 100, true, AM_Relu, AM_Relu},
    {"stride2_batch2_own_ranges", 2, 24, 9, 9, 16, 3, 2, 1, 60, true, AM_None, AM_Relu},
    {"pad0_count13", 1, 8, 15, 3, 8, 3, 1, 0, 127, true, AM_Relu, AM_None},
    {"depthwise_only", 2, 16, 6, 6, 16, 3, 1, 1, 127, false, AM_Relu, AM_None},
};

// For a depthwise-only case exact and bound stay zero and carry no meaning. After a refusal output
// holds the fill value, while the model is still computed.
struct Result {
    Status status;
    std::vector<I32> output;  // logical NCHW
    std::vector<I32> model;
    std::vector<double> exact;  // the pointwise sums of the exact depthwise results, plus bias
    std::vector<double> bound;
};

Result run(const DwCase &c, Arch arch)
{
    // The generator restarts from the same seed in each call, so a case has the same data on every
    // class. The draws depend on their order; moving one of the loops below changes the data of
    // those after it.
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> small(-c.range, c.range), code(-127, 127);
    const U32 oh = (c.ih + 2 * c.pad - c.k) / c.stride + 1, ow = (c.iw + 2 * c.pad - c.k) / c.stride + 1;
    const U32 oc = c.pointwise ? c.oc : c.ic;
    const size_t pixels = static_cast<size_t>(oh) * ow, spatial = static_cast<size_t>(c.ih) * c.iw;
    std::vector<INT8> x(static_cast<size_t>(c.in) * c.ic * spatial), dw(c.ic * c.k * c.k), pw(oc * c.ic);
    for (INT8 &v : x)
        v = static_cast<INT8>(small(gen));
    for (INT8 &v : dw)
        v = static_cast<INT8>(small(gen));
    for (INT8 &v : pw)
        v = static_cast<INT8>(code(gen));
    std::vector<I32> dwBias(c.ic), pwBias(oc);
    for (I32 &b : dwBias)
        b = small(gen) * 10;
    for (I32 &b : pwBias)
        b = code(gen) * 50;

    ConvolutionParamSpec p = convarm::record(oc, c.k, c.stride, c.pad, 1, 1);
    TensorDesc inputDesc = tensor4df(DT_I8, DF_NCHWC8, c.in, c.ic, c.ih, c.iw);
    TensorDesc dwDesc = tensor4df(DT_I8, DF_NCHW, 1, c.ic, c.k, c.k);
    TensorDesc pwDesc = tensor4df(DT_I8, DF_NCHW, oc, c.ic, 1, 1);
    TensorDesc outputDesc = tensor4df(DT_I32, DF_NCHWC8, c.in, oc, oh, ow);
    // The depthwise filter needs no rounding up because the channel counts in the table are whole
    // blocks of 8.
    std::vector<INT8> dwT(c.ic * c.k * c.k), pwT(oc * c.ic + 64);
    TensorDesc dwTDesc, pwTDesc;
    const I32 alg = c.pointwise ? static_cast<I32>(DWPW_ALG_DIRECT) : static_cast<I32>(DW_ALG_DIRECT);
    U32 tmpBytes = 0;
    if (c.pointwise) {
        EXPECT_EQ(SUCCESS,
            depthwise_pointwise_convolution_transform_filter_arm(
                dwDesc, dw.data(), pwDesc, pw.data(), p, DWPW_ALG_DIRECT, &dwTDesc, dwT.data(), &pwTDesc, pwT.data()));
        EXPECT_EQ(SUCCESS,
            depthwise_pointwise_convolution_infer_forward_tmp_bytes_arm(
                inputDesc, dwTDesc, pwTDesc, outputDesc, p, DWPW_ALG_DIRECT, &tmpBytes));
    } else {
        EXPECT_EQ(SUCCESS,
            depthwise_convolution_transform_filter_arm(dwDesc, dw.data(), DW_ALG_DIRECT, &dwTDesc, dwT.data()));
        EXPECT_EQ(SUCCESS,
            depthwise_convolution_infer_forward_tmp_bytes_arm(
                inputDesc, dwTDesc, outputDesc, p, DW_ALG_DIRECT, &tmpBytes));
    }
    std::vector<U8> tmp(tmpBytes);
    std::vector<INT8> xb = to_nchwc8(x, c.in, c.ic, spatial);
    std::vector<I32> out(static_cast<size_t>(c.in) * oc * pixels, 0x7A7A7A7A);
    ActivationParamSpec dwAct = convarm::activation(c.dwMode), pwAct = convarm::activation(c.pwMode);
    Result r;
    // One entry point serves both kinds of case: alg selects the depthwise-only path, and the
    // pointwise weights and bias are then null.
    r.status = depthwise_pointwise_convolution_arm(inputDesc, xb.data(), dwTDesc, dwT.data(), pwTDesc,
        c.pointwise ? pwT.data() : nullptr, p, alg, tensor1d(DT_I32, c.ic), dwBias.data(), tensor1d(DT_I32, oc),
        c.pointwise ? pwBias.data() : nullptr, tmpBytes, tmp.data(), outputDesc, out.data(), dwAct, pwAct, arch);
    r.output = from_nchwc8(out, c.in, oc, pixels);

    // The model.
    r.model.assign(out.size(), 0);
    r.exact.assign(out.size(), 0);
    r.bound.assign(out.size(), 0);
    for (U32 n = 0; n < c.in; n++) {
        // The depthwise results are kept for one image at a time, so the maximum and minimum
        // below, and with them K, belong to that image alone. Sharing them over the batch would
        // change the codes.
        std::vector<I32> d(c.ic * pixels);
        for (U32 ch = 0; ch < c.ic; ch++) {
            for (size_t px = 0; px < pixels; px++) {
                const int y = static_cast<int>(px / ow), xx = static_cast<int>(px % ow);
                I32 s = dwBias[ch];
                for (U32 kh = 0; kh < c.k; kh++) {
                    for (U32 kw = 0; kw < c.k; kw++) {
                        // The unsigned operands make the sum wrap for positions before the edge: y
                        // = 0, kh = 0 and pad = 1 give 2^32 - 1, which becomes -1 in the int. The
                        // test below then skips it, so padding counts as zero.
                        const int iy = y * c.stride + kh - c.pad, ix = xx * c.stride + kw - c.pad;
                        if (iy >= 0 && ix >= 0 && iy < static_cast<int>(c.ih) && ix < static_cast<int>(c.iw)) {
                            s += x[(static_cast<size_t>(n) * c.ic + ch) * spatial + iy * c.iw + ix] *
                                dw[(ch * c.k + kh) * c.k + kw];
                        }
                    }
                }
                // The activation comes before the range is taken, so after a ReLU the minimum is
                // never negative and only the maximum limits K.
                d[ch * pixels + px] = c.dwMode == AM_Relu ? std::max(s, 0) : s;
            }
        }
        // Without a pointwise part the 32-bit sums are the output themselves, and no narrowing
        // takes place.
        if (!c.pointwise) {
            std::copy(d.begin(), d.end(), r.model.begin() + static_cast<size_t>(n) * c.ic * pixels);
            continue;
        }
        const I32 M = *std::max_element(d.begin(), d.end()), m = *std::min_element(d.begin(), d.end());
        long long K = 1 << 24;
        // When all results lie in -127 to 127, K stays 2^24 and multiplying by K and shifting by
        // 24 gives each value back unchanged.
        if (!(M < 128 && m > -128)) {
            // 2130706432 is 127 x 2^24, so K maps the largest magnitude to at most 127. With M =
            // 300 and m = -1000 the limits are 7102354 and 2130706, and the smaller one wins. A
            // side that sets no limit gets the largest 64-bit value.
            const unsigned long long k1 = M >= 1 ? 2130706432ull / M : ~0ull,
                                     k2 = m < 0 ? 2130706432ull / -static_cast<long long>(m) : ~0ull;
            K = static_cast<long long>(std::min(k1, k2));
        }
        for (U32 o = 0; o < oc; o++) {
            double wsum = 0;
            for (U32 ch = 0; ch < c.ic; ch++) {
                wsum += std::abs(pw[o * c.ic + ch]);
            }
            for (size_t px = 0; px < pixels; px++) {
                long long a = 0;
                double e = 0;
                for (U32 ch = 0; ch < c.ic; ch++) {
                    const I32 dv = d[ch * pixels + px];
                    // The product stays within 127 x 2^24 in magnitude, so the top byte of its 32
                    // bits is the value rounded down. With K = 2130706, 1000 becomes 126 and -1000
                    // becomes -127.
                    const INT8 q = static_cast<INT8>(static_cast<uint32_t>(dv) * static_cast<uint32_t>(K) >> 24);
                    a += q * pw[o * c.ic + ch];
                    e += static_cast<double>(dv) * pw[o * c.ic + ch];
                }
                const long long num = a * (1ll << 24);
                // Adding half of K away from zero before the truncating division rounds to
                // nearest: a = 100 and K = 2130706 give 787.4, so 787, and a = -100 gives -787.
                // The bias is in unscaled units and must be added after the division.
                long long v = (num >= 0 ? num + K / 2 : num - K / 2) / K + pwBias[o];
                const double exact = e + pwBias[o];
                if (c.pwMode == AM_Relu) {
                    v = std::max(v, 0ll);
                }
                const size_t i = (static_cast<size_t>(n) * oc + o) * pixels + px;
                r.model[i] = static_cast<I32>(v);
                r.exact[i] = c.pwMode == AM_Relu ? std::max(exact, 0.0) : exact;
                // Each code is off by less than one, which the weights and the way back through
                // 2^24 / K enlarge; the 1 covers the final rounding. A weight sum of 1000 with K =
                // 2130706 allows about 7875.
                r.bound[i] = wsum * static_cast<double>(1 << 24) / K + 1;
            }
        }
    }
    return r;
}

class Int8DepthwiseCases : public ::testing::TestWithParam<std::tuple<DwCase, Arch>> {};

TEST_P(Int8DepthwiseCases, MatchesTheIntegerModelAndTheExactSums)
{
    const DwCase &c = std::get<0>(GetParam());
    const Arch arch = std::get<1>(GetParam());
    if (!armtest::caps(arch).dotprod) {
        GTEST_SKIP() << "no dot products on this processor";
    }
    const Result r = run(c, arch);
    ASSERT_EQ(SUCCESS, r.status);
    // Equality is required, as the model repeats the integer steps exactly. The looser check below
    // guards against a model and a kernel that agree on a wrong scaling.
    EXPECT_EQ(r.model, r.output);
    if (c.pointwise) {
        for (size_t i = 0; i < r.output.size(); i++) {
            ASSERT_NEAR(r.exact[i], r.output[i], r.bound[i]) << i;
        }
    }
}

const Arch kDot[] = {ARM_A55, ARM_A76};
INSTANTIATE_TEST_SUITE_P(Shapes, Int8DepthwiseCases,
    ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kDot)),
    [](const ::testing::TestParamInfo<Int8DepthwiseCases::ParamType> &c) {
        return std::string(std::get<0>(c.param).name) + "_" + armop::class_name(std::get<1>(c.param));
    });

TEST(Int8Depthwise, RefusedActivationsAndClassesWriteNothing)
{
    DwCase c = kCases[0];
    for (ActivationMode mode : {AM_Relu6, AM_Sigmoid}) {
        c.dwMode = mode;
        for (Arch arch : kDot) {
            if (!armtest::caps(arch).dotprod) {
                continue;
            }
            const Result r = run(c, arch);
            EXPECT_EQ(NOT_SUPPORTED, r.status);
            // The fill value is the same in all elements, so it survives the reordering to NCHW
            // and an untouched output can still be recognised.
            EXPECT_EQ(std::vector<I32>(r.output.size(), 0x7A7A7A7A), r.output);
        }
    }
    // Going back to the accepted case leaves the pointwise activation as the sole reason for the
    // next refusal.
    c = kCases[0];
    c.pwMode = AM_Relu6;
    if (armtest::caps(ARM_A76).dotprod) {
        EXPECT_EQ(NOT_SUPPORTED, run(c, ARM_A76).status);
    }
    // The plain class is refused whether or not the processor has dot products, so no capability
    // check comes first. The filter and scratch steps inside run must still succeed for it.
    const Result v8 = run(kCases[0], ARM_V8);
    EXPECT_EQ(NOT_SUPPORTED, v8.status);
    EXPECT_EQ(std::vector<I32>(v8.output.size(), 0x7A7A7A7A), v8.output);
}

}  // namespace
