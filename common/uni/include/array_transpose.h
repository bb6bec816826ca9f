// N-dimensional array transpose of the CPU operator layer.
//
// Dimension arrays are innermost first (as in a TensorDesc); the permutation is outermost first: output axis i is
// input axis dim[i]. The innermost axes that the permutation leaves in place are copied as one contiguous block.
#ifndef QIV_COMMON_UNI_ARRAY_TRANSPOSE_H
#define QIV_COMMON_UNI_ARRAY_TRANSPOSE_H

#include <cstring>
#include <vector>

#include "data_type.h"
#include "error.h"

// True when dim[0 .. rank-1] names every axis 0 .. rank-1 exactly once.
inline bool array_transpose_is_permutation(const U32 *dim, I32 rank)
{
    if (dim == nullptr || rank < 0) {
        return false;
    }
    U32 seen = 0;
    for (I32 i = 0; i < rank; i++) {
        if (dim[i] >= static_cast<U32>(rank) || dim[i] >= 32 || ((seen >> dim[i]) & 1u)) {
            return false;
        }
        seen |= 1u << dim[i];
    }
    return true;
}

inline void array_transpose(U32 elementSize, const U32 *inputDims, const void *input, const U32 *outputDims,
    void *output, const U32 *dim, I32 inputDimNum, I32 outputDimNum)
{
    U64 inputSize = 1;
    for (I32 i = 0; i < inputDimNum; i++) {
        inputSize *= inputDims[i];
    }
    U64 outputSize = 1;
    for (I32 i = 0; i < outputDimNum; i++) {
        outputSize *= outputDims[i];
    }
    CHECK_REQUIREMENT(inputSize == outputSize);
    // Every output axis must name an input axis that exists, or the coordinate slots below would be written
    // outside their array.
    CHECK_REQUIREMENT(outputDimNum <= inputDimNum);
    for (I32 i = 0; i < outputDimNum; i++) {
        CHECK_REQUIREMENT(dim[i] < static_cast<U32>(inputDimNum));
    }

    // Innermost output positions that keep their input axis form one contiguous block.
    I32 fixed = 0;
    U64 blockElements = 1;
    for (I32 i = outputDimNum - 1; i >= 0; i--) {
        if (dim[i] != static_cast<U32>(i)) {
            break;
        }
        blockElements *= inputDims[inputDimNum - outputDimNum + fixed];
        fixed++;
    }
    if (inputSize == 0 || blockElements == 0 || blockElements > inputSize) {
        return;
    }
    U64 count = inputSize / blockElements;
    U64 blockBytes = blockElements * elementSize;
    if (blockBytes == 0) {
        return;
    }
    const U8 *src = static_cast<const U8 *>(input);
    U8 *dst = static_cast<U8 *>(output);
    if (fixed == outputDimNum) {
        std::memcpy(dst, src, count * blockBytes);
        return;
    }
    std::vector<U32> coordinate(inputDimNum, 0);
    for (U64 j = 0; j < count; j++) {
        U64 rest = j;
        for (I32 k = fixed; k < outputDimNum; k++) {
            I32 l = outputDimNum - 1 - k;
            U32 value = static_cast<U32>(rest % outputDims[k]);
            rest /= outputDims[k];
            coordinate[inputDimNum - 1 - dim[l]] = value;
        }
        U64 offset = 0;
        for (I32 k = inputDimNum - 1; k >= fixed; k--) {
            offset = offset * inputDims[k] + coordinate[k];
        }
        if (elementSize == 4 && blockElements == 1) {
            std::memcpy(dst + j * 4, src + offset * 4, 4);
        } else if (elementSize == 2 && blockElements == 1) {
            std::memcpy(dst + j * 2, src + offset * 2, 2);
        } else {
            std::memcpy(dst + j * blockBytes, src + offset * blockBytes, blockBytes);
        }
    }
}

#endif
