// ARM deconvolution dispatchers: the filter re-layout and the overlap-add of the GEMM deconvolution.
#include "cpu_feature_probe.h"
#include "arm/kernels_not_built.h"
#include "arm/operators_arm.h"

Status deconvolution_transform_filter_arm(
    TensorDesc filterDesc, const void *filter, I32 algorithm, TensorDesc *ftmDesc, void *filterTransformed, Arch arch)
{
    (void)filter;
    (void)algorithm;
    (void)ftmDesc;
    (void)filterTransformed;
    return arm_kernel_not_built(filterDesc.dt, "deconvolution_transform_filter_fp32",
        "deconvolution_transform_filter_fp16", arch, __FILE__, __LINE__);
}

Status deconvolution_overlap_crop_arm(
    void *columns, void *output, TensorDesc inputDesc, TensorDesc outputDesc, ConvolutionParamSpec p, Arch arch)
{
    (void)columns;
    (void)output;
    (void)outputDesc;
    (void)p;
    return arm_kernel_not_built(
        inputDesc.dt, "deconvolution_overlap_crop_fp32", "deconvolution_overlap_crop_fp16", arch, __FILE__, __LINE__);
}
