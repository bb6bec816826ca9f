// Transpose entry of the CPU operator layer, over the N-d array transpose.
#include "array_transpose.h"
#include "cpu_functions.h"

Status transpose_cpu(TensorDesc inputDesc, const void *input, const U32 *dim, TensorDesc outputDesc, void *output)
{
    if (nullptr == input && tensorNumElements(inputDesc) == 0) {
        return SUCCESS;
    }
    if (nullptr == dim || nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    // The permutation comes from a model file: it must name every axis of the rank exactly once.
    CHECK_REQUIREMENT(inputDesc.nDims <= DIM_LEN && inputDesc.nDims == outputDesc.nDims);
    CHECK_REQUIREMENT(array_transpose_is_permutation(dim, static_cast<I32>(inputDesc.nDims)));
    U32 elementSize = dataTypeBytes(inputDesc.dt);
    array_transpose(elementSize, inputDesc.dims, input, outputDesc.dims, output, dim, static_cast<I32>(inputDesc.nDims),
        static_cast<I32>(outputDesc.nDims));
    return SUCCESS;
}
