// The ARM kernel tables: a class's capabilities need both the class and the processor's report, and every family's
// row is filled from that one answer.
#include <gtest/gtest.h>

#include <string>

#include "arm_test_rows.h"
#include "fatal_check.h"

namespace {

constexpr U32 kFp16 = QIV_HWCAP_FPHP | QIV_HWCAP_ASIMDHP;
constexpr U32 kDot = QIV_HWCAP_ASIMDDP;

struct RowCase {
    Arch arch;
    U32 hwcap;
    U32 hwcap2;
    bool fp16, dotprod, i8mm;
};

TEST(ArmKernelTable, CapabilitiesNeedClassAndProcessor)
{
    const RowCase cases[] = {
        {ARM_V8, kFp16 | kDot, QIV_HWCAP2_I8MM, false, false, true},  // a plain ARMv8 class never gets fp16/dot
        {ARM_V7, kFp16 | kDot, 0, false, false, false},
        {ARM_A55, kFp16 | kDot, 0, true, true, false},
        {ARM_A76, kFp16 | kDot, QIV_HWCAP2_I8MM, true, true, true},
        {ARM_A76, 0, 0, false, false, false},                  // the file claims a big core, the core has none
        {ARM_A55, QIV_HWCAP_ASIMDHP, 0, false, false, false},  // vector fp16 without scalar fp16
        {ARM_A55, kDot, 0, false, true, false},
    };
    for (const RowCase &c : cases) {
        ArmBlasKernels row = arm_blas_kernels_for(c.arch, c.hwcap, c.hwcap2);
        EXPECT_EQ(row.arch, c.arch);
        EXPECT_EQ(row.caps.fp16, c.fp16) << ArchName[c.arch];
        EXPECT_EQ(row.caps.dotprod, c.dotprod) << ArchName[c.arch];
        EXPECT_EQ(row.caps.i8mm, c.i8mm) << ArchName[c.arch];
    }
}

// The fp16 matrix entries: the class's variant with fp16, null without; the DF_NKN64 product on every class, with the
// half-precision instructions only where they exist.
TEST(ArmKernelTable, MatrixEntriesFollowClassAndCapability)
{
    struct EntryCase {
        Arch arch;
        U32 hwcap;
        MmmFp16Kernel mmm;
        MvmFp16Kernel mvm;
        MvmNkn64Fp16Kernel nkn64;
    };
    const EntryCase cases[] = {
        {ARM_A76, kFp16 | kDot, mmm_fp16_A76, mvm_fp16_A76, mvm_nkn64_fp16},
        {ARM_A55, kFp16, mmm_fp16_A55, mvm_fp16_A55, mvm_nkn64_fp16},
        {ARM_A76, kDot, nullptr, nullptr, mvm_nkn64_fp16_via_fp32},  // the processor lacks fp16
        {ARM_A55, 0, nullptr, nullptr, mvm_nkn64_fp16_via_fp32},
        {ARM_V8, kFp16 | kDot, nullptr, nullptr, mvm_nkn64_fp16_via_fp32},  // the class lacks it
        {ARM_V7, kFp16 | kDot, nullptr, nullptr, mvm_nkn64_fp16_via_fp32},
    };
    for (const EntryCase &c : cases) {
        ArmBlasKernels row = arm_blas_kernels_for(c.arch, c.hwcap, 0);
        EXPECT_EQ(c.mmm, row.mmm_fp16) << ArchName[c.arch] << " " << c.hwcap;
        EXPECT_EQ(c.mvm, row.mvm_fp16) << ArchName[c.arch] << " " << c.hwcap;
        EXPECT_EQ(c.nkn64, row.mvm_nkn64_fp16) << ArchName[c.arch] << " " << c.hwcap;
    }
    // The rows of this processor are filled the same way, once.
    for (Arch arch : {ARM_V7, ARM_V8, ARM_A55, ARM_A76}) {
        EXPECT_EQ(armtest::blas_row(arch).mmm_fp16, arm_blas_kernels(arch).mmm_fp16);
        EXPECT_EQ(armtest::blas_row(arch).mvm_nkn64_fp16, arm_blas_kernels(arch).mvm_nkn64_fp16);
        EXPECT_EQ(&arm_blas_kernels(arch), &arm_blas_kernels(arch));
    }
}

// The int8 matrix entries: the class's dot-product variant and the dot-product rows with dotprod, the matrix-multiply
// variant on any class whose processor reports I8MM; null otherwise.
TEST(ArmKernelTable, Int8EntriesFollowClassAndCapability)
{
    constexpr U32 kI8mm = QIV_HWCAP2_I8MM;
    struct EntryCase {
        Arch arch;
        U32 hwcap, hwcap2;
        MmmInt8Kernel sdot, i8mm;
        MvmRowsInt8Kernel rows;
    };
    const EntryCase cases[] = {
        {ARM_A76, kFp16 | kDot, kI8mm, mmm_int8_A76, mmm_int8_i8mm, mvm_rows_int8},
        {ARM_A55, kDot, 0, mmm_int8_A55, nullptr, mvm_rows_int8},
        {ARM_A76, kFp16, 0, nullptr, nullptr, nullptr},  // the processor lacks dot products
        {ARM_A55, 0, kI8mm, nullptr, mmm_int8_i8mm, nullptr},
        {ARM_V8, kFp16 | kDot, kI8mm, nullptr, mmm_int8_i8mm, nullptr},  // the class lacks dot products
        {ARM_V8, kFp16 | kDot, 0, nullptr, nullptr, nullptr},
        {ARM_V7, kDot, kI8mm, nullptr, mmm_int8_i8mm, nullptr},
    };
    for (const EntryCase &c : cases) {
        ArmBlasKernels row = arm_blas_kernels_for(c.arch, c.hwcap, c.hwcap2);
        std::string what =
            std::string(ArchName[c.arch]) + " " + std::to_string(c.hwcap) + " " + std::to_string(c.hwcap2);
        EXPECT_EQ(c.sdot, row.mmm_int8_sdot) << what;
        EXPECT_EQ(c.i8mm, row.mmm_int8_i8mm) << what;
        EXPECT_EQ(c.rows, row.mvm_rows_int8) << what;
    }
    for (Arch arch : {ARM_V7, ARM_V8, ARM_A55, ARM_A76}) {
        EXPECT_EQ(armtest::blas_row(arch).mmm_int8_sdot, arm_blas_kernels(arch).mmm_int8_sdot);
        EXPECT_EQ(armtest::blas_row(arch).mmm_int8_i8mm, arm_blas_kernels(arch).mmm_int8_i8mm);
        EXPECT_EQ(armtest::blas_row(arch).mvm_rows_int8, arm_blas_kernels(arch).mvm_rows_int8);
    }
}

// Every family's row of this processor carries the class's one capability answer, and its tuning picks the variants.
TEST(ArmKernelTable, EveryFamilyAsksTheClassAnswer)
{
    for (Arch arch : {ARM_V7, ARM_V8, ARM_A55, ARM_A76}) {
        const ArmClassFeatures want = armtest::caps(arch);
        const ArmClassFeatures got[] = {arm_features(arch), arm_blas_kernels(arch).caps,
            arm_convolution_kernels(arch).caps, arm_softmax_kernels(arch).caps, arm_rnn_kernels(arch).caps};
        for (const ArmClassFeatures &f : got) {
            EXPECT_EQ(want.fp16, f.fp16) << ArchName[arch];
            EXPECT_EQ(want.dotprod, f.dotprod) << ArchName[arch];
            EXPECT_EQ(want.i8mm, f.i8mm) << ArchName[arch];
            EXPECT_EQ(arch == ARM_A55 || arch == ARM_A76, f.v82) << ArchName[arch];
            EXPECT_EQ(arch == ARM_A76, f.a76) << ArchName[arch];
        }
        EXPECT_EQ(arm_convolution_kernels(arch).arch, arch);
        EXPECT_EQ(&arm_convolution_kernels(arch), &arm_convolution_kernels(arch));
    }
    // What the processor offers a class with no class at hand: everything it reports.
    const ArmClassFeatures any = arm_processor_features();
    EXPECT_EQ(armtest::caps(ARM_A76).fp16, any.fp16);
    EXPECT_EQ(armtest::caps(ARM_A76).dotprod, any.dotprod);
    EXPECT_EQ(armtest::caps(ARM_V8).i8mm, any.i8mm);
    EXPECT_EQ(
        armtest::caps(ARM_A55).fp16, arm_convolution_kernels_of_processor().conv_transform_filter_fp16 != nullptr);
    // A kind that is no ARM class has no capability.
    const ArmClassFeatures none = arm_features(CPU_GENERAL);
    EXPECT_FALSE(none.fp16 || none.dotprod || none.i8mm || none.v82 || none.a76);
}

// The binary convolution's kernels follow the class (ARMv8.2 classes only) and its tuning.
TEST(ArmKernelTable, BinaryEntriesFollowClassTuning)
{
    struct EntryCase {
        Arch arch;
        U32 hwcap;
        ConvolutionBnnKernel dorefa, xnor;
    };
    const EntryCase cases[] = {
        {ARM_A55, kFp16 | kDot, convolution_dorefa_A55, convolution_xnor_A55},
        {ARM_A76, kFp16 | kDot, convolution_dorefa_A76, convolution_xnor_A76},
        {ARM_A76, 0, convolution_dorefa_A76, convolution_xnor_A76},  // the dispatcher is null there (no fp16)
        {ARM_V8, kFp16 | kDot, nullptr, nullptr},
        {ARM_V7, kFp16 | kDot, nullptr, nullptr},
    };
    for (const EntryCase &c : cases) {
        ArmConvolutionKernels row = arm_convolution_kernels_for(c.arch, c.hwcap, 0);
        EXPECT_EQ(c.dorefa, row.conv_bnn_dorefa) << ArchName[c.arch] << " " << c.hwcap;
        EXPECT_EQ(c.xnor, row.conv_bnn_xnor) << ArchName[c.arch] << " " << c.hwcap;
    }
}

TEST(ArmKernelTableDeathTest, NonArmClassIsFatal)
{
    EXPECT_FATAL(arm_blas_kernels(CPU_GENERAL), "no ARM kernel table for processor kind SERIAL");
    EXPECT_FATAL(arm_convolution_kernels(CPU_GENERAL), "no ARM kernel table for processor kind SERIAL");
    EXPECT_FATAL(arm_softmax_kernels(CPU_GENERAL), "no ARM kernel table for processor kind SERIAL");
    EXPECT_FATAL(arm_rnn_kernels(CPU_GENERAL), "no ARM kernel table for processor kind SERIAL");
}

}  // namespace
