// The int8 Winograd filter re-layout (ARMv8.2-A half-precision arithmetic): the F(4x4, 3x3) tiles U = G g G^T of
// the 3 x 3 kernels of one group, in half precision, written in DF_HWNCN8C4 for the operator layer to quantise.

#include "arm/fp16/convolution_fp16_blocks.h"
#include "arm/convolution_table.h"

Status convolution_winograd_transform_filter_int8(
    TensorDesc filterDesc, const F16 *filter, TensorDesc *ftmDesc, F16 *ftm)
{
    if (filter == nullptr || ftmDesc == nullptr || ftm == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType fdt;
    DataFormat fdf;
    U32 fn, fc, fh, fw;
    CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    if (fh != 3 || fw != 3 || fc % 8 != 0 || fdf != DF_NCHW) {
        return NOT_SUPPORTED;
    }
    // Output channel o, input channel c, point p at ((o / 8) x 36 + p) x fc x 8 + (c / 4) x 32 + (o mod 8) x 4 + c
    // mod 4; the lanes of output channels beyond fn are the tiles of zero kernels.
    const __fp16 *g = reinterpret_cast<const __fp16 *>(filter);
    __fp16 *dst = reinterpret_cast<__fp16 *>(ftm);
    const U32 O = (fn + 7) / 8 * 8;
    qiv_conv_fp16::winograd_tiles(
        O, fc,
        [&](U32 o, U32 c, U32 s) {
            return o < fn ? g[(static_cast<size_t>(o) * fc + c) * 9 + s] : static_cast<__fp16>(0.0f);
        },
        [&](U32 o8, U32 c, U32 p, float16x8_t u) {
            __fp16 lanes[8];
            vst1q_f16(lanes, u);
            __fp16 *cell = dst + (static_cast<size_t>(o8) * 36 + p) * fc * 8 + (c / 4) * 32 + c % 4;
            for (U32 l = 0; l < 8; l++) {
                cell[4 * l] = lanes[l];
            }
        });
    *ftmDesc = tensor4df(DT_F16, DF_HWNCN8C4, fn, fc, 6, 6);
    return SUCCESS;
}
