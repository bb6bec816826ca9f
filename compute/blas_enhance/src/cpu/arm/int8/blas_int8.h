// The int8 ARM kernels of the matrix library, their switches and packers (AArch64 builds).
//
// Elements are signed bytes; products are summed in 32-bit integers, which wrap modulo 2^32. Every kernel therefore
// computes exactly C + sum a·b (mod 2^32) for each output, whatever order it sums in.
//
// The matrix-matrix product has two instruction forms. The dot-product form (SDOT: four byte products summed into a
// 32-bit lane) reads operands whose depth K is grouped by 4 (K4 = K rounded up to a multiple of 4); the int8
// matrix-multiply form (SMMLA: a 2x8 by 8x2 block product) reads them grouped by 8 (K8). The form is chosen by the
// processor's int8 matrix-multiply capability (arm_processor_features, from the AT_HWCAP2 word probed once per
// process): the B packers and the matrix-matrix switch ask that same answer, so a B packed in a process is only ever
// read by the form that packed it. Kr below is K4 in the dot-product form and K8 in the matrix-multiply form; every
// packed byte whose k index is K or more is 0.
//
// Packed B (K x N; both forms are described as DF_NKN12K4): the columns are cut into panels from the left, 12 wide
// while 12 remain, then (dot-product form) one of 8, one of 4 and one of the 1 to 3 last columns, or (matrix-multiply
// form) one each of 8, 4, 2 and 1 while that many remain. The panel at column n0 of width w starts at byte n0·Kr and
// is Kr/D groups (D = 4 or 8) of D·w bytes: byte D·j + t of group g holds B(D·g + t, n0 + j).
//
// Packed A (written by the kernels at the front of their scratch on every call, M·Kr bytes): the rows are cut into
// blocks from the top, 8 high while 8 remain, then (dot-product form) one of 4 and one of the 1 to 3 last rows, or
// (matrix-multiply form) one each of 4, 2 and 1 while that many remain. The block at row r0 of height h starts at
// byte r0·Kr and is Kr/D groups of D·h bytes: byte D·r + t of group g holds A(r0 + r, D·g + t).
//
// DF_NKN32K4 (the matrix W of the matrix-vector product, N outputs by K inputs): the P = N div 32 full panels of 32
// rows first, panel p at byte 32·p·K4 in K4/4 groups of 128 bytes (byte 4·r + t of group g holds W(32p + r, 4g + t)),
// then the N mod 32 last rows unpacked, K bytes each: 32·P·K4 + (N mod 32)·K bytes in all.
//
// The switches and packers are baseline code. The dot-product kernels are compiled for ARMv8.2-A DotProd and the
// matrix-multiply kernel for ARMv8.2-A I8MM; they are reached only through the kernel table (blas_arm_table.h), from
// the row of a class whose processor has the instructions.
#ifndef QIV_COMPUTE_BLAS_ARM_INT8_H
#define QIV_COMPUTE_BLAS_ARM_INT8_H

#include "data_type.h"
#include "error.h"
#include "tensor_desc.h"

namespace {

// K rounded up to a multiple of `group` (4 or 8), in the 32-bit arithmetic of the packed sizes.
inline U32 int8_round_up(U32 K, U32 group)
{
    return (K + group - 1) / group * group;
}

// The width of the next column panel of a packed B with `remaining` columns left.
inline U32 int8_panel_width_sdot(U32 remaining)
{
    return remaining >= 12 ? 12 : (remaining >= 8 ? 8 : (remaining >= 4 ? 4 : remaining));
}
inline U32 int8_panel_width_i8mm(U32 remaining)
{
    return remaining >= 12 ? 12 : (remaining >= 8 ? 8 : (remaining >= 4 ? 4 : (remaining >= 2 ? 2 : remaining)));
}

// The height of the next row block of a packed A with `remaining` rows left.
inline U32 int8_block_height_sdot(U32 remaining)
{
    return remaining >= 8 ? 8 : (remaining >= 4 ? 4 : remaining);
}
inline U32 int8_block_height_i8mm(U32 remaining)
{
    return remaining >= 8 ? 8 : (remaining >= 4 ? 4 : (remaining >= 2 ? 2 : remaining));
}

// The matrix-matrix kernels walk C in column blocks of this many columns (eight 12-wide panels): the panels of one
// block of packed B stay in cache while every row block of A sweeps over them.
constexpr U32 INT8_COLUMN_BLOCK = 96;

}  // namespace

// ---- Baseline: form, packers, switches ----

// Whether the int8 matrix-matrix product runs in the matrix-multiply form (the processor's int8 matrix-multiply
// capability) rather than the dot-product form.
bool mmm_int8_i8mm_form();

// The depth Kr to which the form that runs rounds K (K8 in the matrix-multiply form, K4 in the dot-product form).
U32 mmm_int8_packed_depth(U32 K);

// B into packed B of the form that runs: from a DF_NORMAL source (K = dims[1] rows by N = dims[0] columns) or a
// DF_TRANSPOSE one (N = dims[1] rows by K = dims[0]). Both write exactly N·Kr bytes and return SUCCESS; a source
// that is not 2-D ends the process through the status check.
Status mmm_transform_rhs_normal_int8(TensorDesc desc, const INT8 *src, INT8 *dst);
Status mmm_transform_rhs_transpose_int8(TensorDesc desc, const INT8 *src, INT8 *dst);

// The same in a given form: _dotprod writes the dot-product layout (N·K4 bytes), _i8mm the matrix-multiply one
// (N·K8).
Status mmm_transform_rhs_normal_int8_dotprod(TensorDesc desc, const INT8 *src, INT8 *dst);
Status mmm_transform_rhs_transpose_int8_dotprod(TensorDesc desc, const INT8 *src, INT8 *dst);
Status mmm_transform_rhs_normal_int8_i8mm(TensorDesc desc, const INT8 *src, INT8 *dst);
Status mmm_transform_rhs_transpose_int8_i8mm(TensorDesc desc, const INT8 *src, INT8 *dst);

// A 12-wide dot-product panel of a DF_NORMAL B (K rows, N bytes apart; src at the panel's first column) into 12·K4
// bytes: per group, the first 8 columns of the four source rows interleaved with two zip stages, the last 4 byte by
// byte; the rows of the K tail read from a zeroed buffer.
void mmm_pack_rhs_panel12_int8_dotprod(U32 K, U32 N, const INT8 *src, INT8 *dst);

// w consecutive columns of a K-row source whose rows are ld bytes apart into w·K8 bytes of the matrix-multiply group
// layout: byte 8·j + t of group g is src[(8g + t)·ld + j]. Serves the DF_NORMAL B panels (ld = N) and the blocks of
// a transposed A (ld = M).
void mmm_pack_panel_k8_int8_i8mm(U32 w, U32 K, U32 ld, const INT8 *src, INT8 *dst);

// h consecutive rows of K bytes into h·K8 bytes of the matrix-multiply block layout (8 bytes of each row per group).
void mmm_pack_rows_k8_int8_i8mm(U32 h, U32 K, const INT8 *src, INT8 *dst);

// 8 rows, ld bytes apart, of an untransposed A into 8·K4 bytes of the dot-product block layout, prefetching each row
// 64 bytes ahead into the level-2 cache.
void mmm_pack_lhs_rows8_int8_dotprod(U32 K, U32 ld, const INT8 *src, INT8 *dst);

// The row block of height h whose first row is `rows` (A + r0·K for an untransposed A, A + r0 for a transposed one,
// whose rows are M bytes apart in k) into the block layout of the dot-product (_dotprod, h·K4 bytes) or
// matrix-multiply (_i8mm, h·K8 bytes) form.
void mmm_pack_lhs_block_int8_dotprod(U32 h, U32 K, U32 M, bool transposeA, const INT8 *rows, INT8 *dst);
void mmm_pack_lhs_block_int8_i8mm(U32 h, U32 K, U32 M, bool transposeA, const INT8 *rows, INT8 *dst);

// C (M x N int32) += A (M x K; stored K x M when transposeA) · B (packed in the form that runs). In the
// matrix-multiply form, mmm_int8_i8mm on every Arch; otherwise mmm_int8_A55 on ARM_A55 and mmm_int8_A76 on ARM_A76,
// and NOT_SUPPORTED (C untouched) on every other Arch. The kernel comes from the Arch's kernel table row; a class whose
// processor lacks the kernel's instructions ends the process through the fatal check naming the kernel. tmp receives
// packed A (M·Kr bytes).
Status mmm_int8(U32 N, U32 M, U32 K, bool transposeA, const INT8 *A, const INT8 *B, INT8 *tmp, I32 *C, Arch arch);

// y (N int32) += W (N x K) · x (K). DF_TRANSPOSE (W stored K x N) on every core: blocks of 64 outputs summed in
// registers, then the N mod 64 last outputs in tmp (64 int32 lanes, zeroed before them; left holding their sums).
// DF_NORMAL and DF_NKN32K4 through mvm_rows_int8 from the Arch's kernel table row; the fatal check naming it where the
// class or its processor lacks dot products. Any other layout ends the process through the status check
// (NOT_SUPPORTED).
Status mvm_int8(U32 N, U32 K, DataFormat df, const INT8 *W, const INT8 *x, I32 *tmp, I32 *y, Arch arch);

// The DF_TRANSPOSE product of mvm_int8 (baseline NEON: widening multiplies and adds).
void mvm_transpose_int8(U32 N, U32 K, const INT8 *W, const INT8 *x, I32 *tmp, I32 *y);

// W (DF_NORMAL: N = dims[1] rows by K = dims[0]; DF_TRANSPOSE: K = dims[1] rows by N = dims[0]) into DF_NKN32K4,
// prefetching the source rows into the level-2 cache. Any other layout returns NOT_SUPPORTED, writing nothing; a
// source that is not 2-D ends the process through the status check.
Status mvm_transform_weight_int8(TensorDesc desc, const INT8 *src, INT8 *dst);

// The size of W in DF_NKN32K4, and the offset of its unpacked last rows.
U32 mvm_nkn32k4_bytes_int8(U32 N, U32 K);

// ---- ARMv8.2-A DotProd: call only from a table row that has dotprod ----

// Dot-product tiles that both dot-product kernels share; C points at the tile's first element, rows N apart, and the
// packed operands at the tile's block and panel. 8 or 4 rows by MInner (1 to 3) columns: per column, the block's
// rows accumulate in the lanes of their own vectors, which are then added into C element by element; MInner of 4 or
// more ends the process ("MInner < 4").
void mmm_int8_tile_8xn(U32 MInner, U32 N, U32 K4, const INT8 *packedA, const INT8 *packedB, I32 *C);
void mmm_int8_tile_4xn(U32 MInner, U32 N, U32 K4, const INT8 *packedA, const INT8 *packedB, I32 *C);
// h (1 to 3) rows by a 12-wide panel.
void mmm_int8_tile_mx12(U32 N, U32 h, U32 K4, const INT8 *packedA, const INT8 *packedB, I32 *C);

// The DF_NORMAL and DF_NKN32K4 matrix-vector product: DF_NKN32K4 by 32-output panels (mvm_nkn32k4_panels_int8),
// DF_NORMAL by 8-output blocks (mvm_normal_rows8_int8); the rows after them one by one. Any other layout ends the
// process through the status check (NOT_SUPPORTED).
void mvm_rows_int8(U32 N, U32 K, DataFormat df, const INT8 *W, const INT8 *x, I32 *y);
// The first 8·B8 outputs of a DF_NORMAL matrix, 8 per step: one SDOT per row for every 16 bytes of k, folded into
// the 8 row sums; the K mod 16 last products of each row one by one.
void mvm_normal_rows8_int8(U32 B8, U32 K, const INT8 *W, const INT8 *x, I32 *y);
// The P full panels of a DF_NKN32K4 matrix: eight accumulators from y, one SDOT each per full group of 4 k (groups
// two at a time over one 8-byte load of x), stored back; then the K mod 4 tail of each output.
void mvm_nkn32k4_panels_int8(U32 P, U32 K, const INT8 *W, const INT8 *x, I32 *y);

#endif
