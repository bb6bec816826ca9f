// The activation operator on the CPU schedules: the activation front-end applied to the first input.
#ifndef QIV_ENGINE_ACTIVATION_CPU_HPP
#define QIV_ENGINE_ACTIVATION_CPU_HPP

#include "activation.hpp"
#include "tensor_computing.h"

class ActivationCPU : public Activation {
public:
    explicit ActivationCPU(ActivationParamSpec activationParam) : Activation(activationParam) {}

    std::shared_ptr<Operator> clone() override;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    ActivationCPU &operator=(const ActivationCPU &) = default;
};

#endif
