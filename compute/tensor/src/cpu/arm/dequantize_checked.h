// The checks and the choice of loop of the fp32 and fp16 dequantisation kernels (dequantize_fp32, dequantize_fp16):
// DT_I8 values (no bias) or DT_I32 values, with or without a bias repeating along the data, times s = 1 / scale[0].
//
// Ops supplies T (the output element), B (the bias element) and the loops, whose arithmetic is the element type's
// own: int8(x, len, s, y), int32(x, len, s, y) and int32_bias(x, len, s, bias, biasLen, y) for len a multiple of
// biasLen > 0. Internal linkage: the half-precision unit (built for ARMv8.2-A FP16) and the baseline units each keep
// their own copy.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_DEQUANTIZE_CHECKED_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_DEQUANTIZE_CHECKED_H

#include "data_type.h"
#include "error.h"
#include "tensor_desc.h"

namespace {

template <typename Ops>
Status dequantize_checked(const TensorDesc &inputDesc, const void *input, const F32 *scale, const TensorDesc &biasDesc,
    const void *bias, void *output)
{
    if (nullptr == input || nullptr == scale || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    const U32 len = tensorNumElements(inputDesc);
    const U32 biasLength = tensorNumElements(biasDesc);
    const F32 s = 1.0f / scale[0];
    typename Ops::T *out = static_cast<typename Ops::T *>(output);
    switch (inputDesc.dt) {
        case DT_I8:
            CHECK_REQUIREMENT(biasLength == 0);
            Ops::int8(static_cast<const INT8 *>(input), len, s, out);
            return SUCCESS;
        case DT_I32: {
            const I32 *in = static_cast<const I32 *>(input);
            const U32 biasLen = biasLength;
            if (biasLen == 0) {
                Ops::int32(in, len, s, out);
                return SUCCESS;
            }
            const typename Ops::B *biasPtr = static_cast<const typename Ops::B *>(bias);
            CHECK_REQUIREMENT(nullptr != biasPtr);
            CHECK_REQUIREMENT(len % biasLen == 0);
            Ops::int32_bias(in, len, s, biasPtr, biasLen, out);
            return SUCCESS;
        }
        default: return NOT_SUPPORTED;
    }
}

}  // namespace

#endif
