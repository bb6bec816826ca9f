// Quantize front-end: a tensor to int8 codes with one scale, through the CPU layer.
#include "cpu_functions.h"
#include "tensor_computing.h"

Status quantize(Tensor inputTensor, Tensor *outputTensor, F32 *scale, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    TensorDesc outputDesc = outputTensor->get_desc();
    void *output = get_ptr_from_tensor(*outputTensor, arch);
    Status ret = NOT_SUPPORTED;
    if (arch_is_cpu(arch)) {
        ret = quantize_cpu(inputDesc, input, &outputDesc, output, scale, arch);
    }
    outputTensor->resize(outputDesc);
    return ret;
}
