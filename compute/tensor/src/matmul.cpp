// Matrix multiply front-end: batches of C = op(A) x op(B) (+ bias) through the matrix library, with an int8 form
// that quantises the operands and brings the integer products back to C's type.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "blas_enhance.h"
#include "cpu_functions.h"
#include "tensor_computing.h"

namespace {

// Multiplies batches of matrices, with dims[0] as columns, dims[1] as rows and the batch dims from
// dims[2] on. Shape inference comes first, then the scratch size, then matmul, which repeats the
// shape inference to check C. If A, B or C has an 8-bit type, the operands are brought to the
// product types and the results may be computed in scratch and converted afterwards. The size
// query and the run choose types and library routines by the same rules, so a change to one must
// be made in the other.
bool quantised_type(DataType dt)
{
    return dt == DT_I8 || dt == DT_U8_Q;
}

// A 1-dimensional operand is one row: dims[1] becomes 1.
TensorDesc as_matrix(TensorDesc desc)
{
    if (desc.nDims == 1) {
        desc.dims[1] = 1;
        desc.nDims = 2;
    }
    return desc;
}

// Outer dims of 1 up to `rank`.
TensorDesc padded(TensorDesc desc, U32 rank)
{
    for (U32 i = desc.nDims; i < rank; i++) {
        desc.dims[i] = 1;
    }
    if (desc.nDims < rank) {
        desc.nDims = rank;
    }
    return desc;
}

// Runs before as_matrix, which trusts nDims. Rank 0 has no row to extend, and a rank above DIM_LEN
// would index past dims.
void check_rank(TensorDesc desc, const char *name)
{
    if (desc.nDims < 1 || desc.nDims > DIM_LEN) {
        UNI_ERROR_LOG("MatMul: operand %s %s is not a matrix.\n", name, tensorDescToString(desc).c_str());
    }
}

// Widened before the multiplication: 65536 x 65536 is 4294967296, which would wrap to 0 in 32
// bits.
U64 matrix_elements(TensorDesc desc)
{
    return static_cast<U64>(desc.dims[0]) * desc.dims[1];
}

// The types the products run in and the scale argument of the matrix library.
struct ProductTypes {
    DataType a, b, c;
};

// x86 pairs one unsigned operand with one signed, and which is which depends on C: for a C of 1 x
// 8, A is DT_I8 and B is DT_U8_Q, while for 4 x 8 it is the reverse. Other CPUs take two signed
// operands and produce DT_I32 sums.
ProductTypes product_types(Arch arch, TensorDesc c)
{
    ProductTypes t;
    if (arch_is_x86(arch)) {
        bool vector = (c.dims[0] == 1 || c.dims[1] == 1);
        t.a = vector ? DT_I8 : DT_U8_Q;
        t.b = vector ? DT_U8_Q : DT_I8;
        t.c = c.dt;
    } else {
        t.a = DT_I8;
        t.b = DT_I8;
        t.c = DT_I32;
    }
    return t;
}

// Regions of the scratch taken in order from its start, each on an 8-byte boundary; a region that does not fit
// ends the process.
class ScratchRegions {
public:
    // A null start counts as no room at all whatever size is given, so a later request for a
    // nonempty region is refused.
    ScratchRegions(U8 *start, U32 bytes) : next_(start), left_(start == nullptr ? 0 : bytes) {}

    U8 *take(U64 bytes, const char *what)
    {
        // An empty region takes no space and no padding; the pointer returned may be unaligned or
        // null and must not be dereferenced.
        if (bytes == 0) {
            return next_;
        }
        // Bytes up to the next multiple of 8. An address ending in 5 gives 3; an aligned one gives
        // 8, which the outer mask turns into 0.
        U64 pad = (8 - (reinterpret_cast<uintptr_t>(next_) & 7)) & 7;
        // Padding counts against the room left, so the subtraction below cannot wrap.
        if (next_ == nullptr || pad + bytes > left_) {
            UNI_ERROR_LOG(
                "MatMul: the scratch cannot hold %s (%llu bytes).\n", what, static_cast<unsigned long long>(bytes));
        }
        U8 *region = next_ + pad;
        next_ = region + bytes;
        left_ -= pad + bytes;
        return region;
    }
    U8 *next() const
    {
        return next_;
    }
    U32 left() const
    {
        // left_ starts from a 32-bit count and only shrinks, so the cast loses nothing.
        return static_cast<U32>(left_);
    }

private:
    // First free byte; with left_ it describes the unused tail of the scratch, and take moves both
    // together.
    U8 *next_;
    U64 left_;
};

// The bias repeated over the destination: whole copies only, so its length must divide the destination's.
void tile_bias(TensorDesc biasDesc, const void *bias, DataType destDt, U64 destElements, void *dest, F32 scaleO)
{
    // Must not be 0, since it divides below; matmul drops an empty bias before it gets here.
    U64 biasLen = tensorNumElements64(biasDesc);
    // A bias of 4 values fills an output of 24 with six copies; one of 5 would leave 4 values over
    // and is refused.
    if (destElements % biasLen != 0) {
        UNI_ERROR_LOG("MatMul: a bias of %llu values does not tile an output of %llu.\n",
            static_cast<unsigned long long>(biasLen), static_cast<unsigned long long>(destElements));
    }
    if (destDt == DT_I32) {
        // The int32 bias of the integer products, from the bias in its own floating-point type.
        if (biasDesc.dt != DT_F16 && biasDesc.dt != DT_F32) {
            UNI_ERROR_LOG("MatMul: a bias of type %s for an int8 product.\n", DataTypeName()[biasDesc.dt]);
        }
        I32 *d = static_cast<I32 *>(dest);
        for (U64 j = 0; j < destElements; j++) {
            // The bias needs the product scale to be in the same units as the integer sums that
            // share this buffer. The index wraps at biasLen, so the values repeat.
            d[j] = scaled_bias_i32(biasDesc.dt, bias, j % biasLen, scaleO);
        }
        return;
    }
    // The copies below move raw bytes without conversion, so both types have to be the same.
    if (biasDesc.dt != destDt) {
        UNI_ERROR_LOG("MatMul: a bias of type %s for an output of type %s.\n", DataTypeName()[biasDesc.dt],
            DataTypeName()[destDt]);
    }
    U64 biasBytes = biasLen * dataTypeBytes(destDt);
    U8 *d = static_cast<U8 *>(dest);
    for (U64 j = 0; j < destElements / biasLen; j++) {
        memcpy(d + j * biasBytes, bias, biasBytes);
    }
}

// The linear index of C batch i in an operand whose batch dims (from dims[2]) are equal to C's or 1.
U64 operand_batch(U64 i, TensorDesc c, TensorDesc operand, U64 operandBatches, U64 cBatches)
{
    // Operand batch dims are either 1 or equal to C's, so equal counts mean that nothing is
    // broadcast and the index carries over.
    if (operandBatches == cBatches) {
        return i;
    }
    // Splits i into one component per batch dim, innermost first, and rebuilds an index with the
    // operand's own strides. For C batch dims {2,3}, operand dims {1,3} and i = 5, the components
    // are 1 and 2; the first becomes 0 because the operand has a single entry there, and the
    // result is 2.
    U64 index = 0, stride = 1;
    for (U32 j = 2; j < c.nDims; j++) {
        U64 component = i % c.dims[j];
        i /= c.dims[j];
        if (component >= operand.dims[j]) {
            component = 0;
        }
        index += component * stride;
        stride *= operand.dims[j];
    }
    return index;
}

}  // namespace

// Works on copies of the descriptors, swapping the two inner dims of a transposed operand so that
// the rest can ignore the flags. A of 2 x 3 and B of 3 x 4 give C of 2 x 4. Type and layout of the
// result come from A, which is why matmul compares only rank and dims with it.
Status matmul_infer_output_size_cpu(
    TensorDesc matrixADesc, bool transposeA, TensorDesc matrixBDesc, bool transposeB, TensorDesc *matrixCDesc)
{
    if (nullptr == matrixCDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    check_rank(matrixADesc, "A");
    check_rank(matrixBDesc, "B");
    matrixADesc = as_matrix(matrixADesc);
    matrixBDesc = as_matrix(matrixBDesc);
    if (transposeA) {
        U32 t = matrixADesc.dims[0];
        matrixADesc.dims[0] = matrixADesc.dims[1];
        matrixADesc.dims[1] = t;
    }
    if (transposeB) {
        U32 t = matrixBDesc.dims[0];
        matrixBDesc.dims[0] = matrixBDesc.dims[1];
        matrixBDesc.dims[1] = t;
    }
    if (matrixADesc.df == DF_NCHWC8 && matrixADesc.nDims == 4) {
        CHECK_REQUIREMENT(1 == matrixADesc.dims[1] && 1 == matrixADesc.dims[0]);
    }
    if (matrixBDesc.df == DF_NCHWC8 && matrixBDesc.nDims == 4) {
        CHECK_REQUIREMENT(1 == matrixBDesc.dims[1] && 1 == matrixBDesc.dims[0]);
    }
    // After the swaps, the columns of op(A) and the rows of op(B) are the terms summed over and
    // have to agree.
    if (matrixADesc.dims[0] != matrixBDesc.dims[1]) {
        CHECK_STATUS(NOT_MATCH);
    }
    // A product over no terms has no matrices of A and B to walk.
    if (matrixADesc.dims[0] == 0) {
        UNI_ERROR_LOG("MatMul: the inner extent of %s and %s is 0.\n", tensorDescToString(matrixADesc).c_str(),
            tensorDescToString(matrixBDesc).c_str());
    }
    // The operand of lower rank gets batch dims of 1, so a single matrix A against five matrices B
    // gives a C with batch dim 5.
    U32 rank = matrixADesc.nDims > matrixBDesc.nDims ? matrixADesc.nDims : matrixBDesc.nDims;
    matrixADesc = padded(matrixADesc, rank);
    matrixBDesc = padded(matrixBDesc, rank);
    *matrixCDesc = matrixADesc;
    matrixCDesc->dims[0] = matrixBDesc.dims[0];
    for (U32 j = 2; j < rank; j++) {
        U32 a = matrixADesc.dims[j], b = matrixBDesc.dims[j];
        // Batch dims broadcast only from 1.
        if (a != b && a != 1 && b != 1) {
            CHECK_STATUS(NOT_MATCH);
        }
        matrixCDesc->dims[j] = a > b ? a : b;
    }
    return SUCCESS;
}

Status matmul_infer_output_size(Tensor *matrixATensor, bool transposeA, Tensor *matrixBTensor, bool transposeB,
    Tensor *matrixCTensor, ArchInfo_t archInfo)
{
    if (nullptr == matrixATensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (nullptr == matrixBTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (nullptr == matrixCTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    // Starts from C's present descriptor, so on a GPU the resize leaves the shape as it was and
    // the caller learns of the refusal from the status.
    TensorDesc matrixCDesc = matrixCTensor->get_desc();
    Status ret = NOT_SUPPORTED;
    if (!arch_is_gpu(archInfo->arch)) {
        ret = matmul_infer_output_size_cpu(
            matrixATensor->get_desc(), transposeA, matrixBTensor->get_desc(), transposeB, &matrixCDesc);
    }
    matrixCTensor->resize(matrixCDesc);
    return ret;
}

// Adds the staging regions for converted operands and products to what the matrix library asks
// for. The descriptors are first switched to the product types, because the library's need and the
// staging sizes both depend on the types that the run will use.
Status matmul_infer_forward_tmp_bytes(Tensor matrixATensor, bool transposeA, Tensor matrixBTensor, bool transposeB,
    Tensor matrixCTensor, U32 *bytes, ArchInfo_t archInfo)
{
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    Arch arch = archInfo->arch;
    TensorDesc matrixADesc = matrixATensor.get_desc();
    TensorDesc matrixBDesc = matrixBTensor.get_desc();
    TensorDesc matrixCDesc = matrixCTensor.get_desc();
    check_rank(matrixADesc, "A");
    check_rank(matrixBDesc, "B");
    matrixADesc = as_matrix(matrixADesc);
    matrixBDesc = as_matrix(matrixBDesc);
    bool markA = false, markB = false, markC = false;
    // One 8-bit tensor is enough to bring all three to the product types, so a floating-point
    // operand next to an 8-bit one is staged too.
    if (quantised_type(matrixADesc.dt) || quantised_type(matrixBDesc.dt) || quantised_type(matrixCDesc.dt)) {
        ProductTypes t = product_types(arch, matrixCDesc);
        markA = (matrixADesc.dt != t.a);
        markB = (matrixBDesc.dt != t.b);
        markC = (matrixCDesc.dt != t.c);
        matrixADesc.dt = t.a;
        matrixBDesc.dt = t.b;
        matrixCDesc.dt = t.c;
    }
    // Rows of op(A), terms summed over and columns of op(B). A with dims[0] = 5 and dims[1] = 3,
    // transposed, gives M = 5 and K = 3.
    U32 M = transposeA ? matrixADesc.dims[0] : matrixADesc.dims[1];
    U32 K = transposeA ? matrixADesc.dims[1] : matrixADesc.dims[0];
    U32 N = transposeB ? matrixBDesc.dims[1] : matrixBDesc.dims[0];
    U32 libraryBytes = 0;
    Status ret;
    // A one-row product is computed as the transpose of op(B) times the row of A, so the layout
    // flag is the opposite of transposeB: an untransposed B is passed as DF_TRANSPOSE.
    if (M == 1) {
        TensorDesc matrixB2DDesc =
            tensor2df(matrixBDesc.dt, transposeB ? DF_NORMAL : DF_TRANSPOSE, matrixBDesc.dims[1], matrixBDesc.dims[0]);
        ret =
            matrix_vector_multiply_tmp_bytes(matrixB2DDesc, tensor1df(matrixADesc.dt, DF_NCHW, K), &libraryBytes, arch);
    } else if (N == 1) {
        TensorDesc matrixA2DDesc =
            tensor2df(matrixADesc.dt, transposeA ? DF_TRANSPOSE : DF_NORMAL, matrixADesc.dims[1], matrixADesc.dims[0]);
        ret =
            matrix_vector_multiply_tmp_bytes(matrixA2DDesc, tensor1df(matrixBDesc.dt, DF_NCHW, K), &libraryBytes, arch);
    } else {
        TensorDesc matrixA2DDesc =
            tensor2df(matrixADesc.dt, transposeA ? DF_TRANSPOSE : DF_NORMAL, matrixADesc.dims[1], matrixADesc.dims[0]);
        TensorDesc matrixB2DDesc =
            tensor2df(matrixBDesc.dt, transposeB ? DF_TRANSPOSE : DF_NORMAL, matrixBDesc.dims[1], matrixBDesc.dims[0]);
        ret = matrix_matrix_multiply_tmp_bytes(matrixA2DDesc, matrixB2DDesc, &libraryBytes, arch);
    }
    // Each staging region may need 7 bytes to start on an 8-byte boundary, and so may the library's.
    U64 total = libraryBytes;
    if (markA) {
        total += tensorNumBytes64(matrixADesc) + 8;
    }
    if (markB) {
        total += tensorNumBytes64(matrixBDesc) + 8;
    }
    if (markC) {
        total += 4ull * matrixCDesc.dims[0] + tensorNumBytes64(matrixCDesc) + 16;
    }
    if (markA || markB || markC) {
        total += 8;
    }
    // The sum is kept in 64 bits so that an excess is noticed here instead of wrapping to a small
    // size.
    if (total > 0xFFFFFFFFull) {
        UNI_ERROR_LOG("MatMul: %llu scratch bytes exceed a 32-bit count.\n", static_cast<unsigned long long>(total));
    }
    *bytes = static_cast<U32>(total);
    return ret;
}

// Checks C's shape, converts operands where needed, fills the destination with the bias or zeros,
// multiplies batch by batch and converts the result if it was computed in another type. Staging
// regions are taken before the loop because the library is given whatever scratch remains after
// them.
Status matmul(Tensor matrixATensor, bool transposeA, Tensor matrixBTensor, bool transposeB, Tensor biasTensor,
    std::vector<Tensor> tmpTensors, Tensor matrixCTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    U8 *scratch = nullptr;
    U32 scratchBytes = 0;
    // Without a scratch tensor the size stays 0: a product that needs no staging can go on, and
    // one that does is stopped by ScratchRegions.
    if (!tmpTensors.empty()) {
        scratch = static_cast<U8 *>(get_ptr_from_tensor(tmpTensors[0], arch));
        scratchBytes = tmpTensors[0].bytes();
    }
    TensorDesc matrixADesc = matrixATensor.get_desc();
    void *matrixA = get_ptr_from_tensor(matrixATensor, arch);
    TensorDesc matrixBDesc = matrixBTensor.get_desc();
    void *matrixB = get_ptr_from_tensor(matrixBTensor, arch);
    TensorDesc matrixCDesc = matrixCTensor.get_desc();
    void *matrixCData = get_ptr_from_tensor(matrixCTensor, arch);
    void *bias = get_ptr_from_tensor(biasTensor, arch);
    TensorDesc biasDesc = (nullptr == bias) ? tensor0d() : biasTensor.get_desc();
    if (nullptr == matrixA || nullptr == matrixB || nullptr == matrixCData) {
        CHECK_STATUS(NULL_POINTER);
    }
    // An empty bias counts as none, which keeps tile_bias from dividing by a length of 0.
    if (tensorNumElements64(biasDesc) == 0) {
        bias = nullptr;
    }
    check_rank(matrixADesc, "A");
    check_rank(matrixBDesc, "B");
    // With a 1-dimensional A, C may lack its row dim, so both get one row here. Only the local
    // descriptors change.
    if (matrixADesc.nDims == 1) {
        matrixADesc = as_matrix(matrixADesc);
        matrixCDesc.nDims = 2;
        matrixCDesc.dims[1] = 1;
    }
    matrixBDesc = as_matrix(matrixBDesc);
    // C must have the shape that the operands give.
    TensorDesc expected;
    CHECK_STATUS(matmul_infer_output_size_cpu(matrixADesc, transposeA, matrixBDesc, transposeB, &expected));
    // The loop below takes M, N and the batch count from C but reads A and B, so a wrong shape
    // would lead it outside their data.
    bool shapes = expected.nDims == matrixCDesc.nDims;
    for (U32 i = 0; shapes && i < expected.nDims; i++) {
        shapes = expected.dims[i] == matrixCDesc.dims[i];
    }
    if (!shapes) {
        UNI_ERROR_LOG("MatMul: the output %s does not have the shape %s of the product.\n",
            tensorDescToString(matrixCDesc).c_str(), tensorDescToString(expected).c_str());
    }
    ScratchRegions regions(scratch, scratchBytes);

    F32 scaleO = 1.0f;
    F32 scalePair[2] = {-1, matrixCTensor.get_scale()};
    const F32 *scalePtr = nullptr;
    DataType computedDt = matrixCDesc.dt;
    bool quantised = quantised_type(matrixADesc.dt) || quantised_type(matrixBDesc.dt) || quantised_type(matrixCDesc.dt);
    if (quantised) {
        ProductTypes t = product_types(arch, matrixCDesc);
        if (arch_is_x86(arch)) {
            F32 cScale = matrixCTensor.get_scale();
            if (matrixCDesc.dt == DT_F32) {
                // Points at the variable, not at its present 1.0: the product scale is stored
                // there further down, before the library reads it.
                scalePtr = &scaleO;
            } else if (matrixCDesc.dt == DT_U8_Q && cScale > 0) {
                scalePtr = scalePair;
            } else if (matrixCDesc.dt == DT_U8_Q) {
                // C has no positive scale to aim for, so the products are computed in floating
                // point and quantised after the loop.
                computedDt = DT_F32;
                scalePtr = &scaleO;
            }
        } else {
            computedDt = t.c;
        }
        // An operand not of the type the product takes is quantised into the scratch; gives the operand's scale.
        auto operand_scale = [&](Tensor &tensor, TensorDesc *desc, void **data, DataType dt, const char *what) {
            if (desc->dt == dt) {
                return tensor.get_scale();
            }
            TensorDesc qDesc = *desc;
            qDesc.dt = dt;
            void *tmp = regions.take(tensorNumBytes64(qDesc), what);
            // Passed by address because quantize_cpu may replace it; the value it leaves is the
            // one that enters the product scale.
            F32 scale = tensor.get_scale();
            CHECK_STATUS(quantize_cpu(*desc, *data, &qDesc, tmp, &scale, arch));
            tensor.set_scale(scale);
            *desc = qDesc;
            *data = tmp;
            return scale;
        };
        scaleO = operand_scale(matrixATensor, &matrixADesc, &matrixA, t.a, "the quantised A");
        scaleO *= operand_scale(matrixBTensor, &matrixBDesc, &matrixB, t.b, "the quantised B");
        // Written as a negation so that NaN, for which both comparisons are false, is refused
        // along with zero, negative and infinite scales.
        if (!(scaleO > 0 && scaleO < INFINITY)) {
            UNI_ERROR_LOG("MatMul: the operand scales give the product scale %g.\n", static_cast<double>(scaleO));
        }
        if (nullptr != bias && matrixCDesc.dt != DT_F16 && matrixCDesc.dt != DT_F32) {
            CHECK_REQUIREMENT(matrixCDesc.dt == DT_I8);
        }
        if (computedDt == DT_U8_Q && scalePtr == scalePair) {
            // Can be set only now that scaleO is final. Operand scales of 20 and 10 give 200, and
            // a C scale of 50 then gives 0.25.
            scalePair[1] = matrixCTensor.get_scale() / scaleO;
        }
    }
    const DataType ownDt = matrixCDesc.dt;
    TensorDesc computedDesc = matrixCDesc;
    computedDesc.dt = computedDt;
    void *matrixC = matrixCData;
    // Products of C's own type are written straight into C; others go to scratch first.
    if (computedDt != ownDt) {
        matrixC = regions.take(tensorNumBytes64(computedDesc), "the integer products");
    }
    const U64 cElements = tensorNumElements64(computedDesc);
    // In the quantised form a floating-point C receives its bias when the products are dequantised.
    bool biasInProducts = (nullptr != bias) && !(quantised && (ownDt == DT_F16 || ownDt == DT_F32));
    // The destination is filled before the multiplication because the products are added to what
    // it holds; stale contents would end up in the result.
    if (biasInProducts) {
        tile_bias(biasDesc, bias, computedDt, cElements, matrixC, scaleO);
    } else {
        memset(matrixC, 0, tensorNumBytes64(computedDesc));
    }

    U32 rank = matrixCDesc.nDims;
    // operand_batch reads an operand dim for every batch dim of C, so both need C's rank.
    matrixADesc = padded(matrixADesc, rank);
    matrixBDesc = padded(matrixBDesc, rank);
    const U64 cMatrix = matrix_elements(computedDesc);
    // Skips an empty C. A nonzero cMatrix means nonzero M and N, and shape inference has refused a
    // zero K, so none of the divisions below is by 0.
    if (cMatrix != 0 && cElements >= cMatrix) {
        const U64 bc = cElements / cMatrix;
        const U64 ba = tensorNumElements64(matrixADesc) / matrix_elements(matrixADesc);
        const U64 bb = tensorNumElements64(matrixBDesc) / matrix_elements(matrixBDesc);
        // Byte steps use the descriptors as they stand after quantisation, since the data pointers
        // may now refer to the converted copies.
        const U64 aBytes = matrix_elements(matrixADesc) * dataTypeBytes(matrixADesc.dt);
        const U64 bBytes = matrix_elements(matrixBDesc) * dataTypeBytes(matrixBDesc.dt);
        const U64 cBytes = cMatrix * dataTypeBytes(computedDt);
        const U32 K = transposeA ? matrixADesc.dims[1] : matrixADesc.dims[0];
        const U32 M = matrixCDesc.dims[1];
        const U32 N = matrixCDesc.dims[0];
        // The library works in the free part of the scratch, after the staging regions.
        U8 *tmp = regions.next();
        U32 tmpBytes = regions.left();
        for (U64 i = 0; i < bc; i++) {
            const U8 *matrixAPtr =
                static_cast<const U8 *>(matrixA) + operand_batch(i, matrixCDesc, matrixADesc, ba, bc) * aBytes;
            const U8 *matrixBPtr =
                static_cast<const U8 *>(matrixB) + operand_batch(i, matrixCDesc, matrixBDesc, bb, bc) * bBytes;
            U8 *matrixCPtr = static_cast<U8 *>(matrixC) + i * cBytes;
            // Tested before N, so a 1 x 1 product takes this branch; the size query tests in the
            // same order and has sized the scratch for this routine.
            if (M == 1) {
                TensorDesc matrixB2DDesc = tensor2df(
                    matrixBDesc.dt, transposeB ? DF_NORMAL : DF_TRANSPOSE, matrixBDesc.dims[1], matrixBDesc.dims[0]);
                TensorDesc matrixA1DDesc = tensor1df(matrixADesc.dt, DF_NCHW, K);
                TensorDesc matrixC1DDesc = tensor1df(computedDt, DF_NCHW, N);
                CHECK_STATUS(matrix_vector_multiply(matrixB2DDesc, matrixBPtr, matrixA1DDesc, matrixAPtr, tmpBytes, tmp,
                    matrixC1DDesc, matrixCPtr, scalePtr, archInfo->arch));
            } else if (N == 1) {
                // Here A is the matrix and B the vector, so A's layout flag follows transposeA
                // without being reversed.
                TensorDesc matrixA2DDesc = tensor2df(
                    matrixADesc.dt, transposeA ? DF_TRANSPOSE : DF_NORMAL, matrixADesc.dims[1], matrixADesc.dims[0]);
                TensorDesc matrixB1DDesc = tensor1df(matrixBDesc.dt, DF_NCHW, K);
                TensorDesc matrixC1DDesc = tensor1df(computedDt, DF_NCHW, M);
                CHECK_STATUS(matrix_vector_multiply(matrixA2DDesc, matrixAPtr, matrixB1DDesc, matrixBPtr, tmpBytes, tmp,
                    matrixC1DDesc, matrixCPtr, scalePtr, archInfo->arch));
            } else {
                TensorDesc matrixA2DDesc = tensor2df(
                    matrixADesc.dt, transposeA ? DF_TRANSPOSE : DF_NORMAL, matrixADesc.dims[1], matrixADesc.dims[0]);
                TensorDesc matrixB2DDesc = tensor2df(
                    matrixBDesc.dt, transposeB ? DF_TRANSPOSE : DF_NORMAL, matrixBDesc.dims[1], matrixBDesc.dims[0]);
                TensorDesc matrixC2DDesc = tensor2df(computedDt, DF_NORMAL, M, N);
                CHECK_STATUS(matrix_matrix_multiply(matrixA2DDesc, matrixAPtr, matrixB2DDesc, matrixBPtr, tmpBytes, tmp,
                    matrixC2DDesc, matrixCPtr, scalePtr, archInfo->arch));
            }
        }
    }

    if (quantised && computedDt != ownDt) {
        if (ownDt == DT_I8 || ownDt == DT_U8_Q) {
            // C's own scale comes first and the scale of the products second. quantize_cpu may
            // change the first, so it is stored on C afterwards.
            F32 scales[2] = {matrixCTensor.get_scale(), scaleO};
            TensorDesc qDesc = matrixCTensor.get_desc();
            matrixCDesc = computedDesc;
            CHECK_STATUS(
                quantize_cpu(matrixCDesc, matrixC, &qDesc, get_ptr_from_tensor(matrixCTensor, arch), scales, arch));
            matrixCTensor.set_scale(scales[0]);
        } else {
            // On this path the products started from zeros and the bias is added during
            // dequantisation, to values already in C's type, so it must have that type.
            if (nullptr != bias && biasDesc.dt != ownDt) {
                UNI_ERROR_LOG("MatMul: a bias of type %s for an output of type %s.\n", DataTypeName()[biasDesc.dt],
                    DataTypeName()[ownDt]);
            }
            // Wraps the staged products as a tensor, which is the form dequantize takes.
            Tensor tmpOutput = make_scratch_tensor(matrixC, computedDesc);
            CHECK_STATUS(dequantize(tmpOutput, &scaleO, biasTensor, matrixCTensor, archInfo));
        }
    }
    return SUCCESS;
}
