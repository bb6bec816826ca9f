// The kernel tables, filled once from the process's feature words (cpu_feature_words). Each family's rows exist in that family's build
// only, as its kernels do.
#include "cpu_feature_probe.h"

#include <cstring>

#include "error.h"
#include "kernel_table.h"

#if defined(__aarch64__)
// Chooses the compute kernels that suit the processor and keeps the choice for the life of the
// process. On ARM, one row of function pointers is built per processor kind from the same feature
// words, and callers get a reference to the row of their kind. On x86-64, the probed features
// select one of two constant rows, which can also be asked for by name. A null ARM entry means the
// row's features don't allow that kernel, so callers must test optional entries before calling
// them.
ArmKernels arm_kernels_for(Arch arch, U32 hwcap, U32 hwcap2)
{
    // Zeroing the row first leaves the pointers set only inside the fp16 block below null when
    // fp16 is absent.
    ArmKernels row = {};
    row.arch = arch;
    ArmClassFeatures features = arm_class_features(arch, hwcap, hwcap2);
    row.fp16 = features.fp16;
    row.dotprod = features.dotprod;
    row.i8mm = features.i8mm;

    // Matrix library, fp16.
    bool big = arch == ARM_A76;
    // Only ARM_A76 counts as big, so any other kind that reports fp16, ARM_V8 included, takes the
    // A55 variant.
    row.mmm_fp16 = row.fp16 ? (big ? mmm_fp16_A76 : mmm_fp16_A55) : nullptr;
    row.mvm_fp16 = row.fp16 ? (big ? mvm_fp16_A76 : mvm_fp16_A55) : nullptr;
    // Unlike its neighbours, this entry is never null: without fp16 it falls back to the V8
    // kernel.
    row.mvm_nkn64_fp16 = row.fp16 ? mvm_nkn64_fp16 : mvm_nkn64_fp16_V8;
    // Matrix library, int8.
    row.mmm_int8_sdot = row.dotprod ? (big ? mmm_int8_A76 : mmm_int8_A55) : nullptr;
    // Depends on i8mm alone, so it is set independently of the sdot entry and has no A76/A55
    // split.
    row.mmm_int8_i8mm = row.i8mm ? mmm_int8_I8MM : nullptr;
    row.mvm_rows_int8 = row.dotprod ? mvm_rows_int8 : nullptr;
    // Softmax, log-softmax and recurrent cells.
    row.softmax_fp32 = softmax_fp32;
    row.logsoftmax_fp32 = logsoftmax_fp32;
    row.rnncell_fp32 = rnncell_fp32;
    row.softmax_fp16 = row.fp16 ? softmax_fp16 : nullptr;
    row.logsoftmax_fp16 = row.fp16 ? logsoftmax_fp16 : nullptr;
    row.rnncell_fp16 = row.fp16 ? rnncell_fp16 : nullptr;
    // Convolution family.
    row.conv_gemm_fp32 = convolution_gemm_V8;
    row.conv_gemm_icnchw_fp32 = convolution_gemm_icnchw_V8;
    row.conv_winograd_fp32 = convolution_winograd_V8;
    row.dwpw_direct_fp32 = depthwise_pointwise_convolution_direct_V8;
    row.deconv_overlap_crop_fp32 = deconvolution_overlap_crop_fp32;
    row.deconv_overlap_crop_fp16 = row.fp16 ? deconvolution_overlap_crop_fp16 : nullptr;
    row.conv_fp16 = row.fp16 ? convolution_fp16 : nullptr;
    row.conv_transform_filter_fp16 = row.fp16 ? convolution_transform_filter_fp16 : nullptr;
    row.deconv_transform_filter_fp16 = row.fp16 ? deconvolution_transform_filter_fp16 : nullptr;
    row.conv_gemm_fp16 = row.fp16 ? (big ? convolution_gemm_A76_fp16 : convolution_gemm_A55_fp16) : nullptr;
    row.conv_gemm_icnchw_fp16 =
        row.fp16 ? (big ? convolution_gemm_icnchw_A76_fp16 : convolution_gemm_icnchw_A55_fp16) : nullptr;
    row.conv_direct_fp16 = row.fp16 ? convolution_direct_fp16 : nullptr;
    if (row.fp16) {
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
    row.conv_gemm_int8 = row.dotprod ? (big ? convolution_gemm_A76_int8 : convolution_gemm_A55_int8) : nullptr;
    row.dwpw_direct_int8 = row.dotprod ? depthwise_pointwise_convolution_direct_int8 : nullptr;
    // The gate here is fp16, not dotprod.
    row.conv_bnn = row.fp16 ? convolution_bnn : nullptr;
    row.conv_winograd_int8 =
        row.dotprod ? (big ? convolution_winograd_A76_int8 : convolution_winograd_A55_int8) : nullptr;
    row.conv_winograd_transform_filter_int8 = row.fp16 ? convolution_winograd_transform_filter_int8 : nullptr;
    return row;
}

// The function-local statics are initialised on the first call, once even with concurrent callers,
// so the returned reference stays valid and later calls only run the switch.
const ArmKernels &arm_kernels(Arch arch)
{
    static const CpuFeatureWords &words = cpu_feature_words();
    // The order must match the indices in the switch below, which maps kinds to positions
    // explicitly and so doesn't rely on the enum's values.
    static const ArmKernels rows[4] = {
        arm_kernels_for(ARM_V7, words.hwcap, words.hwcap2),
        arm_kernels_for(ARM_V8, words.hwcap, words.hwcap2),
        arm_kernels_for(ARM_A55, words.hwcap, words.hwcap2),
        arm_kernels_for(ARM_A76, words.hwcap, words.hwcap2),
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

// The first field is the name that x86_kernels_variant compares against.
const X86Kernels x86_baseline = {"baseline", mmm_general_tile_x86_baseline, 8};
const X86Kernels x86_avx2 = {"avx2", mmm_general_tile_x86_avx2, 16};

}  // namespace

X86Kernels x86_kernels_for(U32 features)
{
    return (features & QIV_X86_FEATURE_AVX2) ? x86_avx2 : x86_baseline;
}

// The probe result is kept in a static copy, so the address returned here differs from the one
// x86_kernels_variant gives for the same variant; compare names, not pointers.
const X86Kernels &x86_kernels()
{
    static const X86Kernels row = x86_kernels_for(cpu_feature_probe_x86());
    return row;
}

// Returns a pointer to a constant row that the caller must not free, or null when the name is
// unknown or this processor can't run the variant.
const X86Kernels *x86_kernels_variant(const char *variant)
{
    // strcmp must not be given a null pointer.
    if (variant == nullptr) {
        return nullptr;
    }
    if (strcmp(variant, x86_baseline.variant) == 0) {
        return &x86_baseline;
    }
    // A matching name isn't enough: without the AVX2 feature bit, "avx2" yields null rather than a
    // kernel that would fault. The probe runs only after the name matches.
    if (strcmp(variant, x86_avx2.variant) == 0 && (cpu_feature_probe_x86() & QIV_X86_FEATURE_AVX2)) {
        return &x86_avx2;
    }
    return nullptr;
}
#endif
