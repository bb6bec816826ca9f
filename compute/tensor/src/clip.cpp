// Clip front-end: every element bounded to [min, max].
#include "cpu_functions.h"
#include "frontend_common.h"
#include "tensor_computing.h"

Status clip_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    return same_desc_infer_output_size(inputTensor, outputTensor);
}

Status clip(Tensor inputTensor, ClipParamSpec p, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    auto [inputDesc, input, outputDesc, output] = unary_operands(inputTensor, outputTensor, arch);
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    // The kernels write as many elements as the input holds.
    if (tensorNumElements(inputDesc) > tensorNumElements(outputDesc)) {
        UNI_ERROR_LOG("clip: the output %s is smaller than the input %s.\n", tensorDescToString(outputDesc).c_str(),
            tensorDescToString(inputDesc).c_str());
    }
    return clip_cpu(inputDesc, input, p, outputDesc, output, arch);
}
