// fp16 overlap-add of the GEMM deconvolution: the additions in half precision.
#include "cpu_feature_probe.h"

#include <arm_neon.h>

#include "arm/deconvolution_overlap_walk.h"
#include "arm/convolution_table.h"

Status deconvolution_overlap_crop_fp16(
    const void *columns, void *output, TensorDesc inputDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec)
{
    return deconvolution_overlap_walk(static_cast<const __fp16 *>(columns), static_cast<__fp16 *>(output), inputDesc,
        outputDesc, convParamSpec, [](__fp16 *out, const __fp16 *column, size_t step) {
            __fp16 v[8];
            for (U32 l = 0; l < 8; l++) {
                v[l] = column[l * step];
            }
            vst1q_f16(out, vaddq_f16(vld1q_f16(out), vld1q_f16(v)));
        });
}
