// NEON half-precision softmax and log-softmax along one axis (ARMv8.2-A FP16): eight fp16 lanes for the maximum,
// differences, sums and the strided division; the exponentials in single precision, two groups of four lanes per
// eight; the row kernels reduce and normalise in single precision (arm/softmax_kernels.h).

#include <arm_neon.h>

#include "arm/fp32/activation_blocks_fp32.h"
#include "arm/softmax_kernels.h"
#include "arm/fp16/neon_ops_fp16.h"
#include "arm/softmax_table.h"

using namespace qiv_neon_fp32;

namespace {

struct SoftmaxF16 : NeonOpsF16 {
    // e^x of eight halves: widened, the softmax exponential of single precision, narrowed.
    static V exp(V x)
    {
        float32x4_t lo = exp_ps_full(vcvt_f32_f16(vget_low_f16(x)));
        float32x4_t hi = exp_ps_full(vcvt_high_f32_f16(x));
        return vcombine_f16(vcvt_f16_f32(lo), vcvt_f16_f32(hi));
    }
    // The bit-level logarithm of eight halves, computed on their single-precision values, narrowed.
    static V log(V x)
    {
        float32x4_t lo = log_ps(vcvt_f32_f16(vget_low_f16(x)));
        float32x4_t hi = log_ps(vcvt_high_f32_f16(x));
        return vcombine_f16(vcvt_f16_f32(lo), vcvt_f16_f32(hi));
    }
    static F32 reduce_max(V v)
    {
        return static_cast<F32>(vmaxvq_f16(v));
    }
};

}  // namespace

Status softmax_fp16(TensorDesc inputDesc, const void *input, I32 axis, TensorDesc outputDesc, void *output)
{
    (void)outputDesc;
    return softmax_any<SoftmaxF16, false>(inputDesc, input, axis, output);
}

Status logsoftmax_fp16(TensorDesc inputDesc, const void *input, I32 axis, TensorDesc outputDesc, void *output)
{
    (void)outputDesc;
    return softmax_any<SoftmaxF16, true>(inputDesc, input, axis, output);
}
