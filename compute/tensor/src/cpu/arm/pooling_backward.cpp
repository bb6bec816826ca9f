// ARM mean-pooling gradient dispatcher: the loop over the pooled positions, one window step per position and channel
// block.
#include "arm/fp32/dequantize_pooling_fp32.h"
#include "arm/operators_arm.h"
#include "arm/pooling_window_walk.h"

using qiv_arm_pooling::window_bounds;

Status pooling_backward_arm(
    TensorDesc inputDesc, const void *input, PoolingParamSpec p, TensorDesc outputDesc, void *output)
{
    DataType idt, odt;
    DataFormat idf, odf;
    U32 in, ic, ih, iw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    if (p.pad_top >= p.kernel_h || p.pad_left >= p.kernel_w) {
        return NOT_SUPPORTED;
    }
    if (idf != DF_NCHWC8 || odf != DF_NCHWC8 || in != on || ic != oc || idt != odt) {
        return NOT_MATCH;
    }
    if (nullptr == input || nullptr == output) {
        return NULL_POINTER;
    }
    // Whole blocks of 8 channels only: with a partial block the blocks of later batches would be read and written
    // at the wrong places.
    if (idt != DT_F32 || ic % 8 != 0) {
        return NOT_SUPPORTED;
    }
    const F32 *gradient = static_cast<const F32 *>(input);
    F32 *block = static_cast<F32 *>(output);
    const size_t blockStep = static_cast<size_t>(oh) * ow * 8;
    Status status = SUCCESS;
    I32 hStart, hEnd, wStart, wEnd;
    for (U32 b = 0; b < in; b++) {
        for (U32 k = 0; k < ic / 8; k++, block += blockStep) {
            for (U32 h = 0; h < ih; h++) {
                window_bounds(h, p.stride_h, p.pad_top, p.kernel_h, oh, &hStart, &hEnd);
                for (U32 w = 0; w < iw; w++, gradient += 8) {
                    window_bounds(w, p.stride_w, p.pad_left, p.kernel_w, ow, &wStart, &wEnd);
                    status = pooling_mean_backward_fp32(gradient, hStart, hEnd, wStart, wEnd, block, ow, &p);
                }
            }
        }
    }
    return status;
}
