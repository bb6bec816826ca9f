// The CPU layer of the image resize library: the nearest-neighbour resize, one portable implementation for the
// general and the ARM kinds, and what the resize kernels share (shape checks, element positions, the bilinear
// source taps).
#ifndef QIV_COMPUTE_IMAGE_CPU_IMAGE_CPU_H
#define QIV_COMPUTE_IMAGE_CPU_IMAGE_CPU_H

#include <vector>

#include "data_type.h"
#include "image.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// The 4-D shapes of a resize's input and output, whether each is channel-blocked (DF_NCHWC8), the channels of one
// output block (8 for a blocked output, else 1) and their number, and whether the output has no element.
struct ResizeShapes {
    DataType idt, odt;
    DataFormat idf, odf;
    U32 in, ic, ih, iw;
    U32 on, oc, oh, ow;
    bool inputBlocked, outputBlocked;
    U32 block, blocks;
    bool empty;
};

// Reads both descriptors, which must be 4-D (the fatal NOT_MATCH checks on the tensor4dGet texts), and refuses the
// shapes no kernel can serve: another batch or channel count in the output, a DF_NCHWC8 tensor whose channel
// count is not a multiple of 8, an input without rows or columns for an output that has some, and null data for an
// output that has elements.
ResizeShapes resize_kernel_shapes(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, const void *output);

// The position of element (n, c, y, x) of a tensor with C channels, height H and width W: DF_NCHWC8 blocked order,
// else NCHW order.
inline U32 resize_element_index(bool blocked, U32 C, U32 H, U32 W, U32 n, U32 c, U32 y, U32 x)
{
    if (blocked) {
        return (((n * (C / 8) + c / 8) * H + y) * W + x) * 8 + (c % 8);
    }
    return ((n * C + c) * H + y) * W + x;
}

// The coordinate-mode refusal of both kernels: trans_mode above 3 ends the process.
void resize_check_trans_mode(U32 transMode);

// Source neighbours and weights of output coordinate d along an axis of input length I (at least 1) and output
// length O: the lower neighbour i0 and its weight w0 = (i0 + 1) - s, the upper neighbour i1 and w1 = s - i0.
struct BilinearTap {
    U32 i0, i1;
    F32 w0, w1;
};
BilinearTap resize_bilinear_tap(U32 d, U32 I, U32 O, U32 transMode);

// The walk of the portable resize kernels: the shapes checked (resize_kernel_shapes) and nothing written for an
// output without elements; then the output in its order (batch n, channel block k, row y, column x), one block of
// s.block channels per position: emit(s, n, k, row, column, out) writes the block at out from the sources
// row = source(y, s.ih, s.oh) of the output row and column = source(x, s.iw, s.ow) of the output column (each
// computed once per call).
template <typename TO, typename Source, typename Emit>
void resize_walk_output(
    TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output, Source source, Emit emit)
{
    ResizeShapes s = resize_kernel_shapes(inputDesc, input, outputDesc, output);
    if (s.empty) {
        return;
    }
    typedef decltype(source(0u, 1u, 1u)) Tap;
    std::vector<Tap> rows(s.oh), columns(s.ow);
    for (U32 y = 0; y < s.oh; y++) {
        rows[y] = source(y, s.ih, s.oh);
    }
    for (U32 x = 0; x < s.ow; x++) {
        columns[x] = source(x, s.iw, s.ow);
    }
    TO *out = static_cast<TO *>(output);
    for (U32 n = 0; n < s.on; n++) {
        for (U32 k = 0; k < s.blocks; k++) {
            for (U32 y = 0; y < s.oh; y++) {
                const Tap &row = rows[y];
                for (U32 x = 0; x < s.ow; x++) {
                    emit(s, n, k, row, columns[x], out);
                    out += s.block;
                }
            }
        }
    }
}

// The element types of one input/output pair of the portable resize kernels.
template <typename TI, typename TO>
struct ResizeTypePair {
    typedef TI Input;
    typedef TO Output;
};

// The type pairs the portable resize kernels serve: DT_F32 -> DT_F32, DT_F16 -> DT_F16 (its elements as Half, the
// kernel's type for them), DT_U8 -> DT_F32 or DT_F16. run(ResizeTypePair<input type, output type>()) for those;
// NOT_SUPPORTED, running nothing, for any other pair.
template <typename Half, typename Run>
Status resize_run_type_pair(DataType idt, DataType odt, Run run)
{
    if (idt == DT_F32 && odt == DT_F32) {
        run(ResizeTypePair<F32, F32>());
    } else if (idt == DT_F16 && odt == DT_F16) {
        run(ResizeTypePair<Half, Half>());
    } else if (idt == DT_U8 && odt == DT_F32) {
        run(ResizeTypePair<U8, F32>());
    } else if (idt == DT_U8 && odt == DT_F16) {
        run(ResizeTypePair<U8, F16>());
    } else {
        return NOT_SUPPORTED;
    }
    return SUCCESS;
}

// Nearest-neighbour resize of a 4-D tensor: every output element takes the input element at the source row and
// column of its trans_mode and round_mode, kept inside the input. DT_F32 -> DT_F32, DT_F16 -> DT_F16, DT_U8 ->
// DT_F16 or DT_F32; other type pairs NOT_SUPPORTED. A trans_mode or round_mode without a rule ends the process.
Status resize_nearest_cpu(
    TensorDesc inputDesc, const void *input, ResizeParamSpec p, TensorDesc outputDesc, void *output);

#endif
