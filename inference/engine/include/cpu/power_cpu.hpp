// The power operator on the CPU schedules.
#ifndef QIV_ENGINE_POWER_CPU_HPP
#define QIV_ENGINE_POWER_CPU_HPP

#include <cstring>

#include "power.hpp"
#include "tensor_computing.h"

// Runs the power computation on the CPU, with the output shape taken from the power front-end's
// own inference.
class PowerCPU : public Power {
public:
    PowerCPU(DataType dataType, PowerParamSpec paramSpec) : Power(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    PowerCPU &operator=(const PowerCPU &) = default;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        // Both lists are indexed at 0 next, so an empty one must stop here; entries after the
        // first play no part in the shape.
        CHECK_REQUIREMENT(!inTensors.empty() && !outTensors.empty());
        return power_infer_output_size(inTensors[0], outTensors[0], &this->archInfo);
    }
};

#endif
