// Activation front-end.
#include "cpu_functions.h"
#include "tensor_computing.h"

// Gives the output its size through the shared same-descriptor helper, then runs the activation by
// passing both descriptors, the pointers for the given architecture and the parameter record to
// the CPU kernel. Architectures that are not CPUs get NOT_SUPPORTED.
Status activation_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    return same_desc_infer_output_size(inputTensor, outputTensor);
}

Status activation(Tensor inputTensor, ActivationParamSpec activationDesc, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    void *output = get_ptr_from_tensor(outputTensor, arch);
    if (arch_is_cpu(arch)) {
        return activation_cpu(inputDesc, input, activationDesc, outputDesc, output, arch);
    }
    return NOT_SUPPORTED;
}
