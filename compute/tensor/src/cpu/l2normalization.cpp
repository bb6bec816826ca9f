// L2 normalisation entry of the CPU operator layer: every run divided by its Euclidean norm.
#include <cmath>

#include "cpu_functions.h"

namespace {

// The smallest norm a run is divided by, so that a run of zeros stays zero: 1e-12, applied to the sum of squares
// as its square.
const F32 kMinSquaredNorm = 1e-24f;

}  // namespace

Status l2normalization_cpu(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output, Arch arch)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    ArrayVarFunction var_func = get_array_var_function(arch);
    ArrayScaleFunction scale_func = get_array_scale_function(arch);
    DataType odt;
    DataFormat odf;
    U32 count, rows, len;
    switch (inputDesc.nDims) {
        case 2: {
            U32 oh, ow;
            CHECK_STATUS(tensor2dGet(outputDesc, &odt, &odf, &oh, &ow));
            count = 1;
            rows = inputDesc.dims[1];
            len = inputDesc.dims[0];
            break;
        }
        case 3: {
            U32 oc, oh, ow;
            CHECK_STATUS(tensor3dGet(outputDesc, &odt, &odf, &oc, &oh, &ow));
            U32 ic = inputDesc.dims[2];
            CHECK_REQUIREMENT(ic == oc);
            count = inputDesc.dims[2];
            rows = inputDesc.dims[1];
            len = inputDesc.dims[0];
            break;
        }
        case 4:
            // The channel vector of every image: contiguous only when height and width are 1.
            if (inputDesc.dims[0] != 1 || inputDesc.dims[1] != 1) {
                CHECK_STATUS(NOT_MATCH);
            }
            count = inputDesc.dims[3];
            rows = 1;
            len = inputDesc.dims[2];
            break;
        default: CHECK_STATUS(NOT_MATCH); return NOT_MATCH;
    }
    if (outputDesc.dt != inputDesc.dt || tensorNumElements64(outputDesc) != tensorNumElements64(inputDesc)) {
        UNI_ERROR_LOG("L2Normalization: the output %s does not have the shape of the input %s.\n",
            tensorDescToString(outputDesc).c_str(), tensorDescToString(inputDesc).c_str());
    }
    if (count == 0 || rows == 0) {
        return SUCCESS;
    }
    if (len > 0x7FFFFFFFu) {
        UNI_ERROR_LOG("L2Normalization: rows of %u values exceed the count of the array helpers.\n", len);
    }
    const U32 esize = dataTypeBytes(inputDesc.dt);
    const U8 *x = static_cast<const U8 *>(input);
    U8 *y = static_cast<U8 *>(output);
    const U64 runs = static_cast<U64>(count) * rows;
    for (U64 r = 0; r < runs; r++) {
        U64 offset = r * len * esize;
        F32 v = var_func(inputDesc.dt, x + offset, static_cast<I32>(len), 0);
        F32 squaredNorm = v * static_cast<F32>(len);
        if (squaredNorm < kMinSquaredNorm) {
            squaredNorm = kMinSquaredNorm;
        }
        F32 f = 1.0f / sqrtf(squaredNorm);
        scale_func(inputDesc.dt, x + offset, y + offset, static_cast<I32>(len), f, 0);
    }
    return SUCCESS;
}
