#include "transpose_general.h"

#include <cstring>
#include <vector>

Status transpose_general(TensorDesc inputDesc, const void *input, const U32 *perm, TensorDesc outputDesc, void *output)
{
    if (nullptr == perm || nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    U32 inputDim = inputDesc.nDims;
    U32 outputDim = outputDesc.nDims;
    CHECK_REQUIREMENT(inputDim >= outputDim);
    // The descriptors and the permutation come from the model file: every index must stay inside the
    // descriptor and the coordinate array.
    CHECK_REQUIREMENT(inputDim <= DIM_LEN);
    for (U32 j = 0; j < outputDim; j++) {
        CHECK_REQUIREMENT(perm[j] < inputDim);
        // An output axis longer than the input axis it reads would index past the input.
        CHECK_REQUIREMENT(outputDesc.dims[outputDim - 1 - j] <= inputDesc.dims[inputDim - 1 - perm[j]]);
    }

    U32 inputBytes = dataTypeBytes(inputDesc.dt);
    U32 outputBytes = dataTypeBytes(outputDesc.dt);
    U32 outputSize = 0;
    if (outputDim > 0) {
        outputSize = 1;
        for (U32 k = 0; k < outputDim; k++) {
            outputSize *= outputDesc.dims[k];
        }
    }
    const U8 *src = static_cast<const U8 *>(input);
    U8 *dst = static_cast<U8 *>(output);
    std::vector<U32> coord(inputDim, 0);
    for (U32 i = 0; i < outputSize; i++) {
        U32 rest = i;
        for (U32 k = 0; k < outputDim; k++) {
            U32 c = rest % outputDesc.dims[k];
            rest /= outputDesc.dims[k];
            coord[inputDim - 1 - perm[outputDim - 1 - k]] = c;
        }
        U32 index = 0;
        U32 stride = 1;
        for (U32 m = 0; m < inputDim; m++) {
            index += coord[m] * stride;
            stride *= inputDesc.dims[m];
        }
        std::memcpy(
            dst + static_cast<size_t>(i) * outputBytes, src + static_cast<size_t>(index) * inputBytes, inputBytes);
    }
    return SUCCESS;
}
