// The fully connected front-end's packed-weight size on the ARM classes holds what the matrix library packs an int8
// weight into: the matrix-matrix B in the dot-product form (K by 4) or the int8 matrix-multiply form (K by 8, chosen
// by the processor), and the matrix-vector DF_NKN32K4 layout. The packers write into a buffer of exactly that size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arm_test_util.h"
#include "blas_enhance.h"
#include "tensor_computing.h"

namespace {

constexpr U32 kGuard = 64;
constexpr INT8 kFill = 0x5A;

U32 round_up(U32 v, U32 to)
{
    return (v + to - 1) / to * to;
}

U32 packed_size(Tensor filter, Arch arch)
{
    ArchInfo info;
    info.arch = arch;
    info.archPara = nullptr;
    U32 bytes = 0;
    EXPECT_EQ(SUCCESS, fully_connected_transform_filter_bytes(filter, &bytes, &info));
    return bytes;
}

typedef Status (*Packer)(TensorDesc, const void *, TensorDesc *, void *, Arch);

// Packs an N x K int8 weight into `bytes` bytes followed by guard bytes; true when no guard byte changed.
bool fits(Packer packer, TensorDesc desc, U32 bytes, Arch arch, DataFormat *packedDf)
{
    std::vector<INT8> source(tensorNumElements(desc));
    for (size_t i = 0; i < source.size(); i++) {
        source[i] = static_cast<INT8>(1 + i % 97);
    }
    std::vector<INT8> packed(bytes + kGuard, kFill);
    TensorDesc packedDesc;
    EXPECT_EQ(SUCCESS, packer(desc, source.data(), &packedDesc, packed.data(), arch));
    *packedDf = packedDesc.df;
    for (U32 i = bytes; i < packed.size(); i++) {
        if (packed[i] != kFill) {
            return false;
        }
    }
    return true;
}

TEST(ArmFullyConnectedWeightBytes, Int8WeightFitsEveryPackedForm)
{
    const U32 depths[] = {1, 3, 4, 5, 7, 8, 9, 12, 17, 33, 200};
    const U32 widths[] = {1, 7, 8, 9, 12, 13, 17, 33, 128};
    for (Arch arch : {ARM_V8, ARM_A55, ARM_A76}) {
        for (U32 K : depths) {
            for (U32 N : widths) {
                SCOPED_TRACE("arch " + std::to_string(arch) + ", N " + std::to_string(N) + ", K " + std::to_string(K));
                Tensor filter;
                filter.resize(tensor2df(DT_I8, DF_TRANSPOSE, N, K));
                U32 bytes = packed_size(filter, arch);
                // Either form may be the processor's: the size must hold the larger.
                EXPECT_GE(bytes, N * round_up(K, 8));
                DataFormat df;
                EXPECT_TRUE(fits(matrix_matrix_multiply_transform_rhs, filter.get_desc(), bytes, arch, &df));
                EXPECT_EQ(DF_NKN12K4, df);
                TensorDesc normal = tensor2df(DT_I8, DF_NORMAL, N, K);
                EXPECT_TRUE(fits(matrix_vector_multiply_transform_weight, normal, bytes, arch, &df));
                EXPECT_EQ(DF_NKN32K4, df);
            }
        }
    }
}

// The float weights keep their size: K by 4.
TEST(ArmFullyConnectedWeightBytes, FloatWeightsKeepKByFour)
{
    Tensor f32;
    f32.resize(tensor2df(DT_F32, DF_TRANSPOSE, 3, 10));
    EXPECT_EQ((12u * 3 + 32) * 4, packed_size(f32, ARM_A76));
    Tensor f16;
    f16.resize(tensor2df(DT_F16, DF_TRANSPOSE, 3, 10));
    EXPECT_EQ((12u * 3 + 32) * 2, packed_size(f16, ARM_A55));
    Tensor i8;
    i8.resize(tensor2df(DT_I8, DF_TRANSPOSE, 3, 10));
    EXPECT_EQ(16u * 3 + 32, packed_size(i8, ARM_V8));
}

}  // namespace
