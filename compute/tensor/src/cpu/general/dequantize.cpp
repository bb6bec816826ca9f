/*
 * Turns int8 codes or int32 accumulators into floating point by multiplying with the reciprocal of
 * a single scale and, for int32 input, adding a bias that repeats along the array. The entry point
 * checks pointers, types and lengths, dequantize_typed then selects the input type, and the kernel
 * runs the loop. The kernel computes in F32, and the overloaded store narrows to half where the
 * output needs it.
 */
#include "dequantize_general.h"

namespace {

inline void store(F32 *out, U32 j, F32 v)
{
    out[j] = v;
}
inline void store(F16 *out, U32 j, F32 v)
{
    out[j] = F16(v);
}

template <typename IT, typename OT>
void dequantize_kernel(const IT *input, U32 len, F32 r, const OT *bias, U32 biasLen, OT *output)
{
    // Handled apart because the loop below advances by biasLen and would never end with a step of
    // 0.
    if (biasLen == 0) {
        for (U32 j = 0; j < len; j++) {
            store(output, j, r * static_cast<F32>(input[j]));
        }
        return;
    }
    // Each pass consumes one whole bias run, so len must be a multiple of biasLen: with len 6 and
    // biasLen 3, elements 0 and 3 both take bias[0].
    for (U32 start = 0; start < len; start += biasLen) {
        for (U32 k = 0; k < biasLen; k++) {
            U32 j = start + k;
            store(output, j, r * static_cast<F32>(input[j]) + static_cast<F32>(bias[k]));
        }
    }
}

template <typename OT>
void dequantize_typed(
    TensorDesc inputDesc, const void *input, F32 r, const void *bias, U32 biasLen, U32 len, void *output)
{
    if (inputDesc.dt == DT_I8) {
        dequantize_kernel(
            static_cast<const I8 *>(input), len, r, static_cast<const OT *>(bias), biasLen, static_cast<OT *>(output));
    } else {
        dequantize_kernel(
            static_cast<const I32 *>(input), len, r, static_cast<const OT *>(bias), biasLen, static_cast<OT *>(output));
    }
}

}  // namespace

Status dequantize_general(TensorDesc inputDesc, const void *input, const F32 *scale, TensorDesc biasDesc,
    const void *bias, TensorDesc outputDesc, void *output)
{
    if (nullptr == scale || nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (outputDesc.dt != DT_F32 && outputDesc.dt != DT_F16) {
        return NOT_SUPPORTED;
    }
    if (inputDesc.dt != DT_I32 && inputDesc.dt != DT_I8) {
        return NOT_SUPPORTED;
    }
    U32 len = tensorNumElements(inputDesc);
    U32 biasLength = tensorNumElements(biasDesc);
    U32 biasLen = biasLength;
    const void *biasPtr = bias;
    if (inputDesc.dt == DT_I8) {
        CHECK_REQUIREMENT(biasLength == 0);
    } else if (biasLen != 0) {
        CHECK_REQUIREMENT(nullptr != biasPtr);
        CHECK_REQUIREMENT(len % biasLen == 0);
    }
    // With a scale of 4, r is 0.25 and code 10 becomes 2.5.
    F32 r = 1.0f / scale[0];
    if (outputDesc.dt == DT_F32) {
        dequantize_typed<F32>(inputDesc, input, r, biasPtr, biasLen, len, output);
    } else {
        dequantize_typed<F16>(inputDesc, input, r, biasPtr, biasLen, len, output);
    }
    return SUCCESS;
}
