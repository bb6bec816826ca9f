// The int8 matrix-vector switch, its DF_TRANSPOSE product and the DF_NKN32K4 packer (baseline code: the dot-product
// rows are reached through the kernel table).

#include <arm_neon.h>

#include <cstring>

#include "cpu/arm/int8/blas_int8.h"
#include "cpu/arm/blas_arm_table.h"

// Packs an int8 matrix W into DF_NKN32K4 and computes products with it. mvm_transform_weight_int8
// writes whole panels of 32 rows, K rounded up to 4, then the N mod 32 remaining rows unpadded,
// and mvm_nkn32k4_bytes_int8 gives the size dst needs for that: N = 70, K = 6 takes 64·8 + 6·6 =
// 548 bytes. mvm_int8 sends DF_TRANSPOSE to mvm_transpose_int8 and hands the other two layouts to
// a row kernel from the table.
U32 mvm_nkn32k4_bytes_int8(U32 N, U32 K)
{
    return N / 32 * 32 * int8_round_up(K, 4) + N % 32 * K;
}

Status mvm_transform_weight_int8(TensorDesc desc, const INT8 *src, INT8 *dst)
{
    DataType dt = DT_I8;
    DataFormat df = DF_NORMAL;
    U32 N = 0, K = 0;
    // W(n, k) at src[n·rowStride + k·kStride].
    size_t rowStride = 0, kStride = 0;
    switch (desc.df) {
        case DF_NORMAL:
            CHECK_STATUS(tensor2dGet(desc, &dt, &df, &N, &K));
            rowStride = K;
            kStride = 1;
            break;
        case DF_TRANSPOSE:
            // The stored matrix is K rows of N here, so the two sizes come out in the opposite
            // order.
            CHECK_STATUS(tensor2dGet(desc, &dt, &df, &K, &N));
            rowStride = 1;
            kStride = N;
            break;
        default: return NOT_SUPPORTED;
    }
    const U32 K4 = int8_round_up(K, 4), groups = K4 / 4, panels = N / 32;
    for (U32 p = 0; p < panels; p++) {
        INT8 *panel = dst + (size_t)p * 32 * K4;
        U32 g = 0;
        // The bound uses K, not K4, so a 16-byte load stays inside its row. K = 22 takes groups 0
        // to 3 here and leaves groups 4 and 5 to the loop below, which continues from the same g.
        if (kStride == 1) {
            // Four whole groups at a time: one 16-byte load per row, one group stored per lane.
            for (; 4 * g + 16 <= K; g += 4) {
                INT8 *out = panel + (size_t)g * 128;
                for (U32 r = 0; r < 32; r++) {
                    const INT8 *row = src + (size_t)(32 * p + r) * rowStride + 4 * g;
                    // One prefetch per 64 bytes of a row; it is a hint and does not fault past the
                    // end of the matrix.
                    if (((4 * g) & 63) == 0) {
                        __builtin_prefetch(row + 64, 0, 2);
                    }
                    int32x4_t lanes = vreinterpretq_s32_s8(vld1q_s8(row));
                    vst1q_lane_s32(reinterpret_cast<int32_t *>(out + 4 * r), lanes, 0);
                    vst1q_lane_s32(reinterpret_cast<int32_t *>(out + 128 + 4 * r), lanes, 1);
                    vst1q_lane_s32(reinterpret_cast<int32_t *>(out + 256 + 4 * r), lanes, 2);
                    vst1q_lane_s32(reinterpret_cast<int32_t *>(out + 384 + 4 * r), lanes, 3);
                }
            }
        }
        for (; g < groups; g++) {
            // run is the number of real k in the group: 4, or 1 to 3 in the last group when K is
            // not a multiple of 4.
            U32 k0 = 4 * g, run = (K - k0 < 4) ? K - k0 : 4;
            INT8 *out = panel + (size_t)g * 128;
            if (kStride == 1) {
                for (U32 r = 0; r < 32; r++) {
                    const INT8 *row = src + (size_t)(32 * p + r) * rowStride + k0;
                    if ((k0 & 63) == 0) {
                        __builtin_prefetch(row + 64, 0, 2);
                    }
                    if (run == 4) {
                        memcpy(out + 4 * r, row, 4);  // a fixed size, copied in place rather than by a call
                    } else {
                        memcpy(out + 4 * r, row, run);
                        // The padding must be zero so that a four-way dot product over the group
                        // gains nothing from it.
                        memset(out + 4 * r + run, 0, 4 - run);
                    }
                }
            } else {
                // Looks ahead to the source rows of the next group.
                for (U32 t = 0; t < 4; t++) {
                    if (t < run) {
                        __builtin_prefetch(src + (size_t)(k0 + 4 + t) * kStride + 32 * p, 0, 2);
                    }
                }
                for (U32 r = 0; r < 32; r++) {
                    for (U32 t = 0; t < 4; t++) {
                        // Testing t against run keeps the read within the K source rows and writes
                        // the zero padding.
                        out[4 * r + t] = t < run ? src[(size_t)(k0 + t) * kStride + 32 * p + r] : 0;
                    }
                }
            }
        }
    }
    // The remaining rows start behind the padded panels and lie K bytes apart, not K4.
    INT8 *rows = dst + (size_t)panels * 32 * K4;
    for (U32 n = panels * 32; n < N; n++) {
        INT8 *out = rows + (size_t)(n - panels * 32) * K;
        if (kStride == 1) {
            memcpy(out, src + (size_t)n * rowStride, K);
        } else {
            for (U32 k = 0; k < K; k++) {
                out[k] = src[(size_t)k * kStride + n];
            }
        }
    }
    return SUCCESS;
}

// Adds to y[n] the sum over k of x[k]·W[k·N + n]. W is walked along its stored rows, 64 outputs at
// a time, so one x[k] serves a whole stretch of a row. tmp must hold 64 I32 whatever N is.
void mvm_transpose_int8(U32 N, U32 K, const INT8 *W, const INT8 *x, I32 *tmp, I32 *y)
{
    U32 n0 = 0;
    for (; n0 + 64 <= N; n0 += 64) {
        int32x4_t acc[16];
        for (U32 i = 0; i < 16; i++) {
            acc[i] = vdupq_n_s32(0);
        }
        for (U32 k = 0; k < K; k++) {
            int8x16_t xv = vdupq_n_s8(x[k]);
            const INT8 *row = W + (size_t)k * N + n0;
#pragma GCC unroll 4
            for (U32 q = 0; q < 4; q++) {
                int8x16_t w = vld1q_s8(row + 16 * q);
                // A product of two int8 values is at most 16384 in magnitude and fits 16 bits, but
                // two of the largest add up to 32768 and do not, so the products are widened
                // before they are summed.
                int16x8_t low = vmull_s8(vget_low_s8(w), vget_low_s8(xv));
                int16x8_t high = vmull_high_s8(w, xv);
                acc[4 * q] = vaddw_s16(acc[4 * q], vget_low_s16(low));
                acc[4 * q + 1] = vaddw_high_s16(acc[4 * q + 1], low);
                acc[4 * q + 2] = vaddw_s16(acc[4 * q + 2], vget_low_s16(high));
                acc[4 * q + 3] = vaddw_high_s16(acc[4 * q + 3], high);
            }
        }
        for (U32 i = 0; i < 16; i++) {
            vst1q_s32(y + n0 + 4 * i, vaddq_s32(vld1q_s32(y + n0 + 4 * i), acc[i]));
        }
    }
    // The last N mod 64 outputs in the 64 lanes of tmp, zeroed first.
    U32 lanes[64] = {};
    U32 rest = N - n0;
    // With N a multiple of 64, rest is 0 and the loop ends at once.
    for (U32 k = 0; k < K && rest > 0; k++) {
        const INT8 *row = W + (size_t)k * N + n0;
        I32 xk = x[k];
        for (U32 j = 0; j < rest; j++) {
            // Adding as unsigned makes overflow wrap, as the vector additions above do, so both
            // parts of y behave alike.
            lanes[j] += (U32)(xk * (I32)row[j]);
        }
    }
    for (U32 j = 0; j < rest; j++) {
        y[n0 + j] = (I32)((U32)y[n0 + j] + lanes[j]);
    }
    // All 256 bytes are written, even when rest is 0; lanes from rest upwards are zero.
    memcpy(tmp, lanes, sizeof(lanes));
}

Status mvm_int8(U32 N, U32 K, DataFormat df, const INT8 *W, const INT8 *x, I32 *tmp, I32 *y, Arch arch)
{
    // Handled before the table lookup, so this layout needs no dot-product kernel; it is also the
    // one path that touches tmp.
    if (df == DF_TRANSPOSE) {
        mvm_transpose_int8(N, K, W, x, tmp, y);
        return SUCCESS;
    }
    if (df != DF_NORMAL && df != DF_NKN32K4) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    // A kind that is no ARM class (a value no processor detection yields here) takes the plain ARMv8 row.
    Arch cls = IS_ARM(arch) ? arch : ARM_V8;
    MvmRowsInt8Kernel rows = arm_blas_kernels(cls).mvm_rows_int8;
    if (rows == nullptr) {
        UNI_ERROR_LOG(
            "mvm_rows_int8 needs the dot-product instructions, which %s on this processor lacks.\n", ArchName[cls]);
    }
    rows(N, K, df, W, x, y);
    return SUCCESS;
}
