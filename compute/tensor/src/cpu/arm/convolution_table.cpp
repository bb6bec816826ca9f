// The convolution family's ARM kernel table, filled from each class's capability answer.
#include "arm/convolution_table.h"

namespace {

// Three capability flags gate the entries independently: fp16 for the half-precision units,
// dotprod for the int8 convolutions and v82 for the binary kernels. One entry being set therefore
// says nothing about an entry behind another flag, and callers have to test the one they use.
ArmConvolutionKernels fill_convolution_row(Arch arch, const ArmClassFeatures &caps)
{
    // Zeroing first matters: entries assigned only inside the conditional blocks below stay null
    // when their block is skipped.
    ArmConvolutionKernels row = {};
    row.arch = arch;
    row.caps = caps;
    // This picks between two forms of a kernel, never whether one is present. With fp16 set and
    // a76 clear, conv_gemm_fp16 becomes convolution_gemm_A55_fp16; with fp16 clear it is null
    // whatever a76 says.
    const bool big = caps.a76;
    row.conv_gemm_fp32 = convolution_gemm_fp32;
    row.conv_gemm_icnchw_fp32 = convolution_gemm_icnchw_fp32;
    row.conv_winograd_fp32 = convolution_winograd_fp32;
    row.dwpw_direct_fp32 = depthwise_pointwise_convolution_direct_fp32;
    row.deconv_overlap_crop_fp32 = deconvolution_overlap_crop_fp32;
    row.deconv_overlap_crop_fp16 = caps.fp16 ? deconvolution_overlap_crop_fp16 : nullptr;
    row.conv_fp16 = caps.fp16 ? convolution_fp16 : nullptr;
    row.conv_transform_filter_fp16 = caps.fp16 ? convolution_transform_filter_fp16 : nullptr;
    row.deconv_transform_filter_fp16 = caps.fp16 ? deconvolution_transform_filter_fp16 : nullptr;
    row.conv_gemm_fp16 = caps.fp16 ? (big ? convolution_gemm_A76_fp16 : convolution_gemm_A55_fp16) : nullptr;
    row.conv_gemm_icnchw_fp16 =
        caps.fp16 ? (big ? convolution_gemm_icnchw_A76_fp16 : convolution_gemm_icnchw_A55_fp16) : nullptr;
    row.conv_direct_fp16 = caps.fp16 ? convolution_direct_fp16 : nullptr;
    if (caps.fp16) {
        row.dwpw_fp16 = depthwise_pointwise_convolution_fp16;
        row.dwpw_direct_fp16 =
            big ? depthwise_pointwise_convolution_direct_A76 : depthwise_pointwise_convolution_direct_A55;
        row.dwpw_no_padding_fp16 = big ? depthwise_pointwise_convolution_direct_no_padding_A76
                                       : depthwise_pointwise_convolution_direct_no_padding_A55;
        row.dwpw_3x3s1p1_fp16 =
            big ? depthwise_pointwise_convolution_3x3s1p1_A76 : depthwise_pointwise_convolution_3x3s1p1_A55;
        row.conv_winograd_transform_filter_fp16 = convolution_winograd_transform_filter_fp16;
        row.conv_winograd_tmp_bytes_fp16 = convolution_winograd_tmp_bytes_fp16;
        row.conv_winograd_fp16 = big ? convolution_winograd_A76_fp16 : convolution_winograd_A55_fp16;
    }
    row.conv_gemm_int8 = caps.dotprod ? (big ? convolution_gemm_A76_int8 : convolution_gemm_A55_int8) : nullptr;
    row.dwpw_direct_int8 = caps.dotprod ? depthwise_pointwise_convolution_direct_int8 : nullptr;
    row.conv_bnn = caps.fp16 ? convolution_bnn : nullptr;
    if (caps.v82) {
        row.conv_bnn_dorefa = big ? convolution_dorefa_A76 : convolution_dorefa_A55;
        row.conv_bnn_xnor = big ? convolution_xnor_A76 : convolution_xnor_A55;
    }
    row.conv_winograd_int8 =
        caps.dotprod ? (big ? convolution_winograd_A76_int8 : convolution_winograd_A55_int8) : nullptr;
    // The re-layout computes in half precision and uses no dot products, so it follows fp16,
    // unlike the convolution it prepares filters for.
    row.conv_winograd_transform_filter_int8 = caps.fp16 ? convolution_winograd_transform_filter_int8 : nullptr;
    return row;
}

}  // namespace

// Builds a fresh row by value from the given capability words, so trying other values leaves the
// shared rows untouched.
ArmConvolutionKernels arm_convolution_kernels_for(Arch arch, U32 hwcap, U32 hwcap2)
{
    return fill_convolution_row(arch, arm_class_features(arch, hwcap, hwcap2));
}

const ArmConvolutionKernels &arm_convolution_kernels(Arch arch)
{
    return arm_kernel_row<ArmConvolutionKernels, fill_convolution_row>(arch);
}

const ArmConvolutionKernels &arm_convolution_kernels_of_processor()
{
    // The local static is filled on the first call and lives until the program ends, so the
    // returned reference stays valid. ARCH_UNKNOWN is only recorded in the row; the kernels follow
    // from the processor's features.
    static const ArmConvolutionKernels row = fill_convolution_row(ARCH_UNKNOWN, arm_processor_features());
    return row;
}
