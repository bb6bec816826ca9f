// Matrix-vector dispatchers of the ARM kinds: the packer of a matrix and the kernel of a product, by element type,
// layout and (for fp16) core.

#include "blas_arm.h"
#include "blas_enhance.h"
#include "cpu/arm/fp16/blas_fp16.h"
#include "cpu/arm/fp32/blas_fp32.h"
#include "cpu/arm/int8/blas_int8.h"

// Routes matrix-vector work on ARM by element type: the first function packs a matrix and
// describes the result, the second runs a product on a matrix in the layout named by df. A matrix
// already in the target layout is copied, or left in place when dst is src. The caller passes the
// packed descriptor's layout on to the product, since the kernels choose their path by it.
Status matrix_vector_multiply_transform_weight_arm(TensorDesc desc, const void *src, TensorDesc *descTran, void *dst)
{
    DataFormat target = matrix_vector_multiply_weight_format(desc.dt);
    if (desc.df == target) {
        return arm_copy_packed(desc, src, descTran, dst);
    }
    Status status = NOT_SUPPORTED;
    switch (desc.dt) {
        case DT_I8:
            status = mvm_transform_weight_int8(desc, static_cast<const INT8 *>(src), static_cast<INT8 *>(dst));
            break;
        case DT_F16:
            status = mvm_transform_weight_fp16(desc, static_cast<const F16 *>(src), static_cast<F16 *>(dst));
            break;
        case DT_F32:
            status = mvm_transform_weight_fp32(desc, static_cast<const F32 *>(src), static_cast<F32 *>(dst));
            break;
        default: status = NOT_SUPPORTED; break;
    }
    TensorDesc packed = desc;
    // The packed descriptor lists its sizes as DF_NORMAL does. A 100 x 20 matrix stored transposed
    // has dims {100, 20}, which become {20, 100}.
    if (desc.df == DF_TRANSPOSE) {
        packed.dims[0] = desc.dims[1];
        packed.dims[1] = desc.dims[0];
    }
    packed.df = target;
    *descTran = packed;
    // descTran has been filled in even when the packer failed, so the status decides whether it
    // may be used.
    return status;
}

// row is the number of outputs and col the length of the vector, for a transposed matrix too.
Status matrix_vector_multiply_arm(U32 row, U32 col, DataType dt, DataFormat df, const void *matrix, const void *vector,
    U32 bytes, void *tmp, void *result, Arch arch)
{
    U32 N = row, K = col;
    switch (dt) {
        case DT_I8:
            // Only the transposed int8 product uses scratch: its 64 partial sums.
            if (df == DF_TRANSPOSE && bytes < 64 * sizeof(I32)) {
                // The need is 256 bytes and does not shrink with N, because mvm_transpose_int8
                // copies all its lanes to tmp.
                UNI_ERROR_LOG("matrix-vector product scratch of %u bytes is too small: the transposed int8 product "
                              "needs %u.\n",
                    bytes, (U32)(64 * sizeof(I32)));
            }
            return mvm_int8(N, K, df, static_cast<const INT8 *>(matrix), static_cast<const INT8 *>(vector),
                static_cast<I32 *>(tmp), static_cast<I32 *>(result), arch);
        case DT_F32:
            return mvm_fp32(N, K, df, static_cast<const F32 *>(matrix), static_cast<const F32 *>(vector),
                static_cast<F32 *>(result));
        case DT_F16:
            // arch matters here: mvm_fp16 runs DF_NKN64 on every core but returns NOT_SUPPORTED
            // for other layouts on a core without v82.
            return mvm_fp16(N, K, df, static_cast<const F16 *>(matrix), static_cast<const F16 *>(vector),
                static_cast<F16 *>(result), arch);
        default: return NOT_SUPPORTED;
    }
}
