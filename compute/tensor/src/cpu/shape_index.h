// Helpers of the shape, layout and indexing operations of the CPU layer: the axis of a record as a place in the
// innermost-first dims, and index values read from an index tensor by its own element type and checked against
// the length they address.
#ifndef QIV_COMPUTE_TENSOR_CPU_SHAPE_INDEX_H
#define QIV_COMPUTE_TENSOR_CPU_SHAPE_INDEX_H

#include <cmath>

#include "cpu_error_log.h"
#include "data_type.h"
#include "error.h"
#include "tensor_desc.h"
#include "tensor_transpose.h"

// The innermost-first place of a record's axis (outermost first, negative from the end) in a rank-n descriptor:
// n - 1 - ((axis + n) mod n), taken unsigned. The rank must be 1 to 6.
inline U32 shape_axis_index(U32 n, I32 axis)
{
    CHECK_REQUIREMENT(n >= 1 && n <= DIM_LEN);
    return n - 1 - ((static_cast<U32>(axis) + n) % n);
}

// A record's axis (outermost first, negative from the end) must name a dim of the rank-n tensor: -n <= axis < n.
inline void check_record_axis(const char *operation, I32 axis, U32 n)
{
    if (n < 1 || n > DIM_LEN || axis < -static_cast<I64>(n) || axis >= static_cast<I64>(n)) {
        UNI_ERROR_LOG("%s: the axis %d names no dim of the %u-dim data.\n", operation, axis, n);
    }
}

// An output shape whose byte count does not fit 32 bits would be given a wrapped, smaller buffer: it ends the
// process, naming the operation.
inline void check_shape_fits_32_bits(const char *operation, TensorDesc desc)
{
    if (tensorNumBytes64(desc) > 0xFFFFFFFFull) {
        UNI_ERROR_LOG("%s: %s does not fit 32 bits.\n", operation, tensorDescToString(desc).c_str());
    }
}

// True for the element types whose values an index tensor may hold.
inline bool index_type_supported(DataType dt)
{
    return dt == DT_U32 || dt == DT_I32 || dt == DT_F16 || dt == DT_F32;
}

// Index element i read by the tensor's type: integers as they are, floats truncated toward zero. A NaN, or a value
// that no length can hold, ends the process.
inline I64 index_value(DataType dt, const void *index, U64 i)
{
    switch (dt) {
        case DT_U32: return static_cast<const U32 *>(index)[i];
        case DT_I32: return static_cast<const I32 *>(index)[i];
        case DT_F16:
        case DT_F32: {
            F32 f = (dt == DT_F32) ? static_cast<const F32 *>(index)[i]
                                   : static_cast<F32>(static_cast<const F16 *>(index)[i]);
            if (!(f == f)) {
                UNI_ERROR_LOG(
                    "An index must be a number, but element %llu is NaN.\n", static_cast<unsigned long long>(i));
            }
            F32 t = truncf(f);
            if (t >= 4294967296.0f) {
                return 4294967296ll;
            }
            if (t <= -4294967296.0f) {
                return -4294967296ll;
            }
            return static_cast<I64>(t);
        }
        default: UNI_ERROR_LOG("An index tensor can not hold %s values.\n", DataTypeName[dt]);
    }
}

// An index value as a position along a dimension of `length`: it must lie in [0, length).
inline U32 index_position(I64 value, U32 length)
{
    if (value < 0 || value >= static_cast<I64>(length)) {
        CPU_ERROR_LINE("Expected index must lie in [0, %u), but got %lld. \n", length, static_cast<long long>(value));
        CHECK_REQUIREMENT(value >= 0 && value < static_cast<I64>(length));
    }
    return static_cast<U32>(value);
}

// Product of dims[begin .. end-1] of a descriptor, 1 for an empty range.
inline U64 dims_product(const TensorDesc &desc, U32 begin, U32 end)
{
    U64 product = 1;
    for (U32 i = begin; i < end && i < DIM_LEN; i++) {
        product *= desc.dims[i];
    }
    return product;
}

// The byte size of one element of a type that the element-wise copies move (binary types pack several elements
// in a byte and are not moved by them): 0 for those and for unknown types.
inline U32 movable_element_bytes(DataType dt)
{
    if (dt == DT_BIN01 || dt == DT_BIN11) {
        return 0;
    }
    return dataTypeBytes(dt);
}

// The offset in the dims of `shape` (innermost first) of element i of a tensor of the dims of `walk`, with its
// coordinate on dim a replaced by `position`.
inline U64 offset_with_position(const TensorDesc &walk, const TensorDesc &shape, U64 i, U32 a, U64 position)
{
    U64 rest = i, offset = 0, scale = 1;
    for (U32 j = 0; j < shape.nDims; j++) {
        U64 c = rest % walk.dims[j];
        rest /= walk.dims[j];
        offset += ((j == a) ? position : c) * scale;
        scale *= shape.dims[j];
    }
    return offset;
}

// A DF_NCHWC8 tensor converted into NCHW order at `scratch` (which must be given): *desc becomes DF_NCHW and the
// converted data is returned. Other layouts are returned as they are.
inline const void *unblocked(TensorDesc *desc, const void *data, void *scratch)
{
    if (desc->df != DF_NCHWC8) {
        return data;
    }
    if (nullptr == scratch || nullptr == data) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc plain = *desc;
    plain.df = DF_NCHW;
    CHECK_STATUS(transformToNCHW(*desc, data, plain, scratch));
    *desc = plain;
    return scratch;
}

#endif
