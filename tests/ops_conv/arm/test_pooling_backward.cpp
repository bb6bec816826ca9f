// ARM mean-pooling gradient: the loop over the pooled positions against a scalar model of the same additions in the
// same order (bit-exact), over paddings, strides and kernels that overlap, tile and leave gaps; its refusals in their
// order of precedence.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arm/operators_arm.h"
#include "arm_op_test_util.h"
#include "fatal_check.h"

namespace {

using namespace armop;

struct BackwardCase {
    U32 n, c, ih, iw, oh, ow;
    U32 kernel, stride, pad;
};

// Every pooled position (b, channel block, h, w) adds its 8 values, each divided by the number of positions of its
// window, to every position of the window clipped to the output; positions in loop order.
std::vector<F32> model_backward(const BackwardCase &s, const std::vector<F32> &grad, std::vector<F32> out)
{
    size_t g = 0;
    for (U32 blk = 0; blk < s.n * (s.c / 8); blk++) {
        F32 *o = out.data() + static_cast<size_t>(blk) * s.oh * s.ow * 8;
        for (U32 h = 0; h < s.ih; h++) {
            I32 h0 = static_cast<I32>(h * s.stride) - static_cast<I32>(s.pad);
            I32 h1 = std::min<I32>(h0 + static_cast<I32>(s.kernel), static_cast<I32>(s.oh));
            h0 = std::max<I32>(h0, 0);
            for (U32 w = 0; w < s.iw; w++, g += 8) {
                I32 w0 = static_cast<I32>(w * s.stride) - static_cast<I32>(s.pad);
                I32 w1 = std::min<I32>(w0 + static_cast<I32>(s.kernel), static_cast<I32>(s.ow));
                w0 = std::max<I32>(w0, 0);
                if (h1 <= h0 || w1 <= w0) {
                    continue;
                }
                F32 count = static_cast<F32>((h1 - h0) * (w1 - w0));
                for (I32 y = h0; y < h1; y++) {
                    for (I32 x = w0; x < w1; x++) {
                        for (U32 l = 0; l < 8; l++) {
                            o[(static_cast<size_t>(y) * s.ow + x) * 8 + l] += grad[g + l] / count;
                        }
                    }
                }
            }
        }
    }
    return out;
}

TEST(PoolingBackwardArm, MatchesModelBitExactly)
{
    const BackwardCase cases[] = {
        {1, 8, 2, 2, 4, 4, 2, 2, 0},   // tiling windows
        {2, 16, 3, 3, 4, 4, 2, 1, 0},  // overlapping windows, two batches, two channel blocks
        {1, 8, 3, 3, 5, 5, 3, 2, 1},   // padded corners: windows of 4, 6 and 9 positions
        {1, 8, 4, 4, 9, 9, 2, 3, 0},   // gaps between the windows
        {1, 24, 7, 9, 12, 17, 3, 2, 1},
        {2, 8, 1, 1, 3, 3, 3, 1, 0},
    };
    for (const BackwardCase &s : cases) {
        size_t inCount = static_cast<size_t>(s.n) * s.c * s.ih * s.iw;
        size_t outCount = static_cast<size_t>(s.n) * s.c * s.oh * s.ow;
        std::vector<F32> grad = random_f32(inCount, s.ih * 31 + s.c);
        std::vector<F32> start = random_f32(outCount, 7);  // the output is added to
        PoolingParamSpec p = {};
        p.kernel_h = p.kernel_w = s.kernel;
        p.stride_h = p.stride_w = s.stride;
        p.pad_top = p.pad_left = s.pad;
        p.pad_bottom = p.pad_right = s.pad;
        p.mode = 1;
        for (Arch arch : kAllClasses) {
            (void)arch;  // no processor class: the gradient is fp32 on every ARM core
            Guarded<F32> out(outCount, 0.0f);
            std::copy(start.begin(), start.end(), out.data.begin());
            ASSERT_EQ(SUCCESS,
                pooling_backward_arm(desc_outermost_first(DT_F32, DF_NCHWC8, {s.n, s.c, s.ih, s.iw}), grad.data(), p,
                    desc_outermost_first(DT_F32, DF_NCHWC8, {s.n, s.c, s.oh, s.ow}), out.ptr()));
            std::string what = std::to_string(s.ih) + "x" + std::to_string(s.iw) + " -> " + std::to_string(s.oh) + "x" +
                std::to_string(s.ow) + " kernel " + std::to_string(s.kernel);
            expect_bits_equal(model_backward(s, grad, start), out.ptr(), outCount, what);
            EXPECT_TRUE(out.intact()) << what;
        }
    }
}

TEST(PoolingBackwardArm, MaxRecordAddsButReportsNotSupported)
{
    // The window step adds whatever the record's mode and reports NOT_SUPPORTED unless it is mean pooling; no
    // position at all reports SUCCESS.
    BackwardCase s = {1, 8, 2, 2, 4, 4, 2, 2, 0};
    std::vector<F32> grad = random_f32(32, 3), start(128, 0.0f), out(128, 0.0f);
    PoolingParamSpec p = {};
    p.kernel_h = p.kernel_w = 2;
    p.stride_h = p.stride_w = 2;
    TensorDesc in = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 8, 2, 2}),
               target = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 8, 4, 4});
    EXPECT_EQ(NOT_SUPPORTED, pooling_backward_arm(in, grad.data(), p, target, out.data()));
    expect_bits_equal(model_backward(s, grad, start), out.data(), 128, "max record");
    TensorDesc none = desc_outermost_first(DT_F32, DF_NCHWC8, {0, 8, 2, 2}),
               noneOut = desc_outermost_first(DT_F32, DF_NCHWC8, {0, 8, 4, 4});
    EXPECT_EQ(SUCCESS, pooling_backward_arm(none, grad.data(), p, noneOut, out.data()));
}

// The mean-pooling gradient: its refusals in their order of precedence, before any window step.
TEST(PoolingBackwardArm, RefusalsInOrder)
{
    std::vector<F32> grad(64), out(256, 7.0f);
    TensorDesc in = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 8, 2, 2}),
               target = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 8, 4, 4});
    PoolingParamSpec p = {};
    p.kernel_h = p.kernel_w = 2;
    p.stride_h = p.stride_w = 2;
    p.mode = 1;
    struct Row {
        std::string what;
        TensorDesc input, output;
        U32 padTop, padLeft;
        bool nullData;
        Status expected;
    };
    TensorDesc plain = desc_outermost_first(DT_F32, DF_NCHW, {1, 8, 4, 4}),
               other = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 16, 4, 4});
    TensorDesc half = desc_outermost_first(DT_F16, DF_NCHWC8, {1, 8, 2, 2}),
               halfOut = desc_outermost_first(DT_F16, DF_NCHWC8, {1, 8, 4, 4});
    const Row rows[] = {
        {"pad top equal to the kernel", in, target, 2, 0, false, NOT_SUPPORTED},
        {"pad left above the kernel", in, target, 0, 3, true, NOT_SUPPORTED},  // before the null data
        {"output not channel-blocked", in, plain, 0, 0, true, NOT_MATCH},      // before the null data
        {"channels differ", in, other, 0, 0, false, NOT_MATCH},
        {"null data", in, target, 1, 1, true, NULL_POINTER},
        {"fp16", half, halfOut, 0, 0, false, NOT_SUPPORTED},
        {"a partial channel block", desc_outermost_first(DT_F32, DF_NCHWC8, {1, 12, 2, 2}),
            desc_outermost_first(DT_F32, DF_NCHWC8, {1, 12, 4, 4}), 0, 0, false, NOT_SUPPORTED},
    };
    for (const Row &r : rows) {
        PoolingParamSpec q = p;
        q.pad_top = r.padTop;
        q.pad_left = r.padLeft;
        EXPECT_EQ(
            r.expected, pooling_backward_arm(r.input, r.nullData ? nullptr : grad.data(), q, r.output, out.data()))
            << r.what;
    }
    EXPECT_EQ(std::vector<F32>(256, 7.0f), out);
}

TEST(PoolingBackwardArmDeathTest, InputAndOutputMustBeFourDimensional)
{
    std::vector<F32> grad(64), out(256);
    PoolingParamSpec p = {};
    p.kernel_h = p.kernel_w = 2;
    p.mode = 1;
    TensorDesc in = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 8, 2, 2}),
               target = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 8, 4, 4});
    EXPECT_FATAL(
        pooling_backward_arm(desc_outermost_first(DT_F32, DF_NCHWC8, {8, 2, 2}), grad.data(), p, target, out.data()),
        "\\(Not Match\\) = tensor4dGet\\(inputDesc, &idt, &idf, &in, &ic, &ih, &iw\\)");
    EXPECT_FATAL(
        pooling_backward_arm(in, grad.data(), p, desc_outermost_first(DT_F32, DF_NCHWC8, {1, 1, 8, 4, 4}), out.data()),
        "\\(Not Match\\) = tensor4dGet\\(outputDesc, &odt, &odf, &on, &oc, &oh, &ow\\)");
}

}  // namespace
