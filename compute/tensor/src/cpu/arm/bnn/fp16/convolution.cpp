// Binary convolution of one group: checks the operands, then runs the kernel of the filter's coding (DT_BIN01
// DoReFa, DT_BIN11 XNOR) for the class.

#include "arm/convolution_table.h"

// Checks the operands of one group and hands them on unchanged to the class's kernel for the
// filter's coding. Input and output must both be fp16 in DF_NCHWC8; the filter's layout is left to
// the kernel body. A class without an entry for the coding gives NOT_SUPPORTED.
Status convolution_bnn(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc scaleDesc, const F16 *scale, TensorDesc biasDesc, const F16 *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc, Arch arch)
{
    if (input == nullptr || filter == nullptr || scale == nullptr || bias == nullptr || tmp == nullptr ||
        output == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt, fdt, odt;
    DataFormat idf, fdf, odf;
    U32 in, ic, ih, iw, fn, fc, fh, fw, on, oc, oh, ow;
    // Types and layouts are what this function uses; convolution_bnn_body reads the extents again
    // for its own shape checks.
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    if (idt != DT_F16) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (odt != DT_F16) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (idf != DF_NCHWC8 || odf != DF_NCHWC8) {
        CHECK_STATUS(NOT_MATCH);
    }
    const bool xnor = fdt == DT_BIN11;
    // Tested before the table lookup, so that a false xnor can only mean DT_BIN01 when the kernel
    // is picked.
    if ((fdt != DT_BIN11 && fdt != DT_BIN01) || !IS_ARM(arch)) {
        return NOT_SUPPORTED;
    }
    const ArmConvolutionKernels &row = arm_convolution_kernels(arch);
    const ConvolutionBnnKernel kernel = xnor ? row.conv_bnn_xnor : row.conv_bnn_dorefa;
    if (kernel == nullptr) {
        return NOT_SUPPORTED;
    }
    return kernel(inputDesc, input, filterDesc, filter, convParamSpec, scaleDesc, scale, biasDesc, bias, tmpBytes, tmp,
        outputDesc, output, activationDesc);
}
