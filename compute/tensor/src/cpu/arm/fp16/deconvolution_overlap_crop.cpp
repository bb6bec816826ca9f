// fp16 overlap-add of the GEMM deconvolution: the additions in half precision (arm/deconvolution_overlap_walk.h).

#include <arm_neon.h>

#include "arm/deconvolution_overlap_walk.h"
#include "arm/convolution_table.h"
#include "arm/fp16/neon_ops_fp16.h"

Status deconvolution_overlap_crop_fp16(
    const void *columns, void *output, TensorDesc inputDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec)
{
    return deconvolution_overlap_add<NeonOpsF16>(columns, output, inputDesc, outputDesc, convParamSpec);
}
