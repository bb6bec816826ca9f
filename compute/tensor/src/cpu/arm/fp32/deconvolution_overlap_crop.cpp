// fp32 overlap-add of the GEMM deconvolution.
#include "cpu_feature_probe.h"

#include <arm_neon.h>

#include "arm/deconvolution_overlap_walk.h"
#include "arm/convolution_table.h"

Status deconvolution_overlap_crop_fp32(
    const void *columns, void *output, TensorDesc inputDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec)
{
    return deconvolution_overlap_walk(static_cast<const F32 *>(columns), static_cast<F32 *>(output), inputDesc,
        outputDesc, convParamSpec, [](F32 *out, const F32 *column, size_t step) {
            F32 v[8];
            for (U32 l = 0; l < 8; l++) {
                v[l] = column[l * step];
            }
            vst1q_f32(out, vaddq_f32(vld1q_f32(out), vld1q_f32(v)));
            vst1q_f32(out + 4, vaddq_f32(vld1q_f32(out + 4), vld1q_f32(v + 4)));
        });
}
