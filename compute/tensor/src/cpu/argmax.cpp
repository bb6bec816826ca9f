// Argmax entry of the CPU operator layer: the index of the first maximum along one axis.
#include "axis_view.h"
#include "cpu_functions.h"

namespace {

// The elements of one position along the axis lie v.inner apart. With inner 3 and len 4, position
// o=1, i=2 starts at 1*4*3+2 = 14 and writes output 1*3+2 = 5.
template <typename T>
void argmax_kernel(const T *input, AxisView v, I32 *output)
{
    for (U64 o = 0; o < v.outer; o++) {
        for (U64 i = 0; i < v.inner; i++) {
            const T *x = input + o * v.len * v.inner + i;
            U64 best = 0;
            for (U64 r = 1; r < v.len; r++) {
                // The strict comparison keeps the earliest of equal maxima; a NaN never replaces
                // the current best.
                if (x[r * v.inner] > x[best * v.inner]) {
                    best = r;
                }
            }
            output[o * v.inner + i] = static_cast<I32>(best);
        }
    }
}

}  // namespace

Status argmax_cpu(TensorDesc inputDesc, const void *input, ArgMaxParamSpec p, TensorDesc outputDesc, void *output)
{
    if (inputDesc.dt != DT_F16 && inputDesc.dt != DT_F32) {
        return NOT_SUPPORTED;
    }
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    U32 n = inputDesc.nDims;
    U32 a = record_axis(p.axis, n, "ArgMax");
    // Descriptor dimensions run innermost first, so axis 1 of a 4-D tensor is dims[2].
    AxisView v = axis_view(inputDesc.dims, n, n - 1 - a);
    // An empty result succeeds before the output descriptor is compared.
    if (v.inner == 0 || v.outer == 0) {
        return SUCCESS;
    }
    // Indices are stored as I32: 2^31 elements still end at index 2147483647.
    if (v.len > 0x80000000ull || tensorNumElements64(outputDesc) != v.outer * v.inner) {
        UNI_ERROR_LOG("ArgMax: the output %s does not hold one index per position of %s.\n",
            tensorDescToString(outputDesc).c_str(), tensorDescToString(inputDesc).c_str());
    }
    if (inputDesc.dt == DT_F32) {
        argmax_kernel(static_cast<const F32 *>(input), v, static_cast<I32 *>(output));
    } else {
        argmax_kernel(static_cast<const F16 *>(input), v, static_cast<I32 *>(output));
    }
    return SUCCESS;
}
