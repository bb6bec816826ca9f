// Statistics pooling front-end: per frame window, log(count), the means and optionally the standard deviations.
#include "extract_pooling_general.h"
#include "tensor_computing.h"

namespace {

// The record comes from a model file: its windows must lie inside the input's frames and its sizes must make an
// output row that the kernel can fill.
void check_windows(TensorDesc inputDesc, const ExtractPoolingParamSpec &p)
{
    CHECK_REQUIREMENT(p.num_windows >= 0 && p.num_windows <= 8);
    CHECK_REQUIREMENT(p.log_count_dim >= 0);
    U32 frames = inputDesc.dims[1];
    for (I32 i = 0; i < p.num_windows; i++) {
        I32 begin = p.forward_indexes[2 * i];
        I32 end = p.forward_indexes[2 * i + 1];
        CHECK_REQUIREMENT(begin >= 0 && begin <= end && static_cast<U32>(end) <= frames);
        CHECK_REQUIREMENT(p.counts[i] >= -2147483648.0f && p.counts[i] < 2147483648.0f);
    }
    U64 width = static_cast<U64>(p.log_count_dim) + static_cast<U64>(inputDesc.dims[0]) * (p.output_stddev ? 2 : 1);
    CHECK_REQUIREMENT(width <= 0xFFFFFFFFull);
}

}  // namespace

Status extract_pooling_infer_output_size(
    Tensor *inputTensor, Tensor *outputTensor, ExtractPoolingParamSpec p, ArchInfo_t archInfo)
{
    (void)archInfo;
    if (nullptr == inputTensor || nullptr == outputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc inputDesc = inputTensor->get_desc();
    CHECK_REQUIREMENT(inputDesc.nDims >= 2);
    CHECK_REQUIREMENT(inputDesc.nDims <= DIM_LEN);
    check_windows(inputDesc, p);
    for (I32 i = 0; i < p.num_windows; i++) {
        CHECK_REQUIREMENT(static_cast<int32_t>(p.counts[i]) == p.forward_indexes[2 * i + 1] - p.forward_indexes[2 * i]);
    }
    TensorDesc outputDesc = inputDesc;
    U32 features = inputDesc.dims[0];
    outputDesc.dims[0] = static_cast<U32>(p.log_count_dim) + (p.output_stddev ? (features << 1) : features);
    outputDesc.dims[1] = static_cast<U32>(p.num_windows);
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status extract_pooling(Tensor inputTensor, ExtractPoolingParamSpec p, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    if (!arch_is_general(arch) && !arch_is_arm(arch)) {
        return NOT_SUPPORTED;
    }
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    void *output = get_ptr_from_tensor(outputTensor, arch);
    CHECK_REQUIREMENT(inputDesc.nDims >= 2 && inputDesc.nDims <= DIM_LEN);
    check_windows(inputDesc, p);
    // The output must have the shape that the record gives for this input, or the rows would overrun it.
    U32 features = inputDesc.dims[0];
    U32 width = static_cast<U32>(p.log_count_dim) + (p.output_stddev ? (features << 1) : features);
    CHECK_REQUIREMENT(outputDesc.nDims == inputDesc.nDims && outputDesc.dims[0] == width &&
        outputDesc.dims[1] == static_cast<U32>(p.num_windows));
    for (U32 i = 2; i < inputDesc.nDims; i++) {
        CHECK_REQUIREMENT(outputDesc.dims[i] == inputDesc.dims[i]);
    }
    return extract_pooling_general(inputDesc, input, p, outputDesc, output);
}
