// ARM dispatcher of pooling: the window loop over a DF_NCHWC8 tensor, one window kernel call per output position
// and channel block.
#include "arm/arm_functions.h"
#include "arm/arm_pooling_dequantize.h"
#include "arm/fp16/dequantize_pooling_fp16.h"
#include "arm/fp32/dequantize_pooling_fp32.h"
#include "arm/int8/int8_functions.h"
#include "arm/pooling_window_walk.h"
#include "pooling_general.h"

using qiv_arm_pooling::window_bounds;

// Checks the request, picks one window kernel by element type and mode, then calls it for each
// output position of each channel block. The input pointer moves once per block and the output
// pointer once per position, so results are written in the order batch, block, t, h, w. The checks
// run in a fixed order that decides which status a caller sees when several conditions fail.
Status pooling_arm(
    TensorDesc inputDesc, const void *input, PoolingParamSpec p, F32 *scale, TensorDesc outputDesc, void *output)
{
    if (nullptr == input || nullptr == output) {
        return NULL_POINTER;
    }
    PoolingShapes shapes;
    if (!pooling_shapes(inputDesc, outputDesc, &shapes)) {
        return NOT_SUPPORTED;
    }
    auto &[idt, odt, idf, odf, in, ic, it, ih, iw, on, oc, ot, oh, ow] = shapes;
    // A 4-D tensor is pooled as depth 1, so whatever the caller put in the t fields is overridden.
    // p is a by-value copy, so the caller's record is unchanged.
    if (inputDesc.nDims == 4) {
        p.kernel_t = 1;
        p.stride_t = 1;
        p.pad_before = 0;
        p.pad_after = 0;
    }
    // With leading padding as large as the kernel, the first window would lie wholly in padding:
    // kernel 2 with padding 2 covers positions -2 and -1.
    if (p.pad_before >= p.kernel_t || p.pad_top >= p.kernel_h || p.pad_left >= p.kernel_w) {
        return NOT_SUPPORTED;
    }
    if (p.mode != 0 && p.mode != 1) {
        return NOT_SUPPORTED;
    }
    const bool maxPooling = (p.mode == 0);
    PoolingWindowFunction window = nullptr;
    switch (idt) {
        case DT_F32: window = maxPooling ? pooling_max_fp32 : pooling_mean_fp32; break;
        case DT_F16:
            if (!arm_processor_has_fp16()) {
                return NOT_SUPPORTED;
            }
            window = maxPooling ? pooling_max_fp16 : pooling_mean_fp16;
            break;
        case DT_I8:
            if (scale == nullptr) {
                return NULL_POINTER;
            }
            window = maxPooling ? pooling_max_int8 : pooling_mean_int8;
            break;
        default: return NOT_SUPPORTED;
    }
    if (idf != DF_NCHWC8 || odf != DF_NCHWC8 || in != on || ic != oc || idt != odt) {
        return NOT_MATCH;
    }
    // Only whole blocks of 8 channels are computed: a partial block would leave output channels unwritten.
    if (ic % 8 != 0) {
        return NOT_SUPPORTED;
    }
    // The cast widens before multiplying; 65536 x 65536 x 1 would wrap to 0 in 32 bits.
    const U64 volume = static_cast<U64>(p.kernel_t) * p.kernel_h * p.kernel_w;
    if (volume > 0xFFFFFFFFull) {
        return NOT_SUPPORTED;
    }
    U32 kernelVolume = static_cast<U32>(volume);

    const size_t elementBytes = dataTypeBytes(idt);
    // Steps are in bytes because the pointers are U8: a DT_F32 block with it = 1, ih = iw = 4
    // takes 1 x 4 x 4 x 8 x 4 = 512.
    const size_t blockStep = static_cast<size_t>(it) * ih * iw * 8 * elementBytes;
    const size_t windowStep = 8 * dataTypeBytes(odt);
    const U8 *block = static_cast<const U8 *>(input);
    U8 *out = static_cast<U8 *>(output);
    I32 tStart, tEnd, hStart, hEnd, wStart, wEnd;
    for (U32 b = 0; b < in; b++) {
        for (U32 k = 0; k < ic / 8; k++, block += blockStep) {
            for (U32 t = 0; t < ot; t++) {
                window_bounds(t, p.stride_t, p.pad_before, p.kernel_t, it, &tStart, &tEnd);
                for (U32 h = 0; h < oh; h++) {
                    window_bounds(h, p.stride_h, p.pad_top, p.kernel_h, ih, &hStart, &hEnd);
                    for (U32 w = 0; w < ow; w++, out += windowStep) {
                        window_bounds(w, p.stride_w, p.pad_left, p.kernel_w, iw, &wStart, &wEnd);
                        // Positions left after clipping to the input, unlike kernelVolume: a 3 x 3
                        // kernel with padding 1 has 2 x 2 = 4 at the top left corner, not 9.
                        I32 windowVolume = (tEnd - tStart) * (hEnd - hStart) * (wEnd - wStart);
                        Status status = window(&tStart, &tEnd, &hStart, &hEnd, &wStart, &wEnd, &kernelVolume,
                            &windowVolume, block, &it, &ih, &iw, out, scale);
                        // The first failing window ends the call: a later success must not hide it.
                        if (status != SUCCESS) {
                            return status;
                        }
                    }
                }
            }
        }
    }
    return SUCCESS;
}
