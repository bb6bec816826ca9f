// The kernel tables, filled once from the engine's feature probe. Each family's rows exist in that family's build
// only, as its kernels do.
#include "cpu_feature_probe.h"

#include <cstring>

#include "error.h"
#include "kernel_table.h"

#if defined(__aarch64__)
ArmKernels arm_kernels_for(Arch arch, U32 hwcap, U32 hwcap2)
{
    ArmKernels row = {};
    row.arch = arch;
    bool v82 = (arch == ARM_A55 || arch == ARM_A76);
    row.fp16 = v82 && (hwcap & QIV_HWCAP_FPHP) && (hwcap & QIV_HWCAP_ASIMDHP);
    row.dotprod = v82 && (hwcap & QIV_HWCAP_ASIMDDP);
    row.i8mm = (hwcap2 & QIV_HWCAP2_I8MM) != 0;

    // Matrix library, fp16.
    bool big = arch == ARM_A76;
    row.mmm_fp16 = row.fp16 ? (big ? mmm_fp16_A76 : mmm_fp16_A55) : nullptr;
    row.mvm_fp16 = row.fp16 ? (big ? mvm_fp16_A76 : mvm_fp16_A55) : nullptr;
    row.mvm_nkn64_fp16 = row.fp16 ? mvm_nkn64_fp16 : mvm_nkn64_fp16_V8;
    // Matrix library, int8.
    row.mmm_int8_sdot = row.dotprod ? (big ? mmm_int8_A76 : mmm_int8_A55) : nullptr;
    row.mmm_int8_i8mm = row.i8mm ? mmm_int8_I8MM : nullptr;
    row.mvm_rows_int8 = row.dotprod ? mvm_rows_int8 : nullptr;
    // Convolution family.
    row.conv_gemm_fp32 = convolution_gemm_V8;
    row.conv_gemm_icnchw_fp32 = convolution_gemm_icnchw_V8;
    row.conv_winograd_fp32 = convolution_winograd_V8;
    row.dwpw_direct_fp32 = depthwise_pointwise_convolution_direct_V8;
    row.deconv_overlap_crop_fp32 = deconvolution_overlap_crop_fp32;
    row.deconv_overlap_crop_fp16 = row.fp16 ? deconvolution_overlap_crop_fp16 : nullptr;
    row.conv_gemm_int8 = row.dotprod ? (big ? convolution_gemm_A76_int8 : convolution_gemm_A55_int8) : nullptr;
    row.dwpw_direct_int8 = row.dotprod ? depthwise_pointwise_convolution_direct_int8 : nullptr;
    return row;
}

const ArmKernels &arm_kernels(Arch arch)
{
    static const ArmKernels rows[4] = {
        arm_kernels_for(ARM_V7, qiv_unit_feature_probe.hwcap, qiv_unit_feature_probe.hwcap2),
        arm_kernels_for(ARM_V8, qiv_unit_feature_probe.hwcap, qiv_unit_feature_probe.hwcap2),
        arm_kernels_for(ARM_A55, qiv_unit_feature_probe.hwcap, qiv_unit_feature_probe.hwcap2),
        arm_kernels_for(ARM_A76, qiv_unit_feature_probe.hwcap, qiv_unit_feature_probe.hwcap2),
    };
    switch (arch) {
        case ARM_V7: return rows[0];
        case ARM_V8: return rows[1];
        case ARM_A55: return rows[2];
        case ARM_A76: return rows[3];
        default: UNI_ERROR_LOG("no ARM kernel table for processor kind %s.\n", ArchName[arch]);
    }
}
#endif

#if defined(__x86_64__)
namespace {

const X86Kernels x86_baseline = {"baseline", mmm_general_tile_x86_baseline, 8};
const X86Kernels x86_avx2 = {"avx2", mmm_general_tile_x86_avx2, 16};

}  // namespace

X86Kernels x86_kernels_for(U32 features)
{
    return (features & QIV_X86_FEATURE_AVX2) ? x86_avx2 : x86_baseline;
}

const X86Kernels &x86_kernels()
{
    static const X86Kernels row = x86_kernels_for(cpu_feature_probe_x86());
    return row;
}

const X86Kernels *x86_kernels_variant(const char *variant)
{
    if (variant == nullptr) {
        return nullptr;
    }
    if (strcmp(variant, x86_baseline.variant) == 0) {
        return &x86_baseline;
    }
    if (strcmp(variant, x86_avx2.variant) == 0 && (cpu_feature_probe_x86() & QIV_X86_FEATURE_AVX2)) {
        return &x86_avx2;
    }
    return nullptr;
}
#endif
