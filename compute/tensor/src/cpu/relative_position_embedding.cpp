// Relative position embedding of the CPU operator layer: from a run of positions along one axis, a window of
// `num_output` positions per outer slice, the window moving back one position from slice to slice.
#include <cstring>

#include "cpu_functions.h"
#include "shape_index.h"

Status relative_position_embedding_cpu(
    TensorDesc inputDesc, const void *input, RelativePositionEmbedParamSpec p, TensorDesc outputDesc, void *output)
{
    if (nullptr == input || nullptr == output) {
        return NULL_POINTER;
    }
    U32 a = shape_axis_index(inputDesc.nDims, p.axis);
    U32 dataLength = inputDesc.dims[a];
    CHECK_REQUIREMENT(dataLength >= p.num_output);
    // The output is the input with the window's length along the axis.
    TensorDesc expected = inputDesc;
    expected.dims[a] = p.num_output;
    bool fits = outputDesc.nDims == expected.nDims && dataTypeBytes(outputDesc.dt) == dataTypeBytes(inputDesc.dt);
    for (U32 i = 0; fits && i < expected.nDims; i++) {
        fits = outputDesc.dims[i] == expected.dims[i];
    }
    if (!fits) {
        UNI_ERROR_LOG("relative position embedding: the output %s is not the window %s of the input.\n",
            tensorDescToString(outputDesc).c_str(), tensorDescToString(expected).c_str());
    }
    U64 inner = dims_product(inputDesc, 0, a);
    U64 outer = dims_product(inputDesc, a + 1, inputDesc.nDims);
    U64 unit = movable_element_bytes(outputDesc.dt) * inner;
    if (movable_element_bytes(outputDesc.dt) == 0) {
        return NOT_SUPPORTED;
    }
    if (outer == 0) {
        return SUCCESS;
    }
    const U8 *in = static_cast<const U8 *>(input);
    U8 *out = static_cast<U8 *>(output);
    U64 d = dataLength - p.num_output;
    U64 s = d;
    for (U64 k = 0; k < outer; k++) {
        std::memcpy(out + k * p.num_output * unit, in + (k * dataLength + s) * unit, p.num_output * unit);
        s = (s == 0) ? d : s - 1;
    }
    return SUCCESS;
}
