/*
 * Applies a ReLU whose negative side is multiplied by a learned slope. The entry point reduces
 * both descriptors to (N, C, H, W), checks that they agree and calls the kernel for the element
 * type. The kernel walks input and output with one shared running index, so the layout decides
 * nothing but which slope belongs to each value.
 */
#include "prelu_general.h"

namespace {

// A NaN fails the comparison and goes through the product, which keeps it NaN.
inline F32 prelu_value(F32 x, F32 slope)
{
    return (x > 0.0f) ? x : x * slope;
}
// Half-precision comparison and product (rounded to half).
inline F16 prelu_value(F16 x, F16 slope)
{
    return (x > F16(0.0f)) ? x : x * slope;
}

// Reads (N, C, H, W) from a 2-, 3- or 4-D descriptor.
void prelu_dims(TensorDesc desc, U32 *n, U32 *c, U32 *h, U32 *w)
{
    // dims[0] is the innermost extent, and absent extents become 1. A 3-D descriptor with dims {5,
    // 4, 2} reads as n = 2, c = 4, h = 5, w = 1, so each channel has h * w = 5 values.
    switch (desc.nDims) {
        case 4:
            *w = desc.dims[0];
            *h = desc.dims[1];
            *c = desc.dims[2];
            *n = desc.dims[3];
            break;
        case 3:
            *w = 1;
            *h = desc.dims[0];
            *c = desc.dims[1];
            *n = desc.dims[2];
            break;
        // Stands for rank 2, as the caller lets through no ranks but 2, 3 and 4.
        default:
            *w = 1;
            *h = 1;
            *c = desc.dims[0];
            *n = desc.dims[1];
            break;
    }
}

template <typename T>
void prelu_kernel(const T *input, const T *weight, bool shared, DataFormat df, U32 N, U32 C, U32 HW, T *output)
{
    size_t index = 0;
    if (df == DF_NCHWC8) {
        U32 blocks = C / 8;
        for (U32 n = 0; n < N; n++) {
            for (U32 b = 0; b < blocks; b++) {
                for (U32 s = 0; s < HW; s++) {
                    for (U32 l = 0; l < 8; l++, index++) {
                        // Neighbouring values belong to different channels here, so the slope
                        // changes with each lane: block 2, lane 3 uses weight[19].
                        T slope = shared ? weight[0] : weight[b * 8 + l];
                        output[index] = prelu_value(input[index], slope);
                    }
                }
            }
        }
        return;
    }
    for (U32 n = 0; n < N; n++) {
        for (U32 c = 0; c < C; c++) {
            // Without blocking, a channel's HW values are contiguous and one slope serves them
            // all.
            T slope = shared ? weight[0] : weight[c];
            for (U32 s = 0; s < HW; s++, index++) {
                output[index] = prelu_value(input[index], slope);
            }
        }
    }
}

}  // namespace

Status prelu_general(TensorDesc inputDesc, const void *input, const void *weight, PReLUParamSpec preluDesc,
    TensorDesc outputDesc, void *output)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    // Must come before prelu_dims, which would read any other rank as 2-D.
    if ((inputDesc.nDims != 2 && inputDesc.nDims != 3 && inputDesc.nDims != 4) || outputDesc.nDims != inputDesc.nDims) {
        return NOT_SUPPORTED;
    }
    U32 in, ic, ih, iw, on, oc, oh, ow;
    prelu_dims(inputDesc, &in, &ic, &ih, &iw);
    prelu_dims(outputDesc, &on, &oc, &oh, &ow);
    CHECK_REQUIREMENT(in == on && ic == oc && ih == oh && iw == ow);
    if (inputDesc.dt != DT_F32 && inputDesc.dt != DT_F16) {
        return NOT_SUPPORTED;
    }
    // A blocked tensor holds whole blocks of 8 channels; a partial block would be left unwritten.
    if (inputDesc.df == DF_NCHWC8) {
        CHECK_REQUIREMENT(ic % 8 == 0);
    }
    bool shared = preluDesc.shared_slope != 0;
    if (inputDesc.dt == DT_F32) {
        prelu_kernel(static_cast<const F32 *>(input), static_cast<const F32 *>(weight), shared, inputDesc.df, in, ic,
            ih * iw, static_cast<F32 *>(output));
    } else {
        prelu_kernel(static_cast<const F16 *>(input), static_cast<const F16 *>(weight), shared, inputDesc.df, in, ic,
            ih * iw, static_cast<F16 *>(output));
    }
    return SUCCESS;
}
