// NEON bilinear resize: fp32 and fp16 against scalar models of their fused order (bit-exact), fp32 against the
// portable kernel within the rounding the fused steps save, and the front-end's ARM road through the blocked
// copies in the scratch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "arm/image_arm.h"
#include "arm_op_test_util.h"
#include "fatal_check.h"
#include "half_model.h"
#include "image.h"
#include "image_cpu.h"
#include "image_general.h"
#include "tensor_computing.h"

namespace {

using namespace armop;

// The sizes are given rows first, then columns, and num_sizes = 2 says that both are set. The last
// argument selects the coordinate mapping.
ResizeParamSpec bilinear(U32 oh, U32 ow, U32 trans)
{
    ResizeParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.sizes[0] = oh;
    p.sizes[1] = ow;
    p.num_sizes = 2;
    p.mode = RESIZE_BILINEAR;
    p.trans_mode = trans;
    return p;
}

struct Shape {
    U32 n, c, ih, iw, oh, ow;
};
// The shapes cover growth on both axes, height shrinking while width grows, a single pixel spread
// over 3 x 3, reduction to one pixel, and sizes without a whole ratio. The channel counts are
// multiples of 8, as blocked_index needs.
const Shape kShapes[] = {
    {1, 8, 3, 4, 5, 7}, {2, 16, 4, 2, 2, 4}, {1, 8, 1, 1, 3, 3}, {1, 24, 5, 6, 1, 1}, {1, 8, 7, 9, 12, 17}};

// The lane c % 8 is innermost and the batch outermost. With C = 16, H = 4, W = 2, the element n =
// 1, c = 9, y = 0, x = 1 is in block 1 x 2 + 1 = 3, giving ((3 x 4 + 0) x 2 + 1) x 8 + 1 = 201.
size_t blocked_index(U32 C, U32 H, U32 W, U32 n, U32 c, U32 y, U32 x)
{
    return ((((size_t)n * (C / 8) + c / 8) * H + y) * W + x) * 8 + c % 8;
}

// Every output element of a blocked resize, from the four blocked input values and the row and column taps.
template <typename T, typename Combine>
std::vector<T> model_blocks(const std::vector<T> &in, const Shape &s, U32 trans, Combine combine)
{
    std::vector<T> out((size_t)s.n * s.c * s.oh * s.ow);
    for (U32 n = 0; n < s.n; n++) {
        for (U32 c = 0; c < s.c; c++) {
            for (U32 y = 0; y < s.oh; y++) {
                // A tap holds two source indexes and their weights. The model takes it from
                // resize_bilinear_tap and does not derive the coordinates itself, so what it tests
                // independently is how four values are combined.
                BilinearTap r = resize_bilinear_tap(y, s.ih, s.oh, trans);
                for (U32 x = 0; x < s.ow; x++) {
                    BilinearTap t = resize_bilinear_tap(x, s.iw, s.ow, trans);
                    // Reads use the input height and width, while the store below uses the output
                    // ones; the two blocked layouts differ even though the channels match.
                    auto a = [&](U32 yy, U32 xx) { return in[blocked_index(s.c, s.ih, s.iw, n, c, yy, xx)]; };
                    // The values go in as 00, 01, 10, 11, with the row index first. Both combine
                    // functions depend on this order, because each step rounds.
                    out[blocked_index(s.c, s.oh, s.ow, n, c, y, x)] =
                        combine(a(r.i0, t.i0), a(r.i0, t.i1), a(r.i1, t.i0), a(r.i1, t.i1), r, t);
                }
            }
        }
    }
    return out;
}

// The fused order of the fp32 kernel: a00 x w00, then three fused multiply-adds.
std::vector<F32> model_fp32(const std::vector<F32> &in, const Shape &s, U32 trans)
{
    return model_blocks(in, s, trans, [](F32 a00, F32 a01, F32 a10, F32 a11, BilinearTap r, BilinearTap t) {
        // The two weights are multiplied first and their rounded product scales the value.
        // Grouping it as (a00 x r.w0) x t.w0 would round differently and break the bit comparison.
        F32 v = a00 * (r.w0 * t.w0);
        // std::fma rounds once for the product and the sum together, like the fused instruction; a
        // separate multiply and add would round twice.
        v = std::fma(a01, r.w0 * t.w1, v);
        v = std::fma(a10, r.w1 * t.w0, v);
        return std::fma(a11, r.w1 * t.w1, v);
    });
}

// The fp16 kernel: weights rounded to half, a00 x w00 in half precision, then three half-precision fused steps.
std::vector<F16> model_fp16(const std::vector<F16> &in, const Shape &s, U32 trans)
{
    return model_blocks(in, s, trans, [](F16 a00, F16 a01, F16 a10, F16 a11, BilinearTap r, BilinearTap t) {
        // The weight product is formed in fp32 and then narrowed to half, so it is rounded before
        // it meets the pixel.
        F16 v = halfmodel::hmul(a00, F16(r.w0 * t.w0));
        v = halfmodel::hfma(a01, F16(r.w0 * t.w1), v);
        v = halfmodel::hfma(a10, F16(r.w1 * t.w0), v);
        return halfmodel::hfma(a11, F16(r.w1 * t.w1), v);
    });
}

TEST(ResizeBilinearArm, Fp32EqualsItsFusedOrderAndThePortableKernelWithinTheSavedRounding)
{
    // Modes 0 to 3 are the ones expected to work; the death test below uses 5 as a refused mode.
    for (U32 trans = 0; trans < 4; trans++) {
        for (const Shape &s : kShapes) {
            TensorDesc idesc = desc_outermost_first(DT_F32, DF_NCHWC8, {s.n, s.c, s.ih, s.iw});
            TensorDesc odesc = desc_outermost_first(DT_F32, DF_NCHWC8, {s.n, s.c, s.oh, s.ow});
            std::vector<F32> in = random_f32(tensorNumElements(idesc), 3 + trans);
            // The fill of 99 lies outside the range of the inputs, so an output element left
            // unwritten cannot pass.
            std::vector<F32> out(tensorNumElements(odesc), 99.0f), portable(out.size());
            ASSERT_EQ(resize_bilinear_arm(idesc, in.data(), bilinear(s.oh, s.ow, trans), odesc, out.data()), SUCCESS);
            std::vector<F32> want = model_fp32(in, s, trans);
            // The portable kernel takes the output descriptor and buffer before the record,
            // whereas the ARM one takes the record before them.
            ASSERT_EQ(resize_bilinear_general(idesc, in.data(), odesc, portable.data(), bilinear(s.oh, s.ow, trans)),
                SUCCESS);
            for (size_t i = 0; i < want.size(); i++) {
                ASSERT_EQ(bits_of(out[i]), bits_of(want[i])) << "trans " << trans << " at " << i;
                // Weights in [0, 1] over inputs in [-2, 2) keep every partial result below 2, where one rounding
                // is at most 2^-23: the portable kernel rounds 7 times, the fused one 4 times, so the two differ
                // by at most 11 x 2^-23 < 2e-6.
                EXPECT_NEAR(out[i], portable[i], 2e-6f) << i;
            }
        }
    }
}

TEST(ResizeBilinearArm, Fp16EqualsItsHalfPrecisionFusedOrder)
{
    // Leaves the test out on processors without half-precision arithmetic, where the kernel's
    // instructions could not run.
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    for (U32 trans = 0; trans < 4; trans++) {
        for (const Shape &s : kShapes) {
            TensorDesc idesc = desc_outermost_first(DT_F16, DF_NCHWC8, {s.n, s.c, s.ih, s.iw});
            TensorDesc odesc = desc_outermost_first(DT_F16, DF_NCHWC8, {s.n, s.c, s.oh, s.ow});
            std::vector<F16> in = random_f16(tensorNumElements(idesc), 5 + trans);
            std::vector<F16> out(tensorNumElements(odesc));
            ASSERT_EQ(resize_bilinear_arm(idesc, in.data(), bilinear(s.oh, s.ow, trans), odesc, out.data()), SUCCESS);
            std::vector<F16> want = model_fp16(in, s, trans);
            for (size_t i = 0; i < want.size(); i++) {
                // Compares bit patterns, so a difference in the last place or in the sign of zero
                // counts as a failure.
                ASSERT_EQ(out[i].bits(), want[i].bits()) << "trans " << trans << " at " << i;
            }
        }
    }
}

TEST(ResizeBilinearArm, FrontEndBlocksPlainTensorsInTheScratchOnEveryClass)
{
    // 3 channels padded to a block of 8, resized, and written back in NCHW order.
    TensorDesc idesc = desc_outermost_first(DT_F32, DF_NCHW, {2, 3, 4, 5});
    std::vector<F32> values = random_f32(tensorNumElements(idesc), 17);
    // Describes the padded tensor, with 8 channels where the caller has 3, since the model works
    // on whole blocks.
    Shape s = {2, 8, 4, 5, 7, 3};
    // Channels 3 to 7 stay zero. They take part in the resize, but the final loop compares only
    // channels 0 to 2.
    std::vector<F32> padded((size_t)2 * 8 * 4 * 5, 0.0f);
    for (U32 n = 0; n < 2; n++) {
        for (U32 c = 0; c < 3; c++) {
            for (U32 y = 0; y < 4; y++) {
                for (U32 x = 0; x < 5; x++) {
                    padded[blocked_index(8, 4, 5, n, c, y, x)] = values[((n * 3 + c) * 4 + y) * 5 + x];
                }
            }
        }
    }
    // The expected values are computed once, outside the loop, because every class must give the
    // same bits.
    std::vector<F32> blocked = model_fp32(padded, s, COORD_HALF_PIXEL);
    for (Arch arch : kAllClasses) {
        ArchInfo archInfo = {arch, nullptr};
        Tensor in = make_tensor_from_desc(idesc);
        std::memcpy(get_ptr_from_tensor(in, arch), values.data(), values.size() * sizeof(F32));
        // Starts without a shape: inference fills in the descriptor, and the tensor is then
        // rebuilt from it with memory. The scratch size is asked for after that, as it depends on
        // both shapes.
        Tensor out = Tensor(CPUMem);
        ResizeParamSpec p = bilinear(7, 3, COORD_HALF_PIXEL);
        ASSERT_EQ(resize_infer_output_size(&in, p, &out, &archInfo), SUCCESS);
        out = make_tensor_from_desc(out.get_desc());
        U32 bytes = 0;
        ASSERT_EQ(resize_infer_forward_tmp_bytes(in, p, out, &bytes, &archInfo), SUCCESS);
        // The scratch holds both blocked copies: 2 x 8 x 4 x 5 = 320 input values and 2 x 8 x 7 x
        // 3 = 336 output values, so 656 x 4 = 2624 bytes.
        ASSERT_EQ(bytes, (2u * 8 * 4 * 5 + 2u * 8 * 7 * 3) * 4);
        Tensor tmp = make_tensor_from_desc(tensor1d(DT_U8, bytes));
        ASSERT_EQ(resize(in, tmp, out, p, &archInfo), SUCCESS);
        const F32 *got = static_cast<const F32 *>(get_ptr_from_tensor(out, arch));
        for (U32 n = 0; n < 2; n++) {
            for (U32 c = 0; c < 3; c++) {
                for (U32 y = 0; y < 7; y++) {
                    for (U32 x = 0; x < 3; x++) {
                        // The result is indexed with 3 channels in plain order and the model with
                        // 8 in blocked order, which tests the copy back as well as the resize.
                        ASSERT_EQ(bits_of(got[((n * 3 + c) * 7 + y) * 3 + x]),
                            bits_of(blocked[blocked_index(8, 7, 3, n, c, y, x)]))
                            << class_name(arch);
                    }
                }
            }
        }
    }
}

TEST(ResizeBilinearArmDeathTest, RefusedTypesLayoutsAndTheHalfPrecisionKernelOnAPlainArmv8Core)
{
    // Room for 8 x 2 x 2 = 32 inputs and 8 x 4 x 4 = 128 outputs, with some to spare. The calls
    // with U8 and F16 descriptors use the same vectors merely as memory, as each must end before
    // giving a result.
    std::vector<F32> in(64), out(256);
    TensorDesc i8 = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 8, 2, 2}),
               o8 = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 8, 4, 4});
    TensorDesc u8 = desc_outermost_first(DT_U8, DF_NCHWC8, {1, 8, 2, 2});
    EXPECT_FATAL(
        resize_bilinear_arm(u8, in.data(), bilinear(4, 4, 1), o8, out.data()), "Resize currently not support DT_U8\\.");
    EXPECT_FATAL(resize_bilinear_arm(
                     i8, in.data(), bilinear(4, 4, 1), desc_outermost_first(DT_F32, DF_NCHW, {1, 8, 4, 4}), out.data()),
        "Not Match\\) = NOT_MATCH");
    EXPECT_FATAL(resize_bilinear_arm(i8, in.data(), bilinear(4, 4, 5), o8, out.data()),
        "Resize currently not support this coordinate transformation mode\\.");
    // ARM_V8 has no half-precision arithmetic: the bilinear entry's status check ends the process.
    ArchInfo archInfo = {ARM_V8, nullptr};
    // Both descriptors are valid and agree in type and layout, so the architecture is the reason
    // for the refusal.
    TensorDesc h8 = desc_outermost_first(DT_F16, DF_NCHWC8, {1, 8, 2, 2}),
               ho8 = desc_outermost_first(DT_F16, DF_NCHWC8, {1, 8, 4, 4});
    EXPECT_FATAL(resize_bilinear_cpu(h8, in.data(), ho8, out.data(), nullptr, bilinear(4, 4, 1), &archInfo),
        "Not Supported\\) = ret");
}

}  // namespace
