// NEON single-precision softmax and log-softmax along one axis: four fp32 lanes for every step (arm/softmax_kernels.h).

#include <arm_neon.h>

#include "arm/fp32/activation_blocks_fp32.h"
#include "arm/softmax_kernels.h"
#include "arm/fp32/neon_ops_fp32.h"
#include "arm/softmax_table.h"

using namespace qiv_neon_fp32;

namespace {

// Supplies the four-lane exponential, logarithm and horizontal maximum with which the shared
// softmax_any template is instantiated. Both entry points forward straight to that template and
// differ only in its boolean argument, true for the logarithmic form. The output descriptor is
// ignored, so the input descriptor alone fixes the shape.
struct SoftmaxF32 : NeonOpsF32 {
    static V exp(V x)
    {
        return exp_ps_full(x);
    }
    static V log(V x)
    {
        return log_ps(x);
    }
    static F32 reduce_max(V v)
    {
        return vmaxvq_f32(v);
    }
};

}  // namespace

Status softmax_fp32(TensorDesc inputDesc, const F32 *input, I32 axis, TensorDesc outputDesc, F32 *output)
{
    (void)outputDesc;
    return softmax_any<SoftmaxF32, false>(inputDesc, input, axis, output);
}

Status logsoftmax_fp32(TensorDesc inputDesc, const F32 *input, I32 axis, TensorDesc outputDesc, F32 *output)
{
    (void)outputDesc;
    return softmax_any<SoftmaxF32, true>(inputDesc, input, axis, output);
}
