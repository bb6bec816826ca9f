// fp32 overlap-add of the GEMM deconvolution (arm/deconvolution_overlap_walk.h).

#include <arm_neon.h>

#include "arm/deconvolution_overlap_walk.h"
#include "arm/convolution_table.h"
#include "arm/fp32/neon_ops_fp32.h"

// Binds the shared overlap-add walk to fp32 by passing NeonOpsF32 as its operations type; the
// walk's status is returned to the caller unchanged.
Status deconvolution_overlap_crop_fp32(
    const void *columns, void *output, TensorDesc inputDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec)
{
    return deconvolution_overlap_add<NeonOpsF32>(columns, output, inputDesc, outputDesc, convParamSpec);
}
