// The padding operator on the CPU schedules. A marked input (a shape known only at run time) marks the output,
// whose shape is then inferred again on every run.
#ifndef QIV_ENGINE_PADDING_CPU_HPP
#define QIV_ENGINE_PADDING_CPU_HPP

#include "padding.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

class PaddingCPU : public Padding {
public:
    using Padding::Padding;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
