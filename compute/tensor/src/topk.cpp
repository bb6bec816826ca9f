// Top-k front-end: the two output descriptors (values and 32-bit indices, k along the axis), the index scratch and
// the computation.
#include "axis_view.h"
#include "cpu_functions.h"
#include "tensor_computing.h"

namespace {

// The length of the record's axis in the input; k must select between 1 and that many values.
U32 checked_axis_length(TensorDesc inputDesc, TopKParamSpec p, U32 *k)
{
    // The out value k is the position in dims, innermost first, not the record's axis number: axis
    // 1 of a 4-dim input gives 2. The descriptor holds DIM_LEN dims, so the rank is checked before
    // indexing.
    U32 n = inputDesc.nDims;
    if (n > DIM_LEN) {
        UNI_ERROR_LOG("TopK: an input of %u dimensions.\n", n);
    }
    *k = n - 1 - record_axis(p.axis, n, "TopK");
    U32 len = inputDesc.dims[*k];
    // The lower bound is tested first, so a negative k cannot turn into a large unsigned number in
    // the second comparison.
    if (p.k < 1 || static_cast<U32>(p.k) > len) {
        UNI_ERROR_LOG("TopK: k = %d, but the axis holds %u values.\n", p.k, len);
    }
    return len;
}

}  // namespace

Status topk_infer_output_size(
    Tensor *inputTensor, TopKParamSpec p, Tensor *valuesTensor, Tensor *indicesTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    if (nullptr == inputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (nullptr == valuesTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (nullptr == indicesTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc inputDesc = inputTensor->get_desc();
    U32 k = 0;
    // Called for its checks and for k; the length itself is not needed for the shapes.
    checked_axis_length(inputDesc, p, &k);
    TensorDesc valuesDesc = inputDesc;
    valuesDesc.dims[k] = static_cast<U32>(p.k);
    // Copied after the axis was cut to p.k, so both outputs share one shape and differ in type
    // alone.
    TensorDesc indicesDesc = valuesDesc;
    indicesDesc.dt = DT_I32;
    valuesTensor->resize(valuesDesc);
    indicesTensor->resize(indicesDesc);
    return SUCCESS;
}

Status topk_infer_forward_tmp_bytes(
    Tensor inputTensor, TopKParamSpec p, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo)
{
    (void)outputTensor;
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (arch_is_gpu(archInfo->arch)) {
        return NOT_SUPPORTED;
    }
    U32 k = 0;
    U32 len = checked_axis_length(inputTensor.get_desc(), p, &k);
    // The largest length allowed gives 4 * 0x3FFFFFFF = 0xFFFFFFFC bytes, which still fits the U32
    // result.
    if (len > 0x3FFFFFFFu) {
        UNI_ERROR_LOG("TopK: an axis of %u values needs more than a 32-bit count of scratch bytes.\n", len);
    }
    *bytes = 4 * len;
    return SUCCESS;
}

// Needs the scratch tensor sized by topk_infer_forward_tmp_bytes and repeats the axis checks,
// since the record and the tensors are handed in anew.
Status topk(Tensor inputTensor, TopKParamSpec p, Tensor tmpTensor, Tensor valuesTensor, Tensor indicesTensor,
    ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    TensorDesc valuesDesc = valuesTensor.get_desc();
    void *values = get_ptr_from_tensor(valuesTensor, arch);
    TensorDesc indicesDesc = indicesTensor.get_desc();
    void *indices = get_ptr_from_tensor(indicesTensor, arch);
    void *tmp = get_ptr_from_tensor(tmpTensor, arch);
    if (arch_is_gpu(arch)) {
        return NOT_SUPPORTED;
    }
    U32 k = 0;
    U32 len = checked_axis_length(inputDesc, p, &k);
    // The scratch holds 4 bytes for each value along the axis, so an axis of 1000 needs 4000. The
    // product is taken in 64 bits because the limit applied by the scratch query is not repeated
    // here.
    if (indicesDesc.dt != DT_I32 || static_cast<U64>(tmpTensor.bytes()) < 4ull * len) {
        UNI_ERROR_LOG("TopK: indices %s and %u scratch bytes for an axis of %u values.\n",
            tensorDescToString(indicesDesc).c_str(), tmpTensor.bytes(), len);
    }
    return topk_cpu(inputDesc, input, p, tmp, valuesDesc, values, indicesDesc, indices, arch);
}
