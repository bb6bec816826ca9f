// Bit filter packing for the binary convolutions: a DF_NCHW bit filter (most significant bit first) becomes
// DF_NCHWN16C8, blocks of 16 output channels, groups of 8 input channels, taps in order, one byte per output
// channel of the block with input channel 8j in bit 7. A filter already in DF_NCHWN16C8 is copied unchanged.
// Baseline code: integer work only.
#ifndef QIV_ARM_BNN_CONVOLUTION_TRANSFORM_BNN_H
#define QIV_ARM_BNN_CONVOLUTION_TRANSFORM_BNN_H

#include <cstring>

#include "error.h"
#include "tensor_desc.h"

inline Status convolution_transform_filter_bnn(
    TensorDesc filterDesc, const void *filter, TensorDesc *ftmDesc, void *filterTransformed)
{
    if (filter == nullptr || ftmDesc == nullptr || filterTransformed == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType fdt;
    DataFormat fdf;
    U32 fn, fc, fh, fw;
    CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    const U8 *src = static_cast<const U8 *>(filter);
    U8 *dst = static_cast<U8 *>(filterTransformed);
    const U64 taps = static_cast<U64>(fh) * fw;
    switch (fdf) {
        case DF_NCHWN16C8: memcpy(dst, src, static_cast<U64>(fn) * fc * taps / 8); break;
        case DF_NCHW: {
            const U64 fc8 = fc / 8;
            for (U64 o = 0; o < fn / 16; o++) {
                for (U64 j = 0; j < fc8; j++) {
                    for (U64 k = 0; k < taps; k++) {
                        for (U64 o16 = 0; o16 < 16; o16++) {
                            U8 byte = 0;
                            for (U64 c8 = 0; c8 < 8; c8++) {
                                const U64 n = 16 * o + o16, c = 8 * j + c8;
                                const U64 p = (n * 8 * fc8 + c) * taps + k;
                                const U8 bit = (src[p / 8] >> (7 - p % 8)) & 1u;
                                byte |= static_cast<U8>(bit << (7 - c8));
                            }
                            dst[((o * fc8 + j) * taps + k) * 16 + o16] = byte;
                        }
                    }
                }
            }
            break;
        }
        default: return NOT_MATCH;
    }
    *ftmDesc = tensor4df(fdt, DF_NCHWN16C8, fn, fc, fh, fw);
    return SUCCESS;
}

#endif
