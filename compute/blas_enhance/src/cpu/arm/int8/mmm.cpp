// The int8 matrix-matrix switch, the packers of B and A in both instruction forms, and the form that runs (the kernel
// table's i8mm capability; baseline code: the kernels are reached through the kernel table).

#include <arm_neon.h>

#include <cstring>

#include "cpu/arm/int8/blas_int8.h"
#include "cpu/arm/blas_arm_table.h"

namespace {

// w columns of a strided source into groups of `depth` (4 or 8) k values: byte depth·j + t of group g is the
// element (depth·g + t) of column j, at src[j·columnStride + (depth·g + t)·kStride], and 0 for k of K or more.
void pack_groups(U32 w, U32 K, U32 depth, size_t columnStride, size_t kStride, const INT8 *src, INT8 *dst)
{
    U32 groups = int8_round_up(K, depth) / depth;
    U32 g = 0;
    if (kStride == 1) {
        // Whole groups 16 k values at a time: one load per column, one group stored per lane.
        const U32 step = 16 / depth;
        for (; (g + step) * depth <= K; g += step) {
            for (U32 j = 0; j < w; j++) {
                int8x16_t v = vld1q_s8(src + j * columnStride + g * depth);
                INT8 *out = dst + ((size_t)g * w + j) * depth;
                size_t next = (size_t)w * depth;  // the same column in the next group
                if (depth == 4) {
                    int32x4_t lanes = vreinterpretq_s32_s8(v);
                    vst1q_lane_s32(reinterpret_cast<int32_t *>(out), lanes, 0);
                    vst1q_lane_s32(reinterpret_cast<int32_t *>(out + next), lanes, 1);
                    vst1q_lane_s32(reinterpret_cast<int32_t *>(out + 2 * next), lanes, 2);
                    vst1q_lane_s32(reinterpret_cast<int32_t *>(out + 3 * next), lanes, 3);
                } else {
                    int64x2_t lanes = vreinterpretq_s64_s8(v);
                    vst1q_lane_s64(reinterpret_cast<int64_t *>(out), lanes, 0);
                    vst1q_lane_s64(reinterpret_cast<int64_t *>(out + next), lanes, 1);
                }
            }
        }
    }
    for (; g < groups; g++) {
        U32 k0 = g * depth;
        U32 run = (K - k0 < depth) ? K - k0 : depth;
        for (U32 j = 0; j < w; j++) {
            const INT8 *column = src + j * columnStride + k0 * kStride;
            INT8 *out = dst + ((size_t)g * w + j) * depth;
            if (kStride == 1 && run == 4 && depth == 4) {
                memcpy(out, column, 4);  // whole groups: a fixed size, copied in place rather than by a call
            } else if (kStride == 1 && run == 8 && depth == 8) {
                memcpy(out, column, 8);
            } else if (kStride == 1) {
                memcpy(out, column, run);
            } else {
                for (U32 t = 0; t < run; t++) {
                    out[t] = column[t * kStride];
                }
            }
            if (run < depth) {
                memset(out + run, 0, depth - run);
            }
        }
    }
}

// B (K x N; B(k, n) at src[k·N + n], or at src[n·K + k] when transposed) into the panels of a form. The dot-product
// form prefetches the source columns of the next panel of a transposed source (the 12-wide panels of a DF_NORMAL one
// prefetch their next rows themselves); the matrix-multiply form does not prefetch.
void pack_rhs(U32 K, U32 N, bool i8mm, bool transposed, const INT8 *src, INT8 *dst)
{
    const U32 depth = i8mm ? 8 : 4, Kr = int8_round_up(K, depth);
    for (U32 n0 = 0; n0 < N;) {
        U32 w = i8mm ? int8_panel_width_i8mm(N - n0) : int8_panel_width_sdot(N - n0);
        INT8 *panel = dst + (size_t)n0 * Kr;
        if (transposed) {
            for (U32 j = 0; j < w && !i8mm; j++) {
                __builtin_prefetch(src + (size_t)(n0 + w + j) * K, 0, 2);
            }
            pack_groups(w, K, depth, K, 1, src + (size_t)n0 * K, panel);
        } else if (!i8mm && w == 12) {
            mmm_pack_rhs_panel12_int8_dotprod(K, N, src + n0, panel);
        } else {
            pack_groups(w, K, depth, 1, N, src + n0, panel);
        }
        n0 += w;
    }
}

}  // namespace

bool mmm_int8_i8mm_form()
{
    // The i8mm capability is the processor's, the same in every class's answer.
    return arm_processor_features().i8mm;
}

U32 mmm_int8_packed_depth(U32 K)
{
    return int8_round_up(K, mmm_int8_i8mm_form() ? 8 : 4);
}

// ---- B ----

void mmm_pack_rhs_panel12_int8_dotprod(U32 K, U32 N, const INT8 *src, INT8 *dst)
{
    static const INT8 zeros[16] = {};
    U32 groups = int8_round_up(K, 4) / 4;
    for (U32 g = 0; g < groups; g++) {
        const INT8 *rows[4];
        for (U32 t = 0; t < 4; t++) {
            U32 k = 4 * g + t;
            rows[t] = k < K ? src + (size_t)k * N : zeros;
        }
        if (4 * g + 4 + 4 <= K) {
            for (U32 t = 0; t < 4; t++) {
                __builtin_prefetch(src + (size_t)(4 * g + 4 + t) * N, 0, 2);
            }
        }
        // Bytes of row pairs, then 16-bit pairs: each column's four k values in order, columns 0 to 7.
        int8x16_t r01 =
            vzip1q_s8(vcombine_s8(vld1_s8(rows[0]), vdup_n_s8(0)), vcombine_s8(vld1_s8(rows[1]), vdup_n_s8(0)));
        int8x16_t r23 =
            vzip1q_s8(vcombine_s8(vld1_s8(rows[2]), vdup_n_s8(0)), vcombine_s8(vld1_s8(rows[3]), vdup_n_s8(0)));
        int16x8_t p01 = vreinterpretq_s16_s8(r01), p23 = vreinterpretq_s16_s8(r23);
        INT8 *out = dst + (size_t)g * 48;
        vst1q_s8(out, vreinterpretq_s8_s16(vzip1q_s16(p01, p23)));
        vst1q_s8(out + 16, vreinterpretq_s8_s16(vzip2q_s16(p01, p23)));
        for (U32 j = 8; j < 12; j++) {
            for (U32 t = 0; t < 4; t++) {
                out[4 * j + t] = rows[t][j];
            }
        }
    }
}

// ---- B, each form ----

Status mmm_transform_rhs_normal_int8_dotprod(TensorDesc desc, const INT8 *src, INT8 *dst)
{
    DataType dt = DT_I8;
    DataFormat df = DF_NORMAL;
    U32 K = 0, N = 0;
    CHECK_STATUS(tensor2dGet(desc, &dt, &df, &K, &N));
    pack_rhs(K, N, false, false, src, dst);
    return SUCCESS;
}

Status mmm_transform_rhs_transpose_int8_dotprod(TensorDesc desc, const INT8 *src, INT8 *dst)
{
    DataType dt = DT_I8;
    DataFormat df = DF_TRANSPOSE;
    U32 K = 0, N = 0;
    CHECK_STATUS(tensor2dGet(desc, &dt, &df, &N, &K));
    pack_rhs(K, N, false, true, src, dst);
    return SUCCESS;
}

Status mmm_transform_rhs_normal_int8_i8mm(TensorDesc desc, const INT8 *src, INT8 *dst)
{
    DataType dt = DT_I8;
    DataFormat df = DF_NORMAL;
    U32 K = 0, N = 0;
    CHECK_STATUS(tensor2dGet(desc, &dt, &df, &K, &N));
    pack_rhs(K, N, true, false, src, dst);
    return SUCCESS;
}

Status mmm_transform_rhs_transpose_int8_i8mm(TensorDesc desc, const INT8 *src, INT8 *dst)
{
    DataType dt = DT_I8;
    DataFormat df = DF_TRANSPOSE;
    U32 K = 0, N = 0;
    CHECK_STATUS(tensor2dGet(desc, &dt, &df, &N, &K));
    pack_rhs(K, N, true, true, src, dst);
    return SUCCESS;
}

void mmm_pack_panel_k8_int8_i8mm(U32 w, U32 K, U32 ld, const INT8 *src, INT8 *dst)
{
    pack_groups(w, K, 8, 1, ld, src, dst);
}

void mmm_pack_rows_k8_int8_i8mm(U32 h, U32 K, const INT8 *src, INT8 *dst)
{
    pack_groups(h, K, 8, K, 1, src, dst);
}

// ---- B, the form that runs ----

Status mmm_transform_rhs_normal_int8(TensorDesc desc, const INT8 *src, INT8 *dst)
{
    return mmm_int8_i8mm_form() ? mmm_transform_rhs_normal_int8_i8mm(desc, src, dst)
                                : mmm_transform_rhs_normal_int8_dotprod(desc, src, dst);
}

Status mmm_transform_rhs_transpose_int8(TensorDesc desc, const INT8 *src, INT8 *dst)
{
    return mmm_int8_i8mm_form() ? mmm_transform_rhs_transpose_int8_i8mm(desc, src, dst)
                                : mmm_transform_rhs_transpose_int8_dotprod(desc, src, dst);
}

// ---- A ----

void mmm_pack_lhs_rows8_int8_dotprod(U32 K, U32 ld, const INT8 *src, INT8 *dst)
{
    U32 k = 0;
    // Sixteen k values of each row at a time: four groups, each the rows' 32-bit pieces transposed.
    for (; k + 16 <= K; k += 16) {
        int32x4_t v[8];
        for (U32 r = 0; r < 8; r++) {
            const INT8 *row = src + (size_t)r * ld + k;
            __builtin_prefetch(row + 64, 0, 2);
            v[r] = vreinterpretq_s32_s8(vld1q_s8(row));
        }
        for (U32 half = 0; half < 2; half++) {
            const int32x4_t *q = v + 4 * half;
            int32x4_t t0 = vtrn1q_s32(q[0], q[1]), t1 = vtrn2q_s32(q[0], q[1]);
            int32x4_t t2 = vtrn1q_s32(q[2], q[3]), t3 = vtrn2q_s32(q[2], q[3]);
            int64x2_t e0 = vreinterpretq_s64_s32(t0), e1 = vreinterpretq_s64_s32(t1);
            int64x2_t e2 = vreinterpretq_s64_s32(t2), e3 = vreinterpretq_s64_s32(t3);
            INT8 *out = dst + (size_t)k * 8 + 16 * half;
            vst1q_s8(out, vreinterpretq_s8_s64(vtrn1q_s64(e0, e2)));
            vst1q_s8(out + 32, vreinterpretq_s8_s64(vtrn1q_s64(e1, e3)));
            vst1q_s8(out + 64, vreinterpretq_s8_s64(vtrn2q_s64(e0, e2)));
            vst1q_s8(out + 96, vreinterpretq_s8_s64(vtrn2q_s64(e1, e3)));
        }
    }
    if (k < K) {
        pack_groups(8, K - k, 4, ld, 1, src + k, dst + (size_t)k * 8);
    }
}

void mmm_pack_lhs_block_int8_dotprod(U32 h, U32 K, U32 M, bool transposeA, const INT8 *rows, INT8 *dst)
{
    if (transposeA) {
        pack_groups(h, K, 4, 1, M, rows, dst);
    } else if (h == 8) {
        mmm_pack_lhs_rows8_int8_dotprod(K, K, rows, dst);
    } else {
        pack_groups(h, K, 4, K, 1, rows, dst);
    }
}

void mmm_pack_lhs_block_int8_i8mm(U32 h, U32 K, U32 M, bool transposeA, const INT8 *rows, INT8 *dst)
{
    if (transposeA) {
        mmm_pack_panel_k8_int8_i8mm(h, K, M, rows, dst);
    } else {
        mmm_pack_rows_k8_int8_i8mm(h, K, rows, dst);
    }
}

// ---- The switch ----

Status mmm_int8(U32 N, U32 M, U32 K, bool transposeA, const INT8 *A, const INT8 *B, INT8 *tmp, I32 *C, Arch arch)
{
    // A kind that is no ARM class (a value no processor detection yields here) takes the plain ARMv8 row.
    const ArmBlasKernels &row = arm_blas_kernels(IS_ARM(arch) ? arch : ARM_V8);
    if (mmm_int8_i8mm_form()) {
        if (row.mmm_int8_i8mm == nullptr) {
            UNI_ERROR_LOG("mmm_int8_i8mm needs the int8 matrix-multiply instructions that this processor does not "
                          "report.\n");
        }
        row.mmm_int8_i8mm(N, M, K, transposeA, A, B, tmp, C);
        return SUCCESS;
    }
    if (!row.caps.v82) {
        return NOT_SUPPORTED;
    }
    if (row.mmm_int8_sdot == nullptr) {
        UNI_ERROR_LOG("%s needs the dot-product instructions that this processor does not report.\n",
            row.caps.a76 ? "mmm_int8_A76" : "mmm_int8_A55");
    }
    row.mmm_int8_sdot(N, M, K, transposeA, A, B, tmp, C);
    return SUCCESS;
}
