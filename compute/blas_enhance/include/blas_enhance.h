// Matrix multiplication library: C += A·B and y += M·x on raw buffers described by `TensorDesc` values.
//
// Every product accumulates into its output: the caller fills C or y first (with a bias, or with zeros) and the
// library adds the product to what it finds there.
//
// Operands: a matrix is a 2-D descriptor stored row-major, dims[1] rows by dims[0] columns. `DF_TRANSPOSE` marks a
// matrix stored as its transpose (`DF_NKN8` on A reads the same way). The packed layouts `DF_NKN12`, `DF_NKN24`,
// `DF_NKN12K4` (B of the matrix-matrix product) and `DF_NKN16`, `DF_NKN64`, `DF_NKN32K4`, `DF_NK` (the matrix of the
// matrix-vector product) always describe the untransposed operand.
//
// On `CPU_GENERAL` the products run the portable kernels, which sum each output's products in single precision from
// zero, in ascending k, and then add the sum to the output; the transforms copy the operand unchanged. Every other
// processor kind goes to the ARM kernels (built on aarch64 only).
//
// The library keeps no state of its own (the processor's capabilities come from common's answer, probed once per
// process), starts no thread and takes no lock.
#ifndef QIV_COMPUTE_BLAS_ENHANCE_H
#define QIV_COMPUTE_BLAS_ENHANCE_H

#include "data_type.h"
#include "error.h"
#include "tensor_desc.h"

// Scratch byte count of `matrix_matrix_multiply` for these operands. On `CPU_GENERAL` the count is left as it was.
Status matrix_matrix_multiply_tmp_bytes(TensorDesc matrixADesc, TensorDesc matrixBDesc, U32 *bytes, Arch arch);

// Re-lays the B operand of later matrix-matrix products for `arch` (a copy on `CPU_GENERAL`).
Status matrix_matrix_multiply_transform_rhs(
    TensorDesc desc, const void *src, TensorDesc *descTran, void *dst, Arch arch);

// C += A·B. `scale` is accepted and not read (may be null).
Status matrix_matrix_multiply(TensorDesc matrixADesc, const void *matrixAData, TensorDesc matrixBDesc,
    const void *matrixBData, U32 bytes, void *tmp, TensorDesc matrixCDesc, void *matrixCData, const F32 *scale,
    Arch arch);

// On `CPU_GENERAL`, the fp32 B operand packed once for the portable register tile instead of strip by strip in every
// product: strips of the tile's width w (`DF_NKN16` for 16 columns, `DF_NKN8` for 8), strip s holding columns s·w to
// s·w + w - 1 k-major (element (k, s·w + j) at s·K·w + k·w + j), the columns past N zero; the descriptor describes
// the untransposed K x N operand. A product reads it exactly as it reads the strips it packs itself (the same bits).
// The bytes of the packed copy of `desc` (`DF_NORMAL` or `DF_TRANSPOSE`); 0 where the products read B as stored
// (another processor kind, element type or layout).
U32 matrix_matrix_multiply_packed_rhs_bytes(TensorDesc desc, Arch arch);

// Packs B (`desc`, `src`) into `dst` of matrix_matrix_multiply_packed_rhs_bytes bytes; NOT_SUPPORTED, writing
// nothing, where that count is 0.
Status matrix_matrix_multiply_pack_rhs(TensorDesc desc, const void *src, TensorDesc *descPacked, void *dst, Arch arch);

// Whether `desc` is a B operand packed by matrix_matrix_multiply_pack_rhs for `arch`.
bool matrix_matrix_multiply_rhs_is_packed(TensorDesc desc, Arch arch);

// C += A·B with a B packed by matrix_matrix_multiply_pack_rhs, each output x then taking the ReLU of slope 0 (0·x
// where 0·x > x, else x) as it is stored: the bits of the product followed by that activation. NOT_SUPPORTED,
// writing nothing, for a B not packed so.
Status matrix_matrix_multiply_packed_relu(TensorDesc matrixADesc, const void *matrixAData, TensorDesc matrixBDesc,
    const void *matrixBData, TensorDesc matrixCDesc, void *matrixCData, Arch arch);

// What a product with a packed B applies to each output x = s + C as it stores it, in this order: with `relu` the
// ReLU of slope 0 (0·x where 0·x > x, else x); with `scale` (N factors, and `shift` N terms) scale[n]·x + shift[n]
// for column n, multiplied, then added. The bits are those of the product followed by those steps one by one.
struct MmmStoreEpilogue {
    bool relu;
    const F32 *scale;
    const F32 *shift;
};

// The single-precision rows of A where they are: A(m, k) at a[m·rowStride + k], or with segments > 1 (the depth K in
// that many equal parts of d = K / segments values) A(m, p·d + i) at a[m·rowStride + segmentOffset[p] + i]: the
// rows of a TDNN layer read from its input at its context offsets instead of from a spliced copy.
struct MmmRowsOfA {
    U32 rowStride;
    U32 segments;
    const size_t *segmentOffset;
};

// matrix_matrix_multiply_packed_relu with an epilogue of both steps; with `rowsOfA` (may be null: rows of K values)
// A is read as it describes.
Status matrix_matrix_multiply_packed_epilogue(TensorDesc matrixADesc, const void *matrixAData, TensorDesc matrixBDesc,
    const void *matrixBData, TensorDesc matrixCDesc, void *matrixCData, const MmmStoreEpilogue &epilogue, Arch arch,
    const MmmRowsOfA *rowsOfA = nullptr);

// Scratch byte count of `matrix_vector_multiply`; the vector descriptor is not read. On `CPU_GENERAL` the count is
// left as it was.
Status matrix_vector_multiply_tmp_bytes(TensorDesc matrixDesc, TensorDesc vectorDesc, U32 *bytes, Arch arch);

// Re-lays the matrix of later matrix-vector products for `arch` (a copy on `CPU_GENERAL`).
Status matrix_vector_multiply_transform_weight(
    TensorDesc desc, const void *src, TensorDesc *descTran, void *dst, Arch arch);

// y += M·x. `scale` is accepted and not read (may be null).
Status matrix_vector_multiply(TensorDesc matrixDesc, const void *matrix, TensorDesc vectorDesc, const void *vector,
    U32 bytes, void *tmp, TensorDesc resultDesc, void *result, const F32 *scale, Arch arch);

// The packed layout that the B operand of the matrix-matrix product of element type `dt` is re-laid into on the
// ARM kinds. A type without one ends the process through the status check.
inline DataFormat matrix_matrix_multiply_rhs_format(DataType dt)
{
    DataFormat df;
    switch (dt) {
        case DT_I8: df = DF_NKN12K4; break;
        case DT_F16: df = DF_NKN24; break;
        case DT_F32: df = DF_NKN12; break;
        default:
            CHECK_STATUS(NOT_SUPPORTED);
            df = DF_NORMAL;
            break;
    }
    return df;
}

// The packed layout that the matrix of the matrix-vector product of element type `dt` is re-laid into on the ARM
// kinds. A type without one ends the process through the status check.
inline DataFormat matrix_vector_multiply_weight_format(DataType dt)
{
    DataFormat df;
    switch (dt) {
        case DT_I8: df = DF_NKN32K4; break;
        case DT_F16: df = DF_NKN64; break;
        case DT_F32: df = DF_NKN16; break;
        case DT_U8_Q: df = DF_NK; break;
        default:
            CHECK_STATUS(NOT_SUPPORTED);
            df = DF_NORMAL;
            break;
    }
    return df;
}

#endif
