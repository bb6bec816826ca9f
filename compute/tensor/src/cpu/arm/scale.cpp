// ARM scale dispatcher: the counts of the scale kernels from the descriptors.
#include "arm/fp16/operator_kernels_fp16.h"
#include "arm/fp32/operator_kernels_fp32.h"
#include "arm/int32/operator_kernels_int32.h"
#include "arm_cpu_info.h"
#include "arm/operators_arm.h"

Status scale_arm(TensorDesc inputDesc, void *input, void *alpha, void *beta, ScaleParamSpec p, TensorDesc outputDesc,
    void *output, Arch arch)
{
    DataType dt = outputDesc.dt;
    if (dt != DT_F32 && dt != DT_F16 && dt != DT_I32) {
        return NOT_SUPPORTED;
    }
    if (dt == DT_F16 && !arm_features(arch).fp16) {
        return NOT_SUPPORTED;
    }
    U32 n = outputDesc.nDims;
    if (n == 0) {
        return SUCCESS;
    }
    CHECK_REQUIREMENT(n <= DIM_LEN);
    U32 a = (n + static_cast<U32>(p.axis)) % n;
    // The descriptors come from shape inference over a model file: the axis must exist in the input too.
    CHECK_REQUIREMENT(a < inputDesc.nDims && inputDesc.nDims <= DIM_LEN);
    U32 inputAxisLen = inputDesc.dims[inputDesc.nDims - 1 - a];
    U32 axisLen = outputDesc.dims[n - 1 - a];
    U32 total = tensorNumElements(outputDesc);
    // Along the outermost axis the outermost slices are the positions of the axis: one outer block.
    U32 outer = (a == 0) ? 1 : outputDesc.dims[n - 1];
    if (outer == 0 || axisLen == 0) {
        return SUCCESS;
    }
    U32 inner = total / (outer * axisLen);
    U32 axisArg = a;
    if (outputDesc.df == DF_NCHWC8 && axisLen != 1) {
        // The blocked layout is scaled by channel blocks (axis 1) or by outermost slices (axis 0); along another
        // axis the positions of the axis are not what the channel blocks hold.
        if (a >= 2) {
            return NOT_SUPPORTED;
        }
        axisArg = (a == 1) ? n : a;
    }
    switch (dt) {
        case DT_F32:
            return scale_fp32(static_cast<const F32 *>(input), static_cast<I32>(axisArg), static_cast<I32>(n),
                static_cast<const F32 *>(alpha), static_cast<const F32 *>(beta), outer, axisLen, inner, inputAxisLen,
                static_cast<F32 *>(output));
        case DT_F16:
            return scale_fp16(input, static_cast<I32>(axisArg), static_cast<I32>(n), alpha, beta,
                static_cast<I32>(outer), static_cast<I32>(axisLen), static_cast<I32>(inner),
                static_cast<I32>(inputAxisLen), output);
        default:
            return scale_int32(static_cast<const I32 *>(input), static_cast<I32>(axisArg), static_cast<I32>(n),
                static_cast<const I32 *>(alpha), static_cast<const I32 *>(beta), outer, axisLen, inner, inputAxisLen,
                static_cast<I32 *>(output));
    }
}
