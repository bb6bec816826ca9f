// Pieces of the convolution family that the CPU layer and the front-ends both use: the 4-D shapes of an input and
// its filter, and the end of the process for a kernel that this build does not carry.
#ifndef QIV_COMPUTE_TENSOR_CPU_CONVOLUTION_SHAPES_H
#define QIV_COMPUTE_TENSOR_CPU_CONVOLUTION_SHAPES_H

#include "error.h"
#include "tensor_desc.h"

// The type, layout and four extents of a 4-D input and filter, read in this order; a descriptor that is not 4-D
// ends the process (the reads name their results as the callers do, so that the failed check reads the same).
struct ConvolutionShapes4d {
    DataType idt, fdt;
    DataFormat idf, fdf;
    U32 in, ic, ih, iw, fn, fc, fh, fw;
};
inline ConvolutionShapes4d convolution_shapes_4d(TensorDesc inputDesc, TensorDesc filterDesc)
{
    ConvolutionShapes4d s;
    DataType &idt = s.idt, &fdt = s.fdt;
    DataFormat &idf = s.idf, &fdf = s.fdf;
    U32 &in = s.in, &ic = s.ic, &ih = s.ih, &iw = s.iw, &fn = s.fn, &fc = s.fc, &fh = s.fh, &fw = s.fw;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    return s;
}

// The processor kinds whose kernels this build does not carry end the process naming the missing kernel.
[[noreturn]] inline void convolution_missing_kernel(const char *file, int line, const char *kernel)
{
    qiv_log_error(file, line, "%s is not built into this library yet.\n", kernel);
}
#define CONVOLUTION_MISSING_KERNEL(name) convolution_missing_kernel(__FILE__, __LINE__, name)

#endif
