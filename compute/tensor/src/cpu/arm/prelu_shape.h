// The shape checks of the PReLU kernels: input and output read as N x C x HW by rank.
//
// Internal linkage: the half-precision unit and the fp32 unit each keep their own copy.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_PRELU_SHAPE_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_PRELU_SHAPE_H

#include "error.h"
#include "tensor_desc.h"

namespace {

// n, c, h, w of a 2-D (n, c), 3-D (n, c, h) or 4-D tensor.
inline void prelu_dims(TensorDesc desc, U32 *n, U32 *c, U32 *h, U32 *w)
{
    *w = (desc.nDims == 4) ? desc.dims[0] : 1;
    *h = (desc.nDims == 4) ? desc.dims[1] : ((desc.nDims == 3) ? desc.dims[0] : 1);
    *c = desc.dims[desc.nDims - 2];
    *n = desc.dims[desc.nDims - 1];
}

// NOT_SUPPORTED for ranks that differ or are not 2, 3 or 4; different shapes end the process. A DF_NCHWC8 tensor
// holds whole blocks of 8 channels (else the process ends: a partial block would read slopes past the channels).
inline Status prelu_shape(TensorDesc inputDesc, TensorDesc outputDesc, U32 *N, U32 *C, U32 *HW)
{
    if (inputDesc.nDims != outputDesc.nDims || inputDesc.nDims < 2 || inputDesc.nDims > 4) {
        return NOT_SUPPORTED;
    }
    U32 in, ic, ih, iw, on, oc, oh, ow;
    prelu_dims(inputDesc, &in, &ic, &ih, &iw);
    prelu_dims(outputDesc, &on, &oc, &oh, &ow);
    CHECK_REQUIREMENT(in == on && ic == oc && ih == oh && iw == ow);
    if (inputDesc.df == DF_NCHWC8) {
        CHECK_REQUIREMENT(ic % 8 == 0);
    }
    *N = in;
    *C = ic;
    *HW = ih * iw;
    return SUCCESS;
}

}  // namespace

#endif
