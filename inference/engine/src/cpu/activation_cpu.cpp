// The member functions of Activation and ActivationCPU declared in activation.hpp and activation_cpu.hpp.
#include "activation_cpu.hpp"

// The type starts as OT_None, so it has a defined value even if the lookup fails without setting
// it.
OperatorType Activation::mode_to_type(ActivationMode mode)
{
    OperatorType type = OT_None;
    if (!activation_operator_type(mode, &type)) {
        UNI_ERROR_LOG("can not map ActivationMode to OperatorType.\n");
    }
    return type;
}

std::shared_ptr<Operator> ActivationCPU::clone()
{
    // The constructor needs just the activation description; the assignment after it brings over
    // the remaining members.
    std::shared_ptr<ActivationCPU> mem = std::shared_ptr<ActivationCPU>(new ActivationCPU(this->activationDesc));
    *mem = *this;
    return mem;
}

void ActivationCPU::run()
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    CHECK_STATUS(activation(inputTensor, this->activationDesc, outputTensor, &this->archInfo));
    outputTensor.set_scale(inputTensor.get_scale());
}

Status ActivationCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    // The emptiness test must precede the indexing below. The first input alone determines the
    // size of the first output.
    CHECK_REQUIREMENT(!inTensors.empty() && !outTensors.empty());
    CHECK_STATUS(activation_infer_output_size(inTensors[0], outTensors[0], &this->archInfo));
    return SUCCESS;
}
