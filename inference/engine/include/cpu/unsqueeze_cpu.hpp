// The unsqueeze operator on the CPU schedules. A marked input (a shape known only at run time) marks the output,
// whose shape is then inferred again on every run.
#ifndef QIV_ENGINE_UNSQUEEZE_CPU_HPP
#define QIV_ENGINE_UNSQUEEZE_CPU_HPP

#include "shape_checks.h"
#include "tensor_computing.h"
#include "unsqueeze.hpp"

class UnsqueezeCPU : public Unsqueeze {
public:
    using Unsqueeze::Unsqueeze;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
