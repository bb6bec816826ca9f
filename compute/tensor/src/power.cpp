// Power front-end: y = (scale x + shift) ^ power.
#include "cpu_functions.h"
#include "frontend_common.h"
#include "tensor_computing.h"

Status power_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    return same_desc_infer_output_size(inputTensor, outputTensor);
}

Status power(Tensor inputTensor, PowerParamSpec p, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    auto [inputDesc, input, outputDesc, output] = unary_operands(inputTensor, outputTensor, arch);
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    // The power helper rewrites the output's elements in place after the scale helper filled the input's.
    if (tensorNumElements(outputDesc) > tensorNumElements(inputDesc) ||
        tensorNumBytes(inputDesc) > tensorNumBytes(outputDesc)) {
        UNI_ERROR_LOG("power: input %s and output %s differ in size.\n", tensorDescToString(inputDesc).c_str(),
            tensorDescToString(outputDesc).c_str());
    }
    return power_cpu(inputDesc, input, outputDesc, output, arch, p.scale, p.shift, p.power);
}
