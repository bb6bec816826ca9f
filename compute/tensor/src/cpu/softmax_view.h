// The view of a tensor that the softmax and log-softmax kernels (portable and ARM) compute on: `outer` slices of
// `len` positions along the axis, `inner` values apart (element (o, j, i) at (o len + j) inner + i), and whether a
// DF_NCHWC8 input must first be converted to NCHW (its channel axis with a spatial extent above 1).
//
// The axis counts outermost first and may be negative: it is (nDims + axis) mod nDims in unsigned arithmetic. A
// DF_NCHWC8 input along any other axis is viewed in its blocked order, with the 8 channels of a block innermost; its
// channel count must then be a multiple of 8. Integer code only, with internal linkage: the portable, baseline and
// half-precision units each compile their own copy. softmax_source is compiled once, in a portable unit.
#ifndef QIV_COMPUTE_TENSOR_CPU_SOFTMAX_VIEW_H
#define QIV_COMPUTE_TENSOR_CPU_SOFTMAX_VIEW_H

#include <vector>

#include "error.h"
#include "tensor_desc.h"

struct SoftmaxView {
    U64 outer;
    U64 len;
    U64 inner;
    bool toNchw;
};

static inline SoftmaxView softmax_view(TensorDesc desc, I32 axis)
{
    SoftmaxView view = {0, 0, 1, false};
    const U32 nDims = desc.nDims;
    CHECK_REQUIREMENT(nDims <= DIM_LEN);
    if (nDims == 0) {
        return view;
    }
    const U32 a = (nDims + static_cast<U32>(axis)) % nDims;
    U64 dims[DIM_LEN + 1];
    U32 viewDims = nDims;
    U32 k = nDims - 1 - a;
    for (U32 i = 0; i < nDims; i++) {
        dims[i] = desc.dims[i];
    }
    if (desc.df == DF_NCHWC8 && nDims >= 2) {
        U64 spatial = 1;
        for (U32 i = 0; i + 2 < nDims; i++) {
            spatial *= desc.dims[i];
        }
        if (a != 1) {
            const U32 channels = desc.dims[nDims - 2];
            CHECK_REQUIREMENT(channels % 8 == 0);
            dims[0] = 8;
            for (U32 i = 0; i + 2 < nDims; i++) {
                dims[i + 1] = desc.dims[i];
            }
            dims[nDims - 1] = channels / 8;
            dims[nDims] = desc.dims[nDims - 1];
            viewDims = nDims + 1;
            k = nDims - a;
        } else if (spatial != 1) {
            view.toNchw = true;
        }
    }
    U64 total = 1;
    for (U32 i = 0; i < viewDims; i++) {
        total *= dims[i];
        if (i < k) {
            view.inner *= dims[i];
        }
    }
    view.len = dims[k];
    view.outer = (view.len * view.inner == 0) ? 0 : total / (view.len * view.inner);
    return view;
}

// The values a kernel computes `view` on: `input` itself, or, when the view needs NCHW order, an NCHW copy of it
// made in `copy` (the output is then written in NCHW order). A conversion that fails ends the process instead of
// leaving the copy's zeros to be computed on.
const void *softmax_source(TensorDesc inputDesc, const void *input, const SoftmaxView &view, std::vector<U8> *copy);

#endif
