// The outer / length / inner view of a tensor along one axis, and the checked reading of an axis from a parameter
// record: the helpers of the reduction, ordering and normalisation units of the CPU layer and their front-ends.
#ifndef QIV_COMPUTE_TENSOR_CPU_AXIS_VIEW_H
#define QIV_COMPUTE_TENSOR_CPU_AXIS_VIEW_H

#include "data_type.h"
#include "error.h"
#include "tensor_desc.h"

// Element (o, r, i) of the view lies at (o * len + r) * inner + i.
struct AxisView {
    U64 outer;
    U64 len;
    U64 inner;
};

// The view of dims[0 .. nDims - 1] (innermost first) along the dimension of innermost-first index k < nDims.
inline AxisView axis_view(const U32 *dims, U32 nDims, U32 k)
{
    AxisView v;
    v.inner = 1;
    for (U32 m = 0; m < k; m++) {
        v.inner *= dims[m];
    }
    v.len = dims[k];
    v.outer = 1;
    for (U32 m = k + 1; m < nDims; m++) {
        v.outer *= dims[m];
    }
    return v;
}

// An axis of a record, counted outermost first with a negative value counted from the end, as the axis of a rank
// nDims tensor (0 .. nDims - 1). A record's axis outside -nDims .. nDims - 1 (or a tensor without dimensions) ends
// the process: it would name no dimension of the tensor.
inline U32 record_axis(I32 axis, U32 nDims, const char *layer)
{
    I64 a = axis < 0 ? static_cast<I64>(axis) + nDims : axis;
    if (nDims == 0 || nDims > DIM_LEN + 1 || a < 0 || a >= static_cast<I64>(nDims)) {
        UNI_ERROR_LOG("%s: axis %d names no dimension of a %u-dimensional tensor.\n", layer, axis, nDims);
    }
    return static_cast<U32>(a);
}

// The element count of the view as a 32-bit count for the array helpers; larger counts end the process.
inline I32 helper_count(U64 count)
{
    if (count > 0x7FFFFFFFull) {
        UNI_ERROR_LOG("%llu elements exceed the count of the array helpers.\n", static_cast<unsigned long long>(count));
    }
    return static_cast<I32>(count);
}

// Stores a single-precision result in element type dt: DT_F16 rounded to nearest, DT_I32 truncated toward zero and
// saturated (NaN gives 0), DT_F32 as it is.
inline void store_as(DataType dt, void *base, U64 index, F32 v)
{
    switch (dt) {
        case DT_F32: static_cast<F32 *>(base)[index] = v; break;
        case DT_F16: static_cast<F16 *>(base)[index] = F16(v); break;
        case DT_I32: {
            I32 r;
            if (!(v == v)) {
                r = 0;
            } else if (v >= 2147483648.0f) {
                r = 2147483647;
            } else if (v <= -2147483648.0f) {
                r = static_cast<I32>(-2147483647 - 1);
            } else {
                r = static_cast<I32>(v);
            }
            static_cast<I32 *>(base)[index] = r;
            break;
        }
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
}

#endif
