// Check front-end: an element-wise comparison of two tensors into a byte mask.
#include "cpu_functions.h"
#include "tensor_computing.h"

// Sizes and fills the result of comparing two tensors. The shape query copies the descriptor of
// the input that holds more elements and changes its data type to suit the processor kind. The
// compute call then passes descriptors and raw pointers to check_cpu, and refuses any kind that is
// not a CPU.
Status check_infer_output_size(std::vector<Tensor *> inputTensors, Tensor *outputTensor, ArchInfo_t archInfo)
{
    if (nullptr == outputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    CHECK_REQUIREMENT(!inputTensors.empty());
    for (Tensor *t : inputTensors) {
        if (nullptr == t) {
            CHECK_STATUS(NULL_POINTER);
        }
    }
    TensorDesc outputDesc = inputTensors[0]->get_desc();
    if (inputTensors.size() >= 2) {
        TensorDesc bDesc = inputTensors[1]->get_desc();
        // The comparison is strict, so equal element counts keep the first input's shape and
        // layout; with 1 and 12 elements the second descriptor is taken.
        if (tensorNumElements(outputDesc) < tensorNumElements(bDesc)) {
            outputDesc = bDesc;
        }
    }
    outputDesc.dt = arch_is_gpu(archInfo->arch) ? DT_I32 : DT_U8;
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status check(Tensor inputATensor, Tensor inputBTensor, CheckParamSpec p, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    return check_cpu(inputATensor.get_desc(), get_ptr_from_tensor(inputATensor, arch), inputBTensor.get_desc(),
        get_ptr_from_tensor(inputBTensor, arch), p, outputTensor.get_desc(), get_ptr_from_tensor(outputTensor, arch));
}
