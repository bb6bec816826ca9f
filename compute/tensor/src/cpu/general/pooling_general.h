// Portable max and mean pooling over 2-D or 3-D windows of a DF_NCHWC8 tensor.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_POOLING_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_POOLING_GENERAL_H

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// The type, layout and extents of a pooling input and output of 5 dims (N, C, T, H, W) or 4 (N, C, H, W; T is
// then 1), read in this order; false, with nothing read, for another input rank. A descriptor that does not have the
// input's rank ends the process (the reads name their results as the kernels do, so that the failed check reads the
// same).
struct PoolingShapes {
    DataType idt = DT_F32, odt = DT_F32;
    DataFormat idf = DF_NCHW, odf = DF_NCHW;
    U32 in = 0, ic = 0, it = 1, ih = 0, iw = 0, on = 0, oc = 0, ot = 1, oh = 0, ow = 0;
};
inline bool pooling_shapes(TensorDesc inputDesc, TensorDesc outputDesc, PoolingShapes *shapes)
{
    PoolingShapes &s = *shapes;
    DataType &idt = s.idt, &odt = s.odt;
    DataFormat &idf = s.idf, &odf = s.odf;
    U32 &in = s.in, &ic = s.ic, &it = s.it, &ih = s.ih, &iw = s.iw;
    U32 &on = s.on, &oc = s.oc, &ot = s.ot, &oh = s.oh, &ow = s.ow;
    if (inputDesc.nDims == 5) {
        CHECK_STATUS(tensor5dGet(inputDesc, &idt, &idf, &in, &ic, &it, &ih, &iw));
        CHECK_STATUS(tensor5dGet(outputDesc, &odt, &odf, &on, &oc, &ot, &oh, &ow));
    } else if (inputDesc.nDims == 4) {
        CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
        CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    } else {
        return false;
    }
    return true;
}

// Input and output 4-D (N, C, H, W) or 5-D (N, C, T, H, W) in DF_NCHWC8 with equal N and C (a multiple of 8).
// Every output value is the maximum (p.mode 0) or the mean (p.mode 1; padding excluded from the count) of its window
// given by p's kernel, stride and leading paddings; the output extents are the output descriptor's. DT_F32 or
// DT_F16 (half-precision comparisons and running sums); another type, rank or mode returns NOT_SUPPORTED without
// writing. A window with no element inside the input is refused (fatal check).
Status pooling_general(
    TensorDesc inputDesc, const void *input, PoolingParamSpec p, TensorDesc outputDesc, void *output);

#endif
