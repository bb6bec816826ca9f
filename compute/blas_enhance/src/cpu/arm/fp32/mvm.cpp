// The single-precision matrix-vector kernels' switch, the DF_NKN16 kernel (its tail rows through the row dot product
// of mvm_normal.cpp) and the DF_NKN16 packer.
//
// Register blocking: a 16-row panel keeps its 16 outputs in four vectors for the whole k loop and reads the packed
// matrix strictly sequentially, x by broadcast. The panel loop is written in assembly: each k step is one 64-byte load
// of the panel and four multiply-adds by element of x, eight k steps per round with x[k..k+7] in one load.

#include <arm_neon.h>

#include "cpu/arm/blas_pack_arm.h"
#include "cpu/arm/arm_tile_asm.h"
#include "cpu/arm/fp32/blas_fp32.h"

namespace {

// One k step of a 16-row panel: the panel's 16 values of k into v2-v5, each multiplied by lane L of x and added to
// the outputs in v16-v19, fused.
#define QIV_NKN16_STEP(L)                                                                                              \
    "ld1 {v2.4s, v3.4s, v4.4s, v5.4s}, [%[p]], #64\n"                                                                  \
    "fmla v16.4s, v2.4s, " L "\n"                                                                                      \
    "fmla v17.4s, v3.4s, " L "\n"                                                                                      \
    "fmla v18.4s, v4.4s, " L "\n"                                                                                      \
    "fmla v19.4s, v5.4s, " L "\n"

// The 16 outputs y[0..15] of one panel: loaded, then K fused steps in ascending k (rounds of eight with x[k..k+7] in
// v0 and v1, then the K mod 8 last steps one by one), then stored.
void nkn16_panel(U32 K, const F32 *panel, const F32 *x, F32 *y)
{
    U64 rounds = K / 8, rest = K % 8;
    __asm__ volatile("ld1 {v16.4s, v17.4s, v18.4s, v19.4s}, [%[y]]\n" QIV_ARM_K_LOOP(
        "ld1 {v0.4s, v1.4s}, [%[x]], #32\n" QIV_NKN16_STEP("v0.s[0]") QIV_NKN16_STEP("v0.s[1]")
            QIV_NKN16_STEP("v0.s[2]") QIV_NKN16_STEP("v0.s[3]") QIV_NKN16_STEP("v1.s[0]") QIV_NKN16_STEP("v1.s[1]")
                QIV_NKN16_STEP("v1.s[2]") QIV_NKN16_STEP("v1.s[3]"),
        "ld1 {v0.s}[0], [%[x]], #4\n" QIV_NKN16_STEP("v0.s[0]")) "st1 {v16.4s, v17.4s, v18.4s, v19.4s}, [%[y]]\n"
                     : [p] "+r"(panel), [x] "+r"(x), [rounds] "+r"(rounds), [rest] "+r"(rest)
                     : [y] "r"(y)
                     : "v0", "v1", "v2", "v3", "v4", "v5", "v16", "v17", "v18", "v19", "memory", "cc");
}
#undef QIV_NKN16_STEP

}  // namespace

Status mvm_fp32(U32 N, U32 K, DataFormat df, const F32 *matrix, const F32 *vector, F32 *result)
{
    switch (df) {
        case DF_TRANSPOSE: mvm_transpose_fp32(N, K, matrix, vector, result); break;
        case DF_NORMAL: mvm_normal_fp32(N, K, matrix, vector, result); break;
        case DF_NKN16: mvm_nkn16_fp32(N, K, matrix, vector, result); break;
        default: return NOT_SUPPORTED;
    }
    return SUCCESS;
}

void mvm_nkn16_fp32(U32 N, U32 K, const F32 *matrix, const F32 *vector, F32 *result)
{
    U32 q = 0;
    for (; q + 16 <= N; q += 16) {
        nkn16_panel(K, matrix + (size_t)q * K, vector, result + q);
    }
    for (U32 n = q; n < N; n++) {
        mvm_row_fp32(K, matrix + (size_t)n * K, vector, result + n);
    }
}

Status mvm_transform_weight_fp32(TensorDesc desc, const F32 *src, F32 *dst)
{
    return arm_transform_vector_panels(desc, src, dst, 16);
}
