// ARM deconvolution dispatchers: the filter re-layout and the overlap-add of the GEMM deconvolution.
#include "arm/fp32/convolution_fp32.h"
#include "arm/operators_arm.h"
#include "arm/convolution_table.h"

// The filter's element type alone selects the path. A DT_F32 filter goes straight to its re-layout
// without consulting the table, so `arch` has no effect on it.
Status deconvolution_transform_filter_arm(
    TensorDesc filterDesc, const void *filter, I32 algorithm, TensorDesc *ftmDesc, void *filterTransformed, Arch arch)
{
    if (filterDesc.dt == DT_F32) {
        return deconvolution_transform_filter_fp32(
            filterDesc, static_cast<const F32 *>(filter), algorithm, ftmDesc, static_cast<F32 *>(filterTransformed));
    }
    // The type is tested first, so the row lookup, which ends the process for an Arch without a
    // row, is reached only by DT_F16 filters.
    if (filterDesc.dt == DT_F16 && arm_convolution_kernels(arch).deconv_transform_filter_fp16 != nullptr) {
        return arm_convolution_kernels(arch).deconv_transform_filter_fp16(
            filterDesc, static_cast<const F16 *>(filter), algorithm, ftmDesc, static_cast<F16 *>(filterTransformed));
    }
    return NOT_SUPPORTED;
}

Status deconvolution_overlap_crop_arm(
    void *columns, void *output, TensorDesc inputDesc, TensorDesc outputDesc, ConvolutionParamSpec p, Arch arch)
{
    const ArmConvolutionKernels &row = arm_convolution_kernels(arch);
    DeconvolutionOverlapCropKernel kernel = nullptr;
    switch (inputDesc.dt) {
        case DT_F32: kernel = row.deconv_overlap_crop_fp32; break;
        case DT_F16: kernel = row.deconv_overlap_crop_fp16; break;
        default: break;
    }
    // Null covers two cases: an input type other than DT_F32 or DT_F16, and DT_F16 on a class
    // without fp16. Either returns before `output` is touched.
    if (kernel == nullptr) {
        return NOT_SUPPORTED;
    }
    return kernel(columns, output, inputDesc, outputDesc, p);
}
