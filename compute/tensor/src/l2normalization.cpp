// L2 normalisation front-end: the output descriptor and the computation by the CPU layer.
#include "cpu_functions.h"
#include "frontend_common.h"
#include "tensor_computing.h"

Status l2normalization_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    // Rows of a 2- or 3-dimensional tensor, or the channel vectors of an n x c x 1 x 1 one.
    bool rows = inputDesc.nDims == 2 || inputDesc.nDims == 3 ||
        (inputDesc.nDims == 4 && inputDesc.dims[0] == 1 && inputDesc.dims[1] == 1);
    if (!rows) {
        CHECK_STATUS(NOT_MATCH);
    }
    outputTensor->resize(inputDesc);
    return SUCCESS;
}

Status l2normalization(Tensor inputTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    auto [inputDesc, input, outputDesc, output] = unary_operands(inputTensor, outputTensor, arch);
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    return l2normalization_cpu(inputDesc, input, outputDesc, output, arch);
}
