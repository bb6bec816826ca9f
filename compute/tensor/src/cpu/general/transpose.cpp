#include "transpose_general.h"

#include <cstring>
#include <vector>

namespace {

// Element by element from the output index: an input axis that the permutation names twice takes the coordinate of
// the later output axis naming it.
void transpose_by_element(TensorDesc inputDesc, const U8 *src, const U32 *perm, TensorDesc outputDesc, U8 *dst,
    U32 outputSize, U32 inputBytes, U32 outputBytes)
{
    U32 inputDim = inputDesc.nDims;
    U32 outputDim = outputDesc.nDims;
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
}

}  // namespace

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
    if (outputSize == 0) {
        return SUCCESS;
    }
    bool repeated = false;
    for (U32 j = 0; j < outputDim; j++) {
        for (U32 k = j + 1; k < outputDim; k++) {
            repeated = repeated || perm[j] == perm[k];
        }
    }
    if (repeated) {
        transpose_by_element(inputDesc, static_cast<const U8 *>(input), perm, outputDesc, static_cast<U8 *>(output),
            outputSize, inputBytes, outputBytes);
        return SUCCESS;
    }
    // The output is written in order; an odometer over its coordinates keeps the input index, which moves by the
    // input stride of the output axis that advances (input axes without an output axis stay at 0).
    U32 inStride[DIM_LEN];
    U32 stride = 1;
    for (U32 m = 0; m < inputDim; m++) {
        inStride[m] = stride;
        stride *= inputDesc.dims[m];
    }
    U32 step[DIM_LEN], extent[DIM_LEN], count[DIM_LEN];
    for (U32 k = 0; k < outputDim; k++) {
        step[k] = inStride[inputDim - 1 - perm[outputDim - 1 - k]];
        extent[k] = outputDesc.dims[k];
        count[k] = 0;
    }
    const U8 *src = static_cast<const U8 *>(input);
    U8 *dst = static_cast<U8 *>(output);
    size_t index = 0;
    size_t i = 0;
    while (i < outputSize) {
        // The innermost output axis in one run.
        const size_t s0 = step[0];
        if (inputBytes == 4 && outputBytes == 4) {
            for (U32 c = 0; c < extent[0]; c++) {
                std::memcpy(dst + (i + c) * 4, src + (index + c * s0) * 4, 4);
            }
        } else {
            for (U32 c = 0; c < extent[0]; c++) {
                std::memcpy(dst + (i + c) * outputBytes, src + (index + c * s0) * inputBytes, inputBytes);
            }
        }
        i += extent[0];
        // Carry into the outer axes.
        U32 k = 1;
        for (; k < outputDim; k++) {
            count[k]++;
            index += step[k];
            if (count[k] < extent[k]) {
                break;
            }
            index -= (size_t)step[k] * extent[k];
            count[k] = 0;
        }
        if (k == outputDim) {
            break;
        }
    }
    return SUCCESS;
}
