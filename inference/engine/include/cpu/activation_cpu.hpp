// The activation operator on the CPU schedules: the activation front-end applied to the first input.
#ifndef QIV_ENGINE_ACTIVATION_CPU_HPP
#define QIV_ENGINE_ACTIVATION_CPU_HPP

#include "activation.hpp"
#include "tensor_computing.h"

class ActivationCPU : public Activation {
public:
    explicit ActivationCPU(ActivationParamSpec activationParam) : Activation(activationParam) {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<ActivationCPU> mem = std::shared_ptr<ActivationCPU>(new ActivationCPU(this->activationDesc));
        *mem = *this;
        return mem;
    }

    void run() override
    {
        Tensor inputTensor = this->inputTensors[0];
        Tensor outputTensor = this->outputTensors[0];
        CHECK_STATUS(activation(inputTensor, this->activationDesc, outputTensor, &this->archInfo));
        outputTensor.set_scale(inputTensor.get_scale());
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        CHECK_REQUIREMENT(!inTensors.empty() && !outTensors.empty());
        CHECK_STATUS(activation_infer_output_size(inTensors[0], outTensors[0], &this->archInfo));
        return SUCCESS;
    }

    ActivationCPU &operator=(const ActivationCPU &) = default;
};

#endif
