// The quantise-linear operator on the CPU schedules: int8 codes of the input with the first feature scale (or a
// scale measured from the data) in an 8-bit mode, a copy otherwise.
#ifndef QIV_ENGINE_QUANTIZELINEAR_CPU_HPP
#define QIV_ENGINE_QUANTIZELINEAR_CPU_HPP

#include <cstring>

#include "quantizelinear.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

class QuantizeLinearCPU : public QuantizeLinear {
public:
    using QuantizeLinear::QuantizeLinear;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
