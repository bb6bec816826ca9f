// Tensor descriptors and their helpers. A descriptor is nine 32-bit words: dt, df, nDims and six dimensions,
// innermost first (4-D: dims[0] w, dims[1] h, dims[2] c, dims[3] n; 5-D: w, h, t, c, n). A dimension keeps its
// meaning in every data format; the format only sets the memory order. All counting is unsigned 32-bit and wraps.
#ifndef QIV_COMMON_UNI_TENSOR_DESC_H
#define QIV_COMMON_UNI_TENSOR_DESC_H

#include <string>

#include "data_type.h"
#include "error.h"

#define DIM_LEN 6

typedef struct TensorDesc {
    DataType dt;
    DataFormat df;
    U32 nDims;
    U32 dims[DIM_LEN];
} TensorDesc;

static_assert(sizeof(TensorDesc) == 36, "TensorDesc is nine 32-bit words");

// ---- creators (dimensions outermost first, as the names say; unused dims are 0) ----
inline TensorDesc tensor0d()
{
    TensorDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    return desc;
}
inline TensorDesc tensor1df(DataType dt, DataFormat df, U32 len)
{
    TensorDesc desc = tensor0d();
    desc.dt = dt;
    desc.df = df;
    desc.nDims = 1;
    desc.dims[0] = len;
    return desc;
}
inline TensorDesc tensor1d(DataType dt, U32 len)
{
    return tensor1df(dt, DF_NORMAL, len);
}
// rows x columns: dims[1] = rows, dims[0] = columns.
inline TensorDesc tensor2df(DataType dt, DataFormat df, U32 numRows, U32 numColumns)
{
    TensorDesc desc = tensor0d();
    desc.dt = dt;
    desc.df = df;
    desc.nDims = 2;
    desc.dims[0] = numColumns;
    desc.dims[1] = numRows;
    return desc;
}
inline TensorDesc tensor2d(DataType dt, U32 numRows, U32 numColumns)
{
    return tensor2df(dt, DF_NORMAL, numRows, numColumns);
}
inline TensorDesc tensor3df(DataType dt, DataFormat df, U32 num, U32 numRows, U32 numColumns)
{
    TensorDesc desc = tensor0d();
    desc.dt = dt;
    desc.df = df;
    desc.nDims = 3;
    desc.dims[0] = numColumns;
    desc.dims[1] = numRows;
    desc.dims[2] = num;
    return desc;
}
inline TensorDesc tensor3d(DataType dt, U32 num, U32 numRows, U32 numColumns)
{
    return tensor3df(dt, DF_MTK, num, numRows, numColumns);
}
inline TensorDesc tensor4df(DataType dt, DataFormat df, U32 num, U32 numChannels, U32 height, U32 width)
{
    TensorDesc desc = tensor0d();
    desc.dt = dt;
    desc.df = df;
    desc.nDims = 4;
    desc.dims[0] = width;
    desc.dims[1] = height;
    desc.dims[2] = numChannels;
    desc.dims[3] = num;
    return desc;
}
inline TensorDesc tensor4d(DataType dt, U32 num, U32 numChannels, U32 height, U32 width)
{
    return tensor4df(dt, DF_NCHW, num, numChannels, height, width);
}
inline TensorDesc tensor5df(DataType dt, DataFormat df, U32 num, U32 numChannels, U32 time, U32 height, U32 width)
{
    TensorDesc desc = tensor0d();
    desc.dt = dt;
    desc.df = df;
    desc.nDims = 5;
    desc.dims[0] = width;
    desc.dims[1] = height;
    desc.dims[2] = time;
    desc.dims[3] = numChannels;
    desc.dims[4] = num;
    return desc;
}

// ---- accessors: NOT_MATCH (nothing written) unless nDims is exactly the accessor's rank ----
inline Status tensor1dGet(TensorDesc desc, DataType *dt, DataFormat *df, U32 *len)
{
    if (desc.nDims != 1) {
        return NOT_MATCH;
    }
    if (dt) *dt = desc.dt;
    if (df) *df = desc.df;
    if (len) *len = desc.dims[0];
    return SUCCESS;
}
inline Status tensor2dGet(TensorDesc desc, DataType *dt, DataFormat *df, U32 *numRows, U32 *numColumns)
{
    if (desc.nDims != 2) {
        return NOT_MATCH;
    }
    if (dt) *dt = desc.dt;
    if (df) *df = desc.df;
    if (numRows) *numRows = desc.dims[1];
    if (numColumns) *numColumns = desc.dims[0];
    return SUCCESS;
}
inline Status tensor3dGet(TensorDesc desc, DataType *dt, DataFormat *df, U32 *num, U32 *numRows, U32 *numColumns)
{
    if (desc.nDims != 3) {
        return NOT_MATCH;
    }
    if (dt) *dt = desc.dt;
    if (df) *df = desc.df;
    if (num) *num = desc.dims[2];
    if (numRows) *numRows = desc.dims[1];
    if (numColumns) *numColumns = desc.dims[0];
    return SUCCESS;
}
inline Status tensor4dGet(
    TensorDesc desc, DataType *dt, DataFormat *df, U32 *num, U32 *numChannels, U32 *height, U32 *width)
{
    if (desc.nDims != 4) {
        return NOT_MATCH;
    }
    if (dt) *dt = desc.dt;
    if (df) *df = desc.df;
    if (num) *num = desc.dims[3];
    if (numChannels) *numChannels = desc.dims[2];
    if (height) *height = desc.dims[1];
    if (width) *width = desc.dims[0];
    return SUCCESS;
}
inline Status tensor5dGet(
    TensorDesc desc, DataType *dt, DataFormat *df, U32 *num, U32 *numChannels, U32 *time, U32 *height, U32 *width)
{
    if (desc.nDims != 5) {
        return NOT_MATCH;
    }
    if (dt) *dt = desc.dt;
    if (df) *df = desc.df;
    if (num) *num = desc.dims[4];
    if (numChannels) *numChannels = desc.dims[3];
    if (time) *time = desc.dims[2];
    if (height) *height = desc.dims[1];
    if (width) *width = desc.dims[0];
    return SUCCESS;
}

inline bool tensorIs2d(TensorDesc desc)
{
    return desc.nDims == 2;
}
inline bool tensorIs3d(TensorDesc desc)
{
    return desc.nDims == 3;
}
inline bool tensorIs4d(TensorDesc desc)
{
    return desc.nDims == 4;
}
inline bool tensorIs5d(TensorDesc desc)
{
    return desc.nDims == 5;
}

// Product of dims[0] .. dims[nDims-1] (wrapping); 0 for nDims 0. At most six dimensions are read.
inline U32 tensorNumElements(TensorDesc desc)
{
    if (desc.nDims == 0) {
        return 0;
    }
    U32 count = 1;
    U32 n = desc.nDims < DIM_LEN ? desc.nDims : DIM_LEN;
    for (U32 i = 0; i < n; i++) {
        count *= desc.dims[i];
    }
    return count;
}

// Elements / 8 (rounded down) for DT_BIN01 and DT_BIN11; elements x element size for DT_U8 .. DT_U8_Q; else 0.
inline U32 tensorNumBytes(TensorDesc desc)
{
    if (desc.dt == DT_BIN01 || desc.dt == DT_BIN11) {
        return tensorNumElements(desc) / 8;
    }
    return tensorNumElements(desc) * dataTypeBytes(desc.dt);
}
// The same counts without wrapping (64-bit), to detect descriptors whose size does not fit 32 bits.
inline U64 tensorNumElements64(TensorDesc desc)
{
    if (desc.nDims == 0) {
        return 0;
    }
    U64 count = 1;
    U32 n = desc.nDims < DIM_LEN ? desc.nDims : DIM_LEN;
    for (U32 i = 0; i < n; i++) {
        if (desc.dims[i] != 0 && count > UINT64_MAX / desc.dims[i]) {
            return UINT64_MAX;
        }
        count *= desc.dims[i];
    }
    return count;
}
inline U64 tensorNumBytes64(TensorDesc desc)
{
    U64 elements = tensorNumElements64(desc);
    if (desc.dt == DT_BIN01 || desc.dt == DT_BIN11) {
        return elements / 8;
    }
    U32 size = dataTypeBytes(desc.dt);
    if (size != 0 && elements > UINT64_MAX / size) {
        return UINT64_MAX;
    }
    return elements * size;
}

inline U32 tensorByteSize(TensorDesc desc)
{
    return tensorNumBytes(desc);
}

inline bool operator==(const TensorDesc &a, const TensorDesc &b)
{
    if (a.dt != b.dt || a.df != b.df || a.nDims != b.nDims) {
        return false;
    }
    U32 n = a.nDims < DIM_LEN ? a.nDims : DIM_LEN;
    for (U32 i = 0; i < n; i++) {
        if (a.dims[i] != b.dims[i]) {
            return false;
        }
    }
    return true;
}
inline bool operator!=(const TensorDesc &a, const TensorDesc &b)
{
    return !(a == b);
}

// "dt:<type name> df:<format name> dims:<nDims>" and, for nDims above 0, "(" + dims outermost first joined by ","
// + ")", e.g. "dt:DT_F32 df:DF_NCHW dims:4(1,3,4,5)".
std::string tensorDescToString(TensorDesc desc);

// Converts `count` stored elements of type `dt` at `source` to floats (nothing for count <= 0): DT_I8 values are
// divided by `scale`, DT_U8_Q bytes have 128 subtracted, binary types read one bit per element (most significant
// first), halves are converted exactly when cpu_supports_fp16() holds and with the simplified rule otherwise.
// A type above DT_U8_Q ends the process with "[ERROR] can not transform %s to float.".
void transformToFloat(DataType dt, const void *source, F32 *destination, I32 count, F32 scale = 1.0f);

#endif
