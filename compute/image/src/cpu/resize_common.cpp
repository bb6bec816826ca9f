// What the resize kernels share: the shape checks, the coordinate-mode refusal and the bilinear source taps.
#include <cmath>

#include "image_cpu.h"

ResizeShapes resize_kernel_shapes(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, const void *output)
{
    DataType idt, odt;
    DataFormat idf, odf;
    U32 in, ic, ih, iw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    CHECK_REQUIREMENT(in == on && ic == oc);
    ResizeShapes s = {
        idt, odt, idf, odf, in, ic, ih, iw, on, oc, oh, ow, idf == DF_NCHWC8, odf == DF_NCHWC8, 1, oc, false};
    if (s.outputBlocked) {
        s.block = 8;
        s.blocks = oc / 8;
    }
    s.empty = (U64)on * oc * oh * ow == 0;
    if ((s.inputBlocked || s.outputBlocked) && ic % 8 != 0) {
        UNI_ERROR_LOG("Resize: a DF_NCHWC8 tensor needs a multiple of 8 channels, not %u.\n", ic);
    }
    // Every output element reads input rows and columns, so an input without any has nothing to read.
    if ((ih == 0 || iw == 0) && !s.empty) {
        UNI_ERROR_LOG("Resize: an input of height %u and width %u can not be resized to %u x %u.\n", ih, iw, oh, ow);
    }
    if (!s.empty && (nullptr == input || nullptr == output)) {
        CHECK_STATUS(NULL_POINTER);
    }
    return s;
}

void resize_check_trans_mode(U32 transMode)
{
    if (transMode > 3) {
        UNI_ERROR_LOG("Resize currently not support this coordinate transformation mode.\n");
    }
}

BilinearTap resize_bilinear_tap(U32 d, U32 I, U32 O, U32 transMode)
{
    F32 fI = (F32)I, fO = (F32)O, fd = (F32)d;
    F32 s = 0.0f;
    switch (transMode) {
        case 0:
            // An output of length 1 has no corner-to-corner scale: it takes source coordinate 0.
            if (O > 1) {
                F32 scale = (fI - 1.0f) / (fO - 1.0f);
                s = scale * fd;
            }
            break;
        case 1: {
            F32 scale = fI / fO;
            s = (fd + 0.5f) * scale - 0.5f;
            s = (s > 0.0f) ? s : 0.0f;
            break;
        }
        case 2:
            if (O >= 2) {
                F32 scale = fI / fO;
                F32 t = (fd + 0.5f) * scale;
                F64 r = (F64)t - 0.5;
                s = (r < 0.0) ? 0.0f : (F32)r;
            }
            break;
        default: {
            F32 scale = fI / fO;
            s = scale * fd;
            break;
        }
    }
    BilinearTap tap;
    F32 lower = std::floor(s);
    tap.i0 = (lower > 0.0f) ? (U32)lower : 0;
    // A coordinate that rounding carries to the input's end reads the last row or column.
    if (tap.i0 > I - 1) {
        tap.i0 = I - 1;
    }
    tap.i1 = (tap.i0 + 1 < I - 1) ? tap.i0 + 1 : I - 1;
    tap.w0 = (F32)(tap.i0 + 1) - s;
    tap.w1 = s - (F32)tap.i0;
    return tap;
}
