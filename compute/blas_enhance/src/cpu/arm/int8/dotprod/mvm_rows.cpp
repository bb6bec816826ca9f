// The int8 dot-product matrix-vector product over a DF_NKN32K4 or DF_NORMAL matrix. Compiled for ARMv8.2-A DotProd and
// reached only through the kernel table.
//
// Register blocking: a DF_NKN32K4 panel keeps its 32 outputs in eight accumulators of four lanes; every 16-byte load
// of W feeds one SDOT against the group's four x values broadcast to all lanes, and one 8-byte load of x serves two
// groups. A DF_NORMAL block keeps eight row accumulators, one SDOT per row for every 16 bytes of x.
#include <arm_neon.h>

#include <cstring>

#include "cpu/arm/int8/blas_int8.h"
#include "cpu/arm/blas_arm_table.h"

namespace {

// y += the dot product of a plain row of K bytes with x, wrapping modulo 2^32.
void plain_row(U32 K, const INT8 *row, const INT8 *x, I32 *y)
{
    U32 sum = 0;
    U32 k = 0;
    for (; k + 2 <= K; k += 2) {
        sum += (U32)((I32)row[k] * (I32)x[k]) + (U32)((I32)row[k + 1] * (I32)x[k + 1]);
    }
    if (k < K) {
        sum += (U32)((I32)row[k] * (I32)x[k]);
    }
    *y = (I32)((U32)*y + sum);
}

// The 32 outputs of a panel += one group of 128 bytes (four k values of each output) against those four x values,
// broadcast to every lane.
inline __attribute__((always_inline)) void panel_group(int32x4_t (&acc)[8], const INT8 *group, int8x16_t x4)
{
#pragma GCC unroll 8
    for (U32 q = 0; q < 8; q++) {
        acc[q] = vdotq_s32(acc[q], vld1q_s8(group + 16 * q), x4);
    }
}

}  // namespace

void mvm_nkn32k4_panels_int8(U32 P, U32 K, const INT8 *W, const INT8 *x, I32 *y)
{
    const U32 F = K / 4, R = K % 4, K4 = int8_round_up(K, 4);
    for (U32 p = 0; p < P; p++) {
        const INT8 *panel = W + (size_t)p * 32 * K4;
        I32 *out = y + (size_t)p * 32;
        int32x4_t acc[8];
#pragma GCC unroll 8
        for (U32 q = 0; q < 8; q++) {
            acc[q] = vld1q_s32(out + 4 * q);
        }
        U32 g = 0;
        for (; g + 2 <= F; g += 2) {
            int32x2_t xv = vreinterpret_s32_s8(vld1_s8(x + 4 * g));
            int8x16_t x0 = vreinterpretq_s8_s32(vdupq_lane_s32(xv, 0));
            int8x16_t x1 = vreinterpretq_s8_s32(vdupq_lane_s32(xv, 1));
            panel_group(acc, panel + (size_t)g * 128, x0);
            panel_group(acc, panel + (size_t)(g + 1) * 128, x1);
        }
        if (g < F) {
            int32_t four;
            memcpy(&four, x + 4 * g, sizeof(four));
            panel_group(acc, panel + (size_t)g * 128, vreinterpretq_s8_s32(vdupq_n_s32(four)));
        }
#pragma GCC unroll 8
        for (U32 q = 0; q < 8; q++) {
            vst1q_s32(out + 4 * q, acc[q]);
        }
        if (R > 0) {
            const INT8 *tail = panel + (size_t)F * 128;
            for (U32 r = 0; r < 32; r++) {
                U32 sum = 0;
                for (U32 t = 0; t < R; t++) {
                    sum += (U32)((I32)tail[4 * r + t] * (I32)x[4 * F + t]);
                }
                out[r] = (I32)((U32)out[r] + sum);
            }
        }
    }
}

void mvm_normal_rows8_int8(U32 B8, U32 K, const INT8 *W, const INT8 *x, I32 *y)
{
    const U32 K16 = K / 16 * 16;
    for (U32 b = 0; b < B8; b++) {
        const INT8 *rows = W + (size_t)b * 8 * K;
        I32 *out = y + (size_t)b * 8;
        int32x4_t acc[8];
#pragma GCC unroll 8
        for (U32 i = 0; i < 8; i++) {
            acc[i] = vdupq_n_s32(0);
        }
        for (U32 k = 0; k < K16; k += 16) {
            int8x16_t xv = vld1q_s8(x + k);
#pragma GCC unroll 8
            for (U32 i = 0; i < 8; i++) {
                acc[i] = vdotq_s32(acc[i], vld1q_s8(rows + (size_t)i * K + k), xv);
            }
        }
        // Pairwise additions fold the eight accumulators into the eight row sums.
        int32x4_t low = vpaddq_s32(vpaddq_s32(acc[0], acc[1]), vpaddq_s32(acc[2], acc[3]));
        int32x4_t high = vpaddq_s32(vpaddq_s32(acc[4], acc[5]), vpaddq_s32(acc[6], acc[7]));
        vst1q_s32(out, vaddq_s32(vld1q_s32(out), low));
        vst1q_s32(out + 4, vaddq_s32(vld1q_s32(out + 4), high));
        for (U32 i = 0; i < 8; i++) {
            U32 sum = 0;
            for (U32 k = K16; k < K; k++) {
                sum += (U32)((I32)rows[(size_t)i * K + k] * (I32)x[k]);
            }
            out[i] = (I32)((U32)out[i] + sum);
        }
    }
}

void mvm_rows_int8(U32 N, U32 K, DataFormat df, const INT8 *W, const INT8 *x, I32 *y)
{
    U32 first = 0;
    const INT8 *rows = W;
    switch (df) {
        case DF_NKN32K4:
            mvm_nkn32k4_panels_int8(N / 32, K, W, x, y);
            first = N / 32 * 32;
            rows = W + (size_t)first * int8_round_up(K, 4);
            break;
        case DF_NORMAL:
            mvm_normal_rows8_int8(N / 8, K, W, x, y);
            first = N / 8 * 8;
            rows = W + (size_t)first * K;
            break;
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
    for (U32 n = first; n < N; n++) {
        plain_row(K, rows + (size_t)(n - first) * K, x, y + n);
    }
}
