// Tensor layout transforms between DF_NCHW, DF_NHWC, DF_NCHWC8 and DF_NCHWC16 (and DF_NHWCN8 as a source).
// Plain functions on descriptors and raw buffers; none allocates; the caller provides an output buffer sized for
// the output descriptor. Elements are copied as opaque units of dataTypeBytes(dt) bytes.
#ifndef QIV_COMMON_UNI_TENSOR_TRANSPOSE_H
#define QIV_COMMON_UNI_TENSOR_TRANSPOSE_H

#include <cstdarg>
#include <cstdio>

#include "error.h"
#include "tensor_desc.h"

// Chooses by the output layout (DF_NCHW, DF_NCHWC8, DF_NCHWC16) and then by the input layout.
Status transformFormat(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output);

// From DF_NCHW, DF_NCHWC8, DF_NHWCN8, DF_NHWC or DF_NCHWC16 (2-D, 3-D or 4-D) to a 3-D or 4-D DF_NCHW output;
// copies the overlap of the two shapes. DT_I8, DT_U8_Q, DT_F16, DT_F32; NULL_POINTER / NOT_SUPPORTED returned.
Status transformToNCHW(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output);

// From DF_NCHW, DF_NHWC or DF_NCHWC8 to a 4-D DF_NHWC output of the same element count. DT_I8, DT_F16, DT_F32.
Status transformToNHWC(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output);

// Any layout but DF_NCHWC8, read as NCHW, to DF_NCHWC8; channels from the input's count up are zero.
Status transformNCHWToNCHWC8(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output);

// DF_NHWC (4-D) to DF_NCHWC8.
Status transformNHWCToNCHWC8(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output);

// DF_NCHWC16 to DF_NCHWC8.
Status transformNCHWC16ToNCHWC8(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output);

// DF_NCHW, DF_MTK or DF_NCHWC8 to DF_NCHWC16 (3-D or 4-D output of the input's shape). DT_U8_Q, DT_F32.
Status transformToNCHWC16(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output);

// Regroups the channels of a 4-D DF_NCHWC8 tensor into `group` groups of another size, zero-filling what the input
// lacks.
Status resizeNCHWC8ChannelGroups(
    TensorDesc inputDesc, const void *input, int group, TensorDesc outputDesc, void *output);

// The error lines of the transforms (they name this header as their source).
[[noreturn]] inline void tensor_transpose_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] inline void tensor_transpose_error(const char *fmt, ...)
{
    char message[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
    UNI_ERROR_LOG("%s", message);
}

#endif
